#ifndef Vornex_Tindral_Network_ItemMappings_INCLUDED
#define Vornex_Tindral_Network_ItemMappings_INCLUDED

#include "Vornex/Tindral/Network/ClientActivityStateItem.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class ItemMappings: public ClientActivityStateItem
	/// The items mapped to short-lived identifiers, fed by the item map; published (local-only) under "ItemMappings".
	/// The list is "mappings", each element's id "mappingId".
{
public:
	typedef ClientActivityStateItem::Entry Mapping;
	typedef ClientActivityStateItem::Entries Mappings;

	ItemMappings();
	~ItemMappings() override;

	static const Vornex::Foundation::String& getClassNameStatic();
		/// "ItemMappings".

	Vornex::Foundation::String getClassName() const override;

	void addMapping(const Vornex::Foundation::String& id, const Mapping& entry,
		const Vornex::Foundation::String& replacedId = Vornex::Foundation::String()) { addEntry(id, entry, replacedId); }
	void removeMapping(const Vornex::Foundation::String& id) { removeEntry(id); }
	Mappings activeMappings() const { return activeEntries(); }
	Mappings mappings() const { return entries(); }
	void mappingsChanged() { entriesChanged(); }

private:
	static const Vornex::Foundation::String _className;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ItemMappings_INCLUDED
