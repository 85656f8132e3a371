#ifndef Vornex_Tindral_Network_ServerBenchmarkRequestHandler_INCLUDED
#define Vornex_Tindral_Network_ServerBenchmarkRequestHandler_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <Poco/Mutex.h>
#include <Poco/Net/StreamSocket.h>

#include <map>

namespace Poco {
namespace Net {
class HTMLForm;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerBenchmarkRequestHandler: public SecureHTTPRequestHandler
	/// Link probes for clients, parameters in the query string:
	///
	///     /benchmark?type=latency&id=a&timeStamp=17
	///         200 "timeStamp = 17" (text/plain)
	///     /benchmark?type=throughput&id=a&dataLength=1000&blockSize=300
	///         200 with 1000 zero bytes written 300 at a time, then the
	///         connection ends
	///
	/// The connection of the latest probe of each id is remembered; a new
	/// probe with the same id ends the older connection (with shutdown; the
	/// descriptor stays with the thread that owns it). Missing fields answer
	/// 400 "missing one or more required fields"; a data length that is not
	/// a plain decimal number below 104857600 answers 400 "data length out of
	/// range"; a block size outside 1 ... 131072 answers 400 "block size out
	/// of range". Any other type gets no answer.
{
	VXF_LOGGING_CATEGORY("benchmark")

public:
	enum
	{
		MAX_DATA_LENGTH = 104857600, /// exclusive
		MAX_BLOCK_SIZE = 131072
	};

	ServerBenchmarkRequestHandler();
	~ServerBenchmarkRequestHandler() override;

	using SecureHTTPRequestHandler::handleRequest;
	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False.

	static void cancelConnectionsWithId(const Vornex::Foundation::String& id);
		/// Ends the connection registered under id, if any, and forgets it.

	static bool parseDataLength(const std::string& text, Poco::Int64& length);
		/// True for a text of decimal digits only; length is then its value,
		/// saturated at MAX_DATA_LENGTH.

private:
	void latency(const Poco::Net::HTMLForm& form, Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
	void throughput(const Poco::Net::HTMLForm& form, Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

	static bool connectionSocket(Poco::Net::HTTPServerRequest& request, Poco::Net::StreamSocket& socket);
	static void registerConnection(const Vornex::Foundation::String& id, Poco::Net::HTTPServerRequest& request);
	static void cancelOwnConnection(const Vornex::Foundation::String& id, Poco::Net::HTTPServerRequest& request);
	static void endConnection(const Poco::Net::StreamSocket& socket);

	static std::map<Vornex::Foundation::String, Poco::Net::StreamSocket> _activeClients;
	static Poco::Mutex _cs;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerBenchmarkRequestHandler_INCLUDED
