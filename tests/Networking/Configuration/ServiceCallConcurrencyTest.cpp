// A call to an outside service that waits for its answer on one thread
// ends at once when another thread aborts it.

#include "ServicePeer.h"

#include "Vornex/Tindral/Network/ServiceCall.h"

#include <Poco/Net/NetException.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using Vornex::Tindral::Network::ServiceCall;

TEST(ServiceCallConcurrencyTest, AnAbortEndsACallThatWaitsForTheAnswer)
{
	TlsTest::ServicePeer silent(false);
	// The 60 s deadline lies far beyond the 20 s allowed below, so only the abort can end the call
	// in time.
	ServiceCall call(Poco::URI("http://127.0.0.1:" + std::to_string(silent.port()) + "/"), Poco::Timespan(60, 0));
	std::future<std::string> outcome = std::async(std::launch::async, [&call]
	{
		try
		{
			Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
			call.sendRequest(request);
			Poco::Net::HTTPResponse response;
			call.receiveResponse(response);
			return std::string("answered");
		}
		catch (Poco::Net::NetException&)
		{
			// A time-out is not a NetException in Poco. It would land in the handler below and
			// fail the comparison with its own text.
			return std::string("aborted");
		}
		catch (Poco::Exception& e)
		{
			return e.displayText();
		}
	});
	// Still running after 300 ms: the call is under way when it is aborted.
	EXPECT_EQ(std::future_status::timeout, outcome.wait_for(std::chrono::milliseconds(300)));
	call.abort();
	ASSERT_EQ(std::future_status::ready, outcome.wait_for(std::chrono::seconds(20)));
	EXPECT_EQ("aborted", outcome.get());
}
