#ifndef Vornex_Tindral_Model_Share_INCLUDED
#define Vornex_Tindral_Model_Share_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class Share: public Vornex::Foundation::RefCountedObject
	/// One root of the media library: a shared folder or the conversion
	/// folder. Items name their share by its id. A share never changes once
	/// built; a changed configuration replaces it.
{
public:
	typedef Vornex::Foundation::AutoPtr<Share> Ptr;
	typedef Vornex::Foundation::List<Ptr> List;

	virtual Vornex::Foundation::String shareId() const = 0;

	virtual Vornex::Foundation::Set<Vornex::Foundation::String> indexerIds() const = 0;
		/// The indexers meant to index this share.

	virtual bool browsable() const = 0;
		/// Whether the share is offered among the top-level items.

	virtual Vornex::Foundation::String name() const = 0;
		/// The display name, the name of the share's root item.

	virtual Vornex::Foundation::Bookmark bookmark() const = 0;
		/// The share's root folder.

	virtual bool checkAccess(const Vornex::Foundation::String& userId) = 0;
		/// Whether the user may read the share. userId is what
		/// authentication produced: an account id, "master" in single-user
		/// mode, empty when authentication failed.

protected:
	Share();
	~Share() override;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_Share_INCLUDED
