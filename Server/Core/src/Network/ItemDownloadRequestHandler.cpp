#include "Vornex/Tindral/Network/ItemDownloadRequestHandler.h"

using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ItemId;

namespace Vornex {
namespace Tindral {
namespace Network {

List<ItemDownloadRequestHandler::ItemRecord> ItemDownloadRequestHandler::_itemRecords;
Poco::FastMutex ItemDownloadRequestHandler::_itemRecordsMutex;

ItemDownloadRequestHandler::ItemRecord::ItemRecord(const String& client, const ItemId& item):
	clientId(client),
	itemId(item)
{
}

bool ItemDownloadRequestHandler::ItemRecord::operator==(const ItemRecord& other) const
{
	return clientId == other.clientId && itemId == other.itemId;
}

bool ItemDownloadRequestHandler::itemHasBeenDownloaded(const String& clientId, const ItemId& itemId)
{
	const ItemRecord record(clientId, itemId);
	Poco::FastMutex::ScopedLock lock(_itemRecordsMutex);
	return _itemRecords.contains(record);
}

void ItemDownloadRequestHandler::addItemRecord(const String& clientId, const ItemId& itemId)
{
	const ItemRecord record(clientId, itemId);
	Poco::FastMutex::ScopedLock lock(_itemRecordsMutex);
	if (!_itemRecords.contains(record))
		_itemRecords.push_back(record);
}

} } } // namespace Vornex::Tindral::Network
