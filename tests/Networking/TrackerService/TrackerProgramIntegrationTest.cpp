// The running program against the tracker stand-in, in a network namespace
// of the test's own: configuration, external address, PIN and full state on
// the first start, one encrypted update on a restart, and an update without
// addresses when external access stops.

#include "../../Server/Services/Server/QuillonProcess.h"
#include "../XMPP/ProsodyPeer.h"
#include "TrackerStandIn.h"

#include "QuillonTest/TempDir.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "Vornex/Tindral/Networking/TrackerService/CryptoHelper.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/File.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace TrackerTest;
using QuillonProgramTest::QuillonProcess;
using QuillonTest::readFile;

const char INTERFACE_ADDRESS[] = "10.77.0.1";

Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader().parse(text, value);
	return value;
}

std::string hex(const std::string& bytes)
{
	std::string out;
	char buffer[3];
	for (unsigned char c: bytes)
	{
		std::snprintf(buffer, sizeof(buffer), "%02x", c);
		out += buffer;
	}
	return out;
}

class PythonStandIn: public Recorder
	/// tracker_standin.py in this process's network namespace; what it
	/// recorded, read back as requests.
{
public:
	PythonStandIn(const Json::Value& scenario, const std::string& certificate, const std::string& key, const std::string& passphrase):
		_folder("standin")
	{
		QuillonTest::writeFile(_folder.file("scenario.json"), Json::FastWriter().write(scenario));
		QuillonTest::writeFile(record(), "");
		std::vector<std::string> arguments = {"python3", TRACKER_STANDIN, "--scenario", _folder.file("scenario.json"), "--record", record(),
			"--ready", _folder.file("ready"), "--cert", certificate, "--key", key};
		std::vector<char*> argv;
		for (std::string& argument: arguments)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		// The key's pass phrase goes by the environment, not the command line.
		std::vector<std::string> environment = {"STANDIN_KEY_PASSPHRASE=" + passphrase, "PATH=" + CHILD_PATH};
		std::vector<char*> envp;
		for (std::string& entry: environment)
			envp.push_back(const_cast<char*>(entry.c_str()));
		envp.push_back(nullptr);
		// posix_spawnp would look on this process's PATH, where a
		// developer's own interpreter (a pyenv shim) may come first and then
		// run without the environment it needs; the stand-in runs the
		// system's, from the PATH it is given.
		const std::string interpreter = onChildPath("python3");
		if (interpreter.empty() || posix_spawn(&_pid, interpreter.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
			_pid = -1;
	}

	~PythonStandIn()
	{
		if (_pid > 0)
		{
			::kill(_pid, SIGKILL);
			::waitpid(_pid, nullptr, 0);
		}
	}

	bool ready()
	{
		// Ends early when the stand-in has ended (it prints why); otherwise
		// a loaded machine may take a while to start it.
		bool ended = false;
		const bool started = _pid > 0 && XMPPTest::waitUntil([this, &ended] {
			int status = 0;
			ended = ended || ::waitpid(_pid, &status, WNOHANG) == _pid;
			return ended || Poco::File(_folder.file("ready")).exists();
		}, 60000);
		if (ended)
			_pid = -1;
		return started && !ended;
	}

	std::vector<Request> requests() override
	{
		std::vector<Request> result;
		std::istringstream lines(readFile(record()));
		for (std::string line; std::getline(lines, line);)
		{
			Json::Value value;
			if (!Json::Reader().parse(line, value))
				continue;
			result.push_back(Request{value["port"].asInt(), value["method"].asString(), value["path"].asString(),
				value["body"].asString(), value["contentType"].asString()});
		}
		return result;
	}

	void clear()
	{
		QuillonTest::writeFile(record(), "");
	}

private:
	std::string record() const { return _folder.file("record.jsonl"); }

	QuillonTest::TempDir _folder;
	static std::string onChildPath(const std::string& program)
	{
		std::istringstream folders(CHILD_PATH);
		std::string folder;
		while (std::getline(folders, folder, ':'))
		{
			const std::string candidate = folder + "/" + program;
			if (::access(candidate.c_str(), X_OK) == 0)
				return candidate;
		}
		return std::string();
	}

	static const std::string CHILD_PATH;
	pid_t _pid = -1;
};

const std::string PythonStandIn::CHILD_PATH = "/usr/bin:/bin";

std::vector<Request> named(const std::vector<Request>& calls, const std::string& name)
{
	std::vector<Request> result;
	for (const Request& r: calls)
		if (parse(r.body)["name"].asString() == name)
			result.push_back(r);
	return result;
}

} // namespace

TEST(TrackerProgram, RegistersUpdatesAndUnregisters)
{
	if (!Poco::File(QuillonProcess::binary()).exists())
		GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
	std::string whyNot;
	if (!XMPPTest::enterPrivateNetwork(whyNot))
		GTEST_SKIP() << whyNot;
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"link", "add", "t0", "type", "veth", "peer", "name", "t1"}).exitCode);
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"addr", "add", std::string(INTERFACE_ADDRESS) + "/24", "dev", "t0"}).exitCode);
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"link", "set", "t1", "up"}).exitCode);
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"link", "set", "t0", "up"}).exitCode);

	// The stand-in's TLS side uses the program's own certificate, made here
	// in the shared data folder first.
	Vornex::Tindral::Core::InfoUtil* info = Vornex::Tindral::Core::InfoUtil::instance();
	Vornex::Foundation::String certificate, key;
	ASSERT_TRUE(info->getCredentialsLocation(certificate, key));
	ASSERT_TRUE(Vornex::Tindral::Network::NetworkSettingsInitializer::instance()->initialize(true));

	const std::string configuration = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>serverAddresses</key>"
		"<array><string>127.0.0.1</string></array><key>server</key><dict><key>whiteList</key><array><string>200-</string></array>"
		"</dict></dict></plist>";
	Json::Value scenario(Json::objectValue);
	scenario["configuration"] = configuration;
	scenario["lastModified"] = "Sun, 06 Nov 1994 08:49:37 GMT";
	scenario["resolve"] = "203.0.113.7:45633";
	scenario["methods"]["generateServerPin"]["body"] = "{\"errorCode\":0,\"serverPin\":\"864213579\"}";
	scenario["methods"]["resubmitServerState"]["delay"] = 1.5;
	PythonStandIn standIn(scenario, certificate, key, info->getPrivateKeyPassword());
	ASSERT_TRUE(standIn.ready());

	const std::string dataFolder = QuillonProgramTest::env("XDG_DATA_HOME") + "/Quillon";
	QuillonTest::writeFile(dataFolder + "/Application.prefs",
		"\"ExternalAccess\" : true,\n\"PortMapping\" : false,\n\"ServiceHost\" : \"127.0.0.1\",\n"
		"\"TrackerConfigurationURL\" : \"http://127.0.0.1:1112/trackerService2.plist\",\n"
		"\"CertificatePath\" : \"" + certificate + "\",\n\"PrivateKeyPath\" : \"" + key + "\"\n");

	QuillonProcess quillon;
	ASSERT_TRUE(quillon.start());
	ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000)) << quillon.output() << quillon.errors();
	ASSERT_TRUE(XMPPTest::waitUntil([&] { return named(standIn.methodCalls(), "resubmitServerState").size() == 1; }, 60000))
		<< quillon.errors();
	// Not stored before the tracker took the full state.
	EXPECT_EQ(std::string::npos, readFile(dataFolder + "/Application.prefs").find("864213579"));
	ASSERT_TRUE(XMPPTest::waitUntil([&] { return readFile(dataFolder + "/Application.prefs").find("864213579") != std::string::npos; },
		10000));

	const std::vector<Request> requests = standIn.requests();
	ASSERT_GE(requests.size(), 5u);
	std::vector<std::string> order;
	for (const Request& r: requests)
		order.push_back(r.uri == "/method" ? parse(r.body)["name"].asString() : r.method + " " + r.uri);
	// The external address is asked before the tracker's gate refreshes the configuration.
	// The first run checks the remote file once more despite the fresh copy.
	EXPECT_EQ((std::vector<std::string>{"GET /resolve", "HEAD /trackerService2.plist", "GET /trackerService2.plist",
		"HEAD /trackerService2.plist", "generateServerPin", "resubmitServerState"}), order);
	const std::vector<Request> calls = standIn.methodCalls();
	EXPECT_EQ(1113, calls[0].port);
	EXPECT_EQ("{\"name\":\"generateServerPin\",\"version\":100}\n", calls[0].body);
	const Request resubmit = named(calls, "resubmitServerState")[0];
	EXPECT_EQ(1113, resubmit.port);
	const std::string stateText = resubmit.body.substr(resubmit.body.find("\"state\":") + 8);
	EXPECT_EQ(0u, stateText.find("{\"addresses\":[")) << stateText;
	const Json::Value state = parse(resubmit.body)["state"];
	EXPECT_EQ((std::vector<std::string>{"addresses", "addressesHash", "certificateHash", "remoteId", "serverId", "serverPin"}),
		state.getMemberNames());
	bool interfaceSent = false;
	for (const Json::Value& address: state["addresses"])
	{
		EXPECT_TRUE(address["remote"].asBool());
		interfaceSent = interfaceSent || address["address"].asString() == INTERFACE_ADDRESS;
	}
	EXPECT_TRUE(interfaceSent);
	const std::string remoteId = state["remoteId"].asString();
	ASSERT_EQ(40u, remoteId.size());

	// A restart: one plain update.
	quillon.signal(SIGTERM);
	ASSERT_TRUE(quillon.waitForExit(60000));
	standIn.clear();
	ASSERT_TRUE(quillon.start());
	ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000));
	ASSERT_TRUE(standIn.waitForMethodCalls(1, 60000));
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	std::vector<Request> updates = standIn.methodCalls();
	ASSERT_EQ(1u, updates.size());
	EXPECT_EQ(1112, updates[0].port);
	const Json::Value update = parse(updates[0].body);
	EXPECT_EQ((std::vector<std::string>{"encryptedState", "name", "serverId", "version"}), update.getMemberNames());
	EXPECT_EQ("updateServerState", update["name"].asString());
	const std::string encrypted = update["encryptedState"].asString();
	QuillonTest::TempDir folder("tracker");
	QuillonTest::writeFile(folder.file("state.b64"), encrypted);
	const std::string iv = hex(std::string(16, static_cast<char>(Vornex::Tindral::Networking::TrackerService::CryptoHelper::ivByte())));
	const auto decrypted = QuillonTest::runCommand("openssl", {"enc", "-d", "-aes-128-cbc", "-base64", "-A", "-K",
		hex(remoteId.substr(0, 16)), "-iv", iv, "-in", folder.file("state.b64")});
	ASSERT_EQ(0, decrypted.exitCode) << decrypted.err;
	ASSERT_FALSE(decrypted.out.empty());
	EXPECT_EQ('\n', decrypted.out.back());
	EXPECT_EQ(0u, decrypted.out.find("{\"addresses\":[{"));
	EXPECT_EQ(std::string::npos, decrypted.out.find(' '));

	// Stopping external access: an update with no address.
	standIn.clear();
	Json::Value call(Json::objectValue);
	call["method"] = "StopExternalAccess";
	call["clientInfo"]["verification"] = QuillonProgramTest::verificationValue(dataFolder);
	call["clientInfo"]["clientId"] = "tracker-test";
	EXPECT_EQ(200, QuillonProgramTest::request(quillon.port("Local"), "POST", "/json-1.0", Json::FastWriter().write(call)).status);
	ASSERT_TRUE(standIn.waitForMethodCalls(1, 30000));
	const std::string stopped = Vornex::Tindral::Networking::TrackerService::CryptoHelper::decryptString(
		parse(standIn.methodCalls()[0].body)["encryptedState"].asString(), remoteId);
	EXPECT_NE(std::string::npos, stopped.find("\"addresses\":[]")) << stopped;

	quillon.signal(SIGTERM);
	EXPECT_TRUE(quillon.waitForExit(60000));
	// The tracker's and the server core's lines; the rendezvous logs its own.
	std::istringstream log(readFile(QuillonProgramTest::env("XDG_STATE_HOME") + "/Quillon/Logs/server.log"));
	int lines = 0;
	for (std::string line; std::getline(log, line);)
	{
		if (line.find(" core.trackerService") == std::string::npos && line.find(" core.server ") == std::string::npos)
			continue;
		++lines;
		EXPECT_EQ(std::string::npos, line.find("864213579")) << line;
		EXPECT_EQ(std::string::npos, line.find(remoteId)) << line;
		EXPECT_EQ(std::string::npos, line.find(encrypted)) << line;
	}
	EXPECT_GT(lines, 10);
}
