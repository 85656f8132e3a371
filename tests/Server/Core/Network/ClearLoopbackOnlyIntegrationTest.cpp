// "/clear/" from a real non-loopback client: the server's socket lives in
// one network namespace made by the test, the client in another, joined by
// a veth pair. Needs root and ip(8); skipped otherwise.

#include "EndpointTestSupport.h"

#include "Vornex/Tindral/Network/ClearRequestHandlerFactory.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace Vornex::Tindral::Network;

namespace {

int runIp(const std::vector<std::string>& arguments)
	/// Runs ip(8) with the arguments; its exit status, or -1.
{
	std::vector<std::string> all{"ip"};
	all.insert(all.end(), arguments.begin(), arguments.end());
	// The pointers lead into the strings of "all", so that vector must not change between here and
	// the spawn. The list has to end with a null pointer.
	std::vector<char*> argv;
	for (std::string& a : all)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);
	pid_t pid = 0;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// Sends the child's output and error text to /dev/null, so that ip's messages do not mix with
	// the test's own output.
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	// Finds ip through PATH. A failure comes back as the return value, and then there is no child
	// to wait for.
	const int rc = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (rc != 0)
		return -1;
	int status = 0;
	// A child ended by a signal has no exit status and gives -1, which callers treat like any
	// other value that is not 0.
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

bool inNamespace(const std::string& name, const std::function<void()>& work)
	/// Runs work on a thread of its own that has joined the namespace.
{
	bool joined = false;
	// setns() with CLONE_NEWNET moves only the calling thread. Using a separate thread leaves the
	// test's own thread in its original namespace, with nothing to switch back.
	std::thread thread([&]
	{
		// "ip netns add" puts a file for each named namespace in this folder; opening it gives the
		// descriptor that setns() needs.
		const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			return;
		joined = ::setns(fd, CLONE_NEWNET) == 0;
		::close(fd);
		if (joined)
			work();
	});
	// The thread writes to "joined" and to whatever the work captured by reference, so it has to
	// end before these are read or go out of scope. A false result means the work did not run.
	thread.join();
	return joined;
}

// Lets a plain Poco HTTPServer use the "/clear/" factory without the program's own server setup.
class Adapter: public Poco::Net::HTTPRequestHandlerFactory
{
public:
	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override
	{
		return _factory.createRequestHandler(request);
	}

private:
	ClearRequestHandlerFactory _factory;
};

struct Answer
{
	// Stays 0 if no response arrived; "error" then holds the reason.
	int status = 0;
	std::string body;
	std::string error;
};

// Turns Poco exceptions into text, because this runs inside a thread made by inNamespace(), where
// an escaping exception would end the whole process.
Answer get(const std::string& host, Poco::UInt16 port, const std::string& uri)
{
	Answer answer;
	try
	{
		Poco::Net::HTTPClientSession session(host, port);
		session.setTimeout(Poco::Timespan(5, 0));
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri, Poco::Net::HTTPMessage::HTTP_1_1);
		session.sendRequest(request);
		Poco::Net::HTTPResponse response;
		std::istream& in = session.receiveResponse(response);
		answer.status = response.getStatus();
		Poco::StreamCopier::copyToString(in, answer.body);
	}
	catch (Poco::Exception& e)
	{
		answer.error = e.displayText();
	}
	return answer;
}

class ClearFromAnotherHost: public ::testing::Test
{
protected:
	void SetUp() override
	{
		// A skip here leaves out the test body, but TearDown still runs; "created" is then false
		// and nothing is deleted.
		if (::geteuid() != 0)
			GTEST_SKIP() << "needs root for network namespaces";
		if (runIp({"netns", "list"}) != 0)
			GTEST_SKIP() << "ip netns is not available";
		// At most five digits, so that a link name such as "qcs34567" (from process 1234567) keeps
		// within the 15 characters Linux allows for an interface.
		const std::string id = std::to_string(::getpid() % 100000);
		serverNs = "qclr-s" + id;
		clientNs = "qclr-c" + id;
		const std::string serverLink = "qcs" + id;
		const std::string clientLink = "qcc" + id;
		created = runIp({"netns", "add", serverNs}) == 0 && runIp({"netns", "add", clientNs}) == 0;
		ASSERT_TRUE(created);
		// Puts each end of the pair straight into its namespace, so neither shows up in the
		// machine's own one.
		ASSERT_EQ(0, runIp({"link", "add", serverLink, "netns", serverNs, "type", "veth", "peer", "name", clientLink, "netns", clientNs}));
		// A /30 network has exactly two host addresses, .1 for the server and .2 for the client.
		ASSERT_EQ(0, runIp({"-n", serverNs, "addr", "add", "10.213.77.1/30", "dev", serverLink}));
		ASSERT_EQ(0, runIp({"-n", clientNs, "addr", "add", "10.213.77.2/30", "dev", clientLink}));
		for (const auto& pair : {std::make_pair(serverNs, serverLink), std::make_pair(clientNs, clientLink)})
		{
			ASSERT_EQ(0, runIp({"-n", pair.first, "link", "set", "lo", "up"}));
			ASSERT_EQ(0, runIp({"-n", pair.first, "link", "set", pair.second, "up"}));
		}
	}

	void TearDown() override
	{
		if (created)
		{
			// Deleting a namespace also removes the veth end in it, and with that the other end,
			// so the links need no cleanup of their own.
			runIp({"netns", "del", serverNs});
			runIp({"netns", "del", clientNs});
		}
	}

	std::string serverNs;
	std::string clientNs;
	bool created = false;
};

} // namespace

TEST_F(ClearFromAnotherHost, IsRefusedWhileLoopbackIsServed)
{
	int clears = 0;
	ClearRequestHandlerFactory::setMediaInfoStoreClearer([&clears] { ++clears; });

	const Poco::UInt16 port = 45699;
	Poco::Net::ServerSocket socket;
	// The descriptor is created by bind(), not by the constructor above, so it belongs to the
	// server's namespace. It keeps that namespace when the server's threads, which run outside,
	// accept from it.
	ASSERT_TRUE(inNamespace(serverNs, [&] { socket.bind(Poco::Net::SocketAddress("0.0.0.0", port), true); socket.listen(16); }));
	Poco::Net::HTTPServer server(new Adapter, socket, new Poco::Net::HTTPServerParams);
	server.start();

	Answer remote;
	ASSERT_TRUE(inNamespace(clientNs, [&] { remote = get("10.213.77.1", port, "/clear/mediaInfo"); }));
	// No error means that an HTTP answer came back, so the refusal is the handler's and not a
	// failed connection.
	EXPECT_EQ("", remote.error);
	EXPECT_EQ(403, remote.status);
	EXPECT_EQ("", remote.body);
	EXPECT_EQ(0, clears);

	Answer local;
	ASSERT_TRUE(inNamespace(serverNs, [&] { local = get("127.0.0.1", port, "/clear/mediaInfo"); }));
	EXPECT_EQ(200, local.status);
	EXPECT_EQ("Media Info Cleared", local.body);
	EXPECT_EQ(1, clears);

	// Ends the connections still open before the action, which refers to the local counter, is
	// replaced.
	server.stopAll(true);
	ClearRequestHandlerFactory::setMediaInfoStoreClearer(ClearRequestHandlerFactory::ClearAction());
}
