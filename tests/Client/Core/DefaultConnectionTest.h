#ifndef ClientCoreTest_DefaultConnectionTest_INCLUDED
#define ClientCoreTest_DefaultConnectionTest_INCLUDED

// A JSON test server at port 45601 of a loopback address of this process,
// plain HTTP, and the procedure calls' default connection pointing at it.

#include "JsonTestServer.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"
#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

#include <Poco/Net/HTTPSessionInstantiator.h>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace ClientCoreTest {

inline Json::Value parse(const std::string& text)
	/// The JSON value of text; throws when it is not JSON.
{
	Json::Value value;
	Json::CharReaderBuilder builder;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	std::string errors;
	if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
		throw std::runtime_error("not JSON: " + text);
	return value;
}

class DefaultConnectionTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		static bool registered = []
		{
			Poco::Net::HTTPSessionInstantiator::registerInstantiator();
			return true;
		}();
		(void)registered;
		Vornex::Tindral::Core::InfoUtil::instance()->setAreSecureConnectionsSupported(false);
		if (!server.start())
			GTEST_SKIP() << "port 45601 of " << server.host() << " is taken";
		configuration.reset(new Vornex::Tindral::Networking::ServerConnectionConfiguration(
			server.host(), 0.0, "UI", "", "verification-value"));
		Vornex::Tindral::Networking::ServerProcedureCall::setDefaultConnection(configuration.get());
	}

	void TearDown() override
	{
		Vornex::Tindral::Networking::ServerProcedureCall::setDefaultConnection(nullptr);
	}

	JsonTestServer server;
	std::unique_ptr<Vornex::Tindral::Networking::ServerConnectionConfiguration> configuration;
};

} // namespace ClientCoreTest

#endif
