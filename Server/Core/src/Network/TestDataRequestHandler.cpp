/*
 * Answers a request with a fixed-length binary body of consecutive 32-bit counters, written block
 * by block, and logs its arrival and the time taken to stderr.
 */
#include "Vornex/Tindral/Network/TestDataRequestHandler.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Timestamp.h>

#include <cstdio>
#include <ostream>

namespace Vornex {
namespace Tindral {
namespace Network {

TestDataRequestHandler::TestDataRequestHandler()
{
}

TestDataRequestHandler::~TestDataRequestHandler()
{
}

bool TestDataRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

void TestDataRequestHandler::handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response, bool)
{
	const Poco::Timestamp started;
	std::fputs("Received request\n", stderr);
	try
	{
		// Set before send(), which writes the header. The length has to equal VALUE_COUNT * 4, the
		// bytes the loop produces.
		response.setContentLength(BODY_LENGTH);
		std::ostream& out = response.send();

		char block[BLOCK_VALUES * 4];
		unsigned int value = 0;
		while (value < VALUE_COUNT && out.good())
		{
			std::size_t length = 0;
			// Both limits are tested, so a last block that is not full ends at VALUE_COUNT and
			// length covers just the bytes filled.
			for (int i = 0; i < BLOCK_VALUES && value < VALUE_COUNT; ++i, ++value)
			{
				// Low byte first whatever the host's byte order: 258 goes out as 02 01 00 00.
				block[length++] = static_cast<char>(value & 0xFF);
				block[length++] = static_cast<char>((value >> 8) & 0xFF);
				block[length++] = static_cast<char>((value >> 16) & 0xFF);
				block[length++] = static_cast<char>((value >> 24) & 0xFF);
			}
			out.write(block, static_cast<std::streamsize>(length));
			out.flush();
		}
	}
	catch (Poco::Exception& e)
	{
		std::fprintf(stderr, "*** %s\n", e.displayText().c_str());
	}
	std::fprintf(stderr, "Took %lli ms to respond\n", static_cast<long long>(started.elapsed() / 1000));
}

} } } // namespace Vornex::Tindral::Network
