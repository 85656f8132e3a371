#ifndef Vornex_Tindral_Network_ItemDownloadRequestHandler_INCLUDED
#define Vornex_Tindral_Network_ItemDownloadRequestHandler_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ItemDownloadRequestHandler: public SecureHTTPRequestHandler
	/// The queued download of item files ("/itemDownload").
	///
	/// It keeps, for the life of the process, which client has been granted
	/// the download of which item, so that the library can describe that
	/// item to the same client without credentials.
{
public:
	struct ItemRecord
		/// One granted download.
	{
		ItemRecord(const Vornex::Foundation::String& client, const Model::ItemId& item);

		bool operator==(const ItemRecord& other) const;
			/// Same client id byte for byte and equal item ids.

		Vornex::Foundation::String clientId;
		Model::ItemId itemId;
	};

	static bool itemHasBeenDownloaded(const Vornex::Foundation::String& clientId, const Model::ItemId& itemId);
		/// Whether that client has been granted that item since the process
		/// started.

	static void addItemRecord(const Vornex::Foundation::String& clientId, const Model::ItemId& itemId);
		/// Records a granted download; a record already present is not
		/// added again. Records are never removed.

private:
	static Vornex::Foundation::List<ItemRecord> _itemRecords;
	static Poco::FastMutex _itemRecordsMutex;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ItemDownloadRequestHandler_INCLUDED
