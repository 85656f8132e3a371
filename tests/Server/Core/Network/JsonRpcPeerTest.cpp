#include "ServerTestFixture.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace NetworkTest;

namespace {

bool runCapturing(const std::vector<std::string>& arguments, std::string& output)
	/// Runs a program with an argument vector (no shell) and collects its
	/// standard output; true when it exits with 0.
{
	int fds[2];
	if (pipe(fds) != 0)
		return false;
	std::vector<char*> argv;
	for (const std::string& argument: arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	pid_t pid = 0;
	int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(fds[1]);
	if (rc != 0)
	{
		close(fds[0]);
		return false;
	}
	char buffer[4096];
	ssize_t n;
	while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
		output.append(buffer, static_cast<std::size_t>(n));
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
