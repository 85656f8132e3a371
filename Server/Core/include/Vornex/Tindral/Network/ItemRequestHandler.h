#ifndef Vornex_Tindral_Network_ItemRequestHandler_INCLUDED
#define Vornex_Tindral_Network_ItemRequestHandler_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <Poco/Types.h>

#include <fstream>
#include <istream>
#include <ostream>

namespace Poco {
namespace Net {
class StreamSocket;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class ItemRequestHandler: public SecureHTTPRequestHandler
	/// "/itemDirectStream": sends an item's file, whole or one byte range.
	///
	/// The item is named by "mappedId" (a mapped id from "mapItem", on any
	/// connection, no credentials) or by "itemId" with "userName" and
	/// "password" (TLS only). The account's access to the item is checked
	/// on every request. Conversion results are recorded with the item
	/// clean-up under the client id "ItemRequestHandler".
{
	VXF_LOGGING_CATEGORY("core.itemRequestHandler")

public:
	static const char* const ETAG_PREFIX;
		/// "eTag"
	static const char* const ETAG_FILE_BEING_CONVERTED;
		/// "eTagFileBeingConverted"
	static const char* const CLEANUP_CLIENT_ID;
		/// "ItemRequestHandler"
	enum
	{
		CHUNK_SIZE = 131072,
		DEFAULT_AUTHENTICATION_PAUSE = 1000 /// ms before a refused request is answered
	};

	ItemRequestHandler();
	~ItemRequestHandler() override;

	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;

	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False: plain connections are served too (with mapped ids only).

	static Vornex::Foundation::String getETagForPath(const Vornex::Foundation::String& path, bool beingConverted);
		/// ETAG_FILE_BEING_CONVERTED with the flag set, else "eTag" followed
		/// by the file's resource hash.

	static void setAuthenticationPause(unsigned int milliseconds);
		/// The pause before a refused request is answered (tests shorten it).

	static unsigned int authenticationPause();

private:
	bool serveFile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
		const Model::ItemId& itemId, bool& cleanupRecorded);
};

class ItemRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// Serves every URI that begins with "/itemDirectStream".
{
public:
	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ItemRequestHandler_INCLUDED
