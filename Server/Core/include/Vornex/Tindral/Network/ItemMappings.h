#ifndef Vornex_Tindral_Network_ItemMappings_INCLUDED
#define Vornex_Tindral_Network_ItemMappings_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ItemMappings: public Vornex::Tindral::Model::ManagerStateItem
	/// The items mapped to short-lived identifiers, fed by the item map; published (local-only) under "ItemMappings".
{
	VXF_LOGGING_CATEGORY("core.managerStateItem")

public:
	struct Mapping
	{
		Mapping();
		Mapping(const Vornex::Foundation::String& path, const Vornex::Foundation::String& userName,
			const Vornex::Foundation::String& deviceName, const Vornex::Foundation::String& address, bool active);

		bool operator==(const Mapping& other) const;

		Vornex::Foundation::String path;
		Vornex::Foundation::String userName;
		Vornex::Foundation::String deviceName;
		Vornex::Foundation::String address;
		bool active;
	};

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Mapping> Mappings;

	ItemMappings();
	~ItemMappings() override;

	static const Vornex::Foundation::String& getClassNameStatic();
		/// "ItemMappings".

	Vornex::Foundation::String getClassName() const override;

	void serialize(Json::Value& target) const override;
		/// "mappings": one object per entry in byte order of the ids, with
		/// "mappingId", "path", "userName", "deviceName", "address" and
		/// "active"; null when empty.

	void deserialize(const Json::Value& source) override;
		/// Replaces every entry with those of "mappings".

	void addMapping(const Vornex::Foundation::String& id, const Mapping& entry);
		/// Stores (or replaces) the entry under the id and publishes.

	void removeMapping(const Vornex::Foundation::String& id);
		/// Removes the id, if present, and publishes (also when absent).

	void setActive(const Vornex::Foundation::String& id, bool active);
		/// Sets the entry's active flag; publishes only when the flag
		/// changed. Nothing happens for an unknown id.

	Mappings activeMappings() const;
		/// A copy of the entries whose active flag is set.

	Mappings mappings() const;
		/// A copy of every entry.

	void mappingsChanged();
		/// Publishes the item.

private:
	void publish();

	static const Vornex::Foundation::String _className;

	Mappings _entries;
	mutable Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ItemMappings_INCLUDED
