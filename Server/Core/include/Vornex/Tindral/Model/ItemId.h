#ifndef Vornex_Tindral_Model_ItemId_INCLUDED
#define Vornex_Tindral_Model_ItemId_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/SimplePropertyContainer.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ItemId: public SimplePropertyContainer
	/// Names one library item: the item loader that resolves it, the
	/// public id of the server that owns it, and the loader's own
	/// properties that locate it. A plain copyable value.
	///
	/// Its text form is stored and exchanged, so it is reproduced byte for
	/// byte: the compact JSON object {"loaderId":...,"properties":...,
	/// "serverId":...} in which every character outside printable ASCII,
	/// and the plus sign, is written as a \uXXXX escape with upper-case
	/// digits (characters above U+FFFF as their surrogate pair).
{
	VXF_LOGGING_CATEGORY("core.itemId")

public:
	ItemId();
		/// Empty loader id, server id and properties.

	explicit ItemId(const Vornex::Foundation::String& loaderId);
		/// An id of this server: the server id is InfoUtil's public server id.

	ItemId(const Vornex::Foundation::String& loaderId, const Vornex::Foundation::String& serverId);

	ItemId(const ItemId& other);
	ItemId& operator=(const ItemId& other);

	ItemId(const Vornex::Foundation::Pick<ItemId>& pick);
		/// Takes over the picked id.

	~ItemId();

	void swap(ItemId& other) noexcept;

	const Vornex::Foundation::String& loaderId() const { return _loaderId; }
	void setLoaderId(const Vornex::Foundation::String& loaderId) { _loaderId = loaderId; }
	const Vornex::Foundation::String& serverId() const { return _serverId; }
	void setServerId(const Vornex::Foundation::String& serverId) { _serverId = serverId; }

	bool isEmpty() const;
		/// No loader id and no properties (the server id does not count):
		/// "no item".

	bool operator<(const ItemId& other) const;
		/// By loader id, then server id, then the property maps pair by pair.

	bool operator==(const ItemId& other) const;
	bool operator!=(const ItemId& other) const { return !(*this == other); }

	Vornex::Foundation::String serialize() const;
		/// The text form. Text that is not valid UTF-8 is logged and comes
		/// back without the escaping of non-ASCII characters.

	static ItemId deserialize(const Vornex::Foundation::String& text);
		/// The id read from its text form; an empty id for text that does
		/// not parse (silently) or cannot be read as an id (with a warning).
		/// Never throws.

	const PropertyMap& properties() const override { return _properties; }
	PropertyMap& properties() override { return _properties; }

private:
	Vornex::Foundation::String _loaderId;
	Vornex::Foundation::String _serverId;
	PropertyMap _properties;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ItemId_INCLUDED
