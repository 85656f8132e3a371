#ifndef Vornex_Tindral_Network_ClientActivityStateItem_INCLUDED
#define Vornex_Tindral_Network_ClientActivityStateItem_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"

#include <Poco/Condition.h>
#include <Poco/Mutex.h>

#include <thread>

namespace Vornex {
namespace Tindral {
namespace Network {

class ClientActivityStateItem: public Vornex::Tindral::Model::ManagerStateItem
	/// A published list of what clients are doing with files (mapped items,
	/// live sessions): one entry per id with path, user, device, address and
	/// an active flag. Published local-only under the class name.
{
public:
	struct Entry
	{
		Entry();
		Entry(const Vornex::Foundation::String& path, const Vornex::Foundation::String& userName,
			const Vornex::Foundation::String& deviceName, const Vornex::Foundation::String& address, bool active);

		bool operator==(const Entry& other) const;

		Vornex::Foundation::String path;
		Vornex::Foundation::String userName;
		Vornex::Foundation::String deviceName;
		Vornex::Foundation::String address;
		bool active;
	};

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Entry> Entries;

	ClientActivityStateItem(const char* listKey, const char* idKey, bool coalescePublications = false);
		/// listKey names the JSON list ("mappings"), idKey the id member of
		/// each element ("mappingId"). With coalescePublications a change
		/// only wakes a publisher thread, which publishes the latest entries
		/// once for any number of changes made meanwhile: for lists that
		/// clients can grow at will, so that a change costs the same however
		/// long the list is.

	~ClientActivityStateItem() override;

	void serialize(Json::Value& target) const override;
		/// The list: one object per entry in byte order of the ids, with the
		/// id, "path", "userName", "deviceName", "address" and "active";
		/// null when empty.

	void deserialize(const Json::Value& source) override;
		/// Replaces every entry with those of the list.

	void addEntry(const Vornex::Foundation::String& id, const Entry& entry,
		const Vornex::Foundation::String& replacedId = Vornex::Foundation::String());
		/// Stores (or replaces) the entry under the id and publishes; an
		/// entry under replacedId goes in the same publication.

	void removeEntry(const Vornex::Foundation::String& id);
		/// Removes the id, if present, and publishes (also when absent).

	void setActive(const Vornex::Foundation::String& id, bool active);
		/// Sets the entry's active flag; publishes only when the flag
		/// changed. Nothing happens for an unknown id.

	Entries activeEntries() const;
		/// A copy of the entries whose active flag is set.

	Entries entries() const;
		/// A copy of every entry.

	void entriesChanged();
		/// Publishes the item.

private:
	void publish();
		/// With the lock held: publishes now, or wakes the publisher.
	void publishEntries(const Entries& entries);
	void serializeEntries(const Entries& entries, Json::Value& target) const;
	void runPublisher();

	const char* _listKey;
	const char* _idKey;
	const bool _coalesce;
	Entries _entries;
	mutable Poco::Mutex _mutex;
	Vornex::Foundation::String _className;
	Poco::Condition _changed;
	bool _pending;
	bool _stopping;
	std::thread _publisher;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ClientActivityStateItem_INCLUDED
