#ifndef Vornex_Tindral_Model_Item_INCLUDED
#define Vornex_Tindral_Model_Item_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/SimplePropertyContainer.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class Item: public Vornex::Foundation::RefCountedObject, public SimplePropertyContainer
	/// One library entry as an item loader makes it and a client receives
	/// it: a folder, a video file or another file, with its identifier,
	/// class, properties and optional media information. Built by one
	/// thread, then only read.
{
public:
	typedef Vornex::Foundation::AutoPtr<Item> Ptr;

	Item();
		/// Empty identifiers and texts, no properties, no media information.

	const PropertyMap& properties() const override { return _properties; }
	PropertyMap& properties() override { return _properties; }

	ItemId itemId;
	Vornex::Foundation::String itemClass;
		/// The loader's class name, such as "FileSystemLoader:Folder".
	ItemId originalItemId;
		/// For a conversion result: the item it was converted from.
	Vornex::Foundation::String originalResourceHash;
		/// For a conversion result: the content hash of that item.
	MediaInfo::Ptr mediaInfo;
		/// Shared, may be null.

protected:
	~Item() override;

private:
	Item(const Item&) = delete;
	Item& operator=(const Item&) = delete;

	PropertyMap _properties;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_Item_INCLUDED
