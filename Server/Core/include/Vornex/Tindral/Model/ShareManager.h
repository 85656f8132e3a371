#ifndef Vornex_Tindral_Model_ShareManager_INCLUDED
#define Vornex_Tindral_Model_ShareManager_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/Share.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class ShareManager
	/// The process-wide list of shares in the order they were added. The
	/// sharing configuration empties and refills it on every apply; a
	/// reader that runs in between sees an empty or partial list.
	///
	/// Lock order: the file-system loader's mutex before this one.
{
public:
	static ShareManager* instance();
		/// The manager, created on first use. Throws
		/// Poco::NotFoundException after releaseInstance().

	static void releaseInstance();
		/// Destroys the manager; called once at shut-down.

	void clearShares();
		/// Empties the list; shares still referenced elsewhere live on.

	void addShare(const Share::Ptr& share);
		/// Appends the share.

	Share::Ptr shareForId(const Vornex::Foundation::String& shareId);
		/// The first share with that id (byte for byte), or null.

	Share::List allShares();
		/// A copy of the list.

	Vornex::Foundation::List<Vornex::Foundation::String> sharedFolders(const Vornex::Foundation::String* userId);
		/// The folder of every share (links not resolved), in list order;
		/// only the shares the user may read when userId is given.

	ShareManager();
	~ShareManager();

private:
	ShareManager(const ShareManager&) = delete;
	ShareManager& operator=(const ShareManager&) = delete;

	Poco::Mutex _mutex;
	Share::List _shares;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ShareManager_INCLUDED
