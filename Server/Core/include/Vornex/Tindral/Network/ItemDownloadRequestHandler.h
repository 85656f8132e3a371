#ifndef Vornex_Tindral_Network_ItemDownloadRequestHandler_INCLUDED
#define Vornex_Tindral_Network_ItemDownloadRequestHandler_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <Poco/File.h>
#include <Poco/Mutex.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ItemDownloadRequestHandler: public SecureHTTPRequestHandler
	/// The queued download of item files ("/itemDownload").
	///
	/// Without "If-Range" the request takes the next available item of the
	/// client's download queue, polling once a second and redirecting to
	/// itself after 30 s. With "If-Range" carrying an earlier answer's ETag
	/// it resumes that item; "Range" counts only while that ETag is valid.
	/// A finished file is announced as its size plus 128 bytes: the body
	/// ends with the file's first 128 bytes again ("X-KVZ-Duplicate-Bytes").
	/// A file being converted is announced as 2^40 bytes and followed as it
	/// grows until its conversion ends.
	///
	/// It also keeps, for the life of the process, which client has been
	/// granted the download of which item, so that the library can describe
	/// that item to the same client without credentials.
{
	VXF_LOGGING_CATEGORY("core.itemDownloadRequestHandler")

public:
	struct ItemRecord
		/// One granted download.
	{
		ItemRecord(const Vornex::Foundation::String& user, const Vornex::Foundation::String& client,
			const Model::ItemId& item);

		bool operator==(const ItemRecord& other) const;
			/// Same user and client ids byte for byte and equal item ids.

		Vornex::Foundation::String userId;
		Vornex::Foundation::String clientId;
		Model::ItemId itemId;
	};

	struct Timing
		/// The waits of a download; tests shorten them.
	{
		Timing();

		unsigned int pollPause;             /// 1000 ms between queue polls
		int maxEmptyPolls;                  /// 19: gives up when more polls found the queue empty
		Poco::Int64 redirectAfter;          /// 30000000 µs of waiting before the redirect
		unsigned int disconnectProbe;       /// 1000 ms waiting for a sign of a closed peer
		unsigned int accessPause;           /// 1000 ms before a refused item is answered
		int fileWaitRounds;                 /// 30 rounds waiting for a converted file to appear
		unsigned int fileWaitPause;         /// 1000 ms per round
		unsigned int growPause;             /// 100 ms while following a growing file
		unsigned int tailPause;             /// 1000 ms before the duplicate tail
	};

	enum
	{
		CHUNK_SIZE = 131072,
		DUPLICATE_BYTES = 128
	};

	static const Poco::UInt64 CONVERTING_LENGTH;
		/// 2^40: the announced total of a file being converted.

	ItemDownloadRequestHandler();
	~ItemDownloadRequestHandler() override;

	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;

	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False.

	static Vornex::Foundation::String eTagFromItemId(const Model::ItemId& itemId);
		/// The download ETag: the file's creation time in µs as 16
		/// upper-case hex digits (zeros without a file), then every byte of
		/// the item id's text form as 2 upper-case hex digits.

	static Model::ItemId itemIdFromETag(Vornex::Foundation::String eTag, bool& valid);
		/// The item named by a download ETag; valid tells whether its file
		/// still has the recorded creation time. Throws std::out_of_range
		/// for a text shorter than 16 characters.

	static Poco::File fileFromItemId(const Model::ItemId& itemId);
		/// The item's file, or a file with an empty path when no loader
		/// resolves the id.

	static bool isDisconnected(Poco::Net::HTTPServerRequest& request);
		/// Waits up to the probe time for the connection to become readable;
		/// true when it is and no byte is available (the peer closed).

	static Poco::Int64 creationTime(const Poco::File& file);
		/// The file's birth time in whole seconds, as µs; 0 without a file.
		/// Falls back to the modification time where the file system keeps
		/// no birth time.

	static void setTiming(const Timing& timing);
	static Timing timing();

	static bool itemHasBeenDownloaded(const Vornex::Foundation::String& userId, const Vornex::Foundation::String& clientId,
		const Model::ItemId& itemId);
		/// Whether that user's client has been granted that item since the
		/// process started. Client ids are chosen by clients, so a record
		/// counts only for the user who was granted it.

	static void addItemRecord(const Vornex::Foundation::String& userId, const Vornex::Foundation::String& clientId,
		const Model::ItemId& itemId);
		/// Records a granted download; a record already present is not
		/// added again. Records are never removed.

private:
	void serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

	static Vornex::Foundation::List<ItemRecord> _itemRecords;
	static Poco::FastMutex _itemRecordsMutex;
};

class ItemDownloadRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// Serves every URI that begins with "/itemDownload".
{
public:
	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ItemDownloadRequestHandler_INCLUDED
