#ifndef Vornex_Tindral_Network_TestDataRequestHandler_INCLUDED
#define Vornex_Tindral_Network_TestDataRequestHandler_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class TestDataRequestHandler: public SecureHTTPRequestHandler
	/// A fixed body of 1,600,000 bytes: the unsigned 32-bit integers
	/// 0 ... 399,999 in little-endian order, written in blocks of 8192 bytes.
	/// Progress goes to standard error, not to the log.
{
	VXF_LOGGING_CATEGORY("core.itemRequestHandle")

public:
	enum
	{
		VALUE_COUNT = 400000,
		BLOCK_VALUES = 2048,
		BODY_LENGTH = VALUE_COUNT * 4
	};

	TestDataRequestHandler();
	~TestDataRequestHandler() override;

	using SecureHTTPRequestHandler::handleRequest;
	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_TestDataRequestHandler_INCLUDED
