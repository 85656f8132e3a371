#include "ServerTestFixture.h"

#include "QuillonTest/Command.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NetworkTest;

namespace {

bool runCapturing(const std::vector<std::string>& arguments, std::string& output)
	/// Runs a program with an argument vector (no shell) and collects its
	/// standard output; true when it exits with 0.
{
	QuillonTest::CommandResult result = QuillonTest::runCommand(arguments.front(),
		std::vector<std::string>(arguments.begin() + 1, arguments.end()));
	output = result.out;
	return result.exitCode == 0;
}

} // namespace

TEST(JsonRpcPeerTest, CurlCallsAddAndDecodesTheGzipAnswer)
{
	ServerFixture servers;
	servers.registerFactory(new Vornex::Tindral::Network::JsonRequestHandlerFactory);
	servers.start();

	const std::string body = "{\"method\": \"add\", \"params\": {\"left\": 19, \"right\": 23}, \"clientInfo\": {\"verification\": \"" +
		Vornex::Tindral::Core::InfoUtil::instance()->getCertificateHash2() + "\"}}";
	const std::string url = "https://127.0.0.1:" + std::to_string(servers.tlsPort()) + "/json-1.0";
	std::string output;
	// --compressed asks for gzip and decodes the answer; -k: the test trusts
	// its own server, whose name is not 127.0.0.1.
	ASSERT_TRUE(runCapturing({"curl", "-s", "-S", "-k", "--max-time", "10", "--compressed", "-D", "-",
		"-H", "Content-Type: application/json", "--data-binary", body, url}, output)) << output;

	const std::string::size_type split = output.find("\r\n\r\n");
	ASSERT_NE(std::string::npos, split) << output;
	const std::string head = output.substr(0, split);
	EXPECT_NE(std::string::npos, head.find("Content-Encoding: gzip")) << head;
	Json::Value answer;
	Json::Reader reader;
	ASSERT_TRUE(reader.parse(output.substr(split + 4), answer)) << output;
	EXPECT_EQ(0, answer["errorCode"].asInt());
	EXPECT_EQ(42, answer["result"]["res"].asInt());
	EXPECT_EQ("add", answer["method"].asString());

	// Plain HTTP is refused before the envelope runs.
	output.clear();
	ASSERT_TRUE(runCapturing({"curl", "-s", "-S", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}",
		"--data-binary", body, "http://127.0.0.1:" + std::to_string(servers.plainPort()) + "/json-1.0"}, output));
	EXPECT_EQ("403", output);
}
