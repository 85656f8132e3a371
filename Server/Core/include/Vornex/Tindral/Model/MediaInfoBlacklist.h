#ifndef Vornex_Tindral_Model_MediaInfoBlacklist_INCLUDED
#define Vornex_Tindral_Model_MediaInfoBlacklist_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"

#include <Poco/Mutex.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class MediaInfoBlacklist: public Vornex::Tindral::Data::DatabaseAccess
	/// Files whose analysis was running when the process ended,
	/// "Data/MediaBlacklist.db" in the application-support folder.
	///
	/// Every analysis is framed by startAnalyze and endAnalyze; a row left
	/// between the two at the end of a process counts as one crash of that
	/// file at the next construction. A file present at two crashes is
	/// refused. Deleting the file (deleteDatabase) empties the list.
	///
	/// Every operation holds one mutex of the list; database errors are
	/// logged and give the neutral result.
{
	VXF_LOGGING_CATEGORY("core.mediaInfoBlacklist")

public:
	typedef Vornex::Foundation::AutoPtr<MediaInfoBlacklist> Ptr;

	enum
	{
		SCHEMA_VERSION = 2
	};

	static const char* const DATABASE_FILE;
		/// "Data/MediaBlacklist.db", relative to the application-support folder.

	MediaInfoBlacklist();
		/// The list on its file in the application-support folder. Counts
		/// the analyses left over by the previous process.

	explicit MediaInfoBlacklist(const Vornex::Foundation::String& path);
		/// The list on another file.

	bool isBlacklisted(const Vornex::Foundation::String& path);
		/// Whether the file (its exact path text) was present at two or more crashes.

	Poco::Int64 startAnalyze(const Vornex::Foundation::String& path);
		/// Records a running analysis of the file; its id, or -1 when the
		/// database failed.

	void endAnalyze(Poco::Int64 id);
		/// Records the end of that analysis; nothing for -1.

	void clear();
		/// Empties the list (deletes the file).

	void initSchema() override;

	static Vornex::Foundation::String defaultPath();

protected:
	~MediaInfoBlacklist() override;

private:
	void initBlacklist();

	Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MediaInfoBlacklist_INCLUDED
