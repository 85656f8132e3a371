/*
 * Provides what a test against a real XMPP server needs: a private network namespace, a throwaway
 * certificate authority and a Prosody process. A test calls enterPrivateNetwork() first, because
 * sockets and child processes belong to the namespace they are created in, and sharedCA() before
 * any TLS client context is set up. A Prosody object then writes its configuration on
 * construction, is started with start() and gets accounts through registerUser().
 */
#ifndef QuillonTest_XMPP_ProsodyPeer_INCLUDED
#define QuillonTest_XMPP_ProsodyPeer_INCLUDED

// A prosody XMPP server for the peer tests, inside a network namespace of
// the test process's own (so it owns 127.0.0.1:5222 there), on a config
// the test writes, with a certificate from a CA the test makes. The CA
// reaches libstrophe and Poco through SSL_CERT_FILE.

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the server inherits this process's environment.
extern char** environ;

namespace XMPPTest {

// Tests the condition every 50 ms and at least once, even with 0 milliseconds. Time is checked
// between calls, so a slow condition can overrun the limit.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (std::chrono::steady_clock::now() < end)
	{
		if (condition())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return condition();
}

inline bool enterPrivateNetwork(std::string& whyNot)
	/// Moves the process into a network namespace of its own with only a
	/// loopback interface; once per process, before any other thread.
{
	// The static makes the attempt happen once; later calls return the same outcome. unshare moves
	// the calling thread alone, and threads started afterwards inherit the namespace, hence the
	// need to come first.
	static std::string failure = [] {
		if (::geteuid() != 0)
			return std::string("needs root for a network namespace");
		if (::unshare(CLONE_NEWNET) != 0)
			return std::string("unshare(CLONE_NEWNET) failed");
		if (QuillonTest::runCommand("ip", {"link", "set", "lo", "up"}).exitCode != 0)
			return std::string("loopback could not be brought up");
		return std::string();
	}();
	whyNot = failure;
	return failure.empty();
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string readAll(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

class TestCA
	/// A certificate authority and certificates it signs.
{
public:
	explicit TestCA(const std::string& folder): _folder(folder)
	{
		// "-nodes" leaves the key unencrypted, so openssl never asks for a passphrase.
		QuillonTest::runCommand("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key(), "-out", certificate(),
			"-days", "2", "-subj", "/CN=Quillon Test CA"});
	}

	std::string certificate() const { return _folder + "/ca.pem"; }
	std::string key() const { return _folder + "/ca.key"; }

	// Makes a key and a signing request, then signs the request with the CA. For "server.crt" the
	// helper files "server.crt.csr" and "server.crt.ext" stay beside it.
	void issue(const std::string& host, const std::string& keyPath, const std::string& certificatePath) const
	{
		const std::string request = certificatePath + ".csr";
		const std::string extensions = certificatePath + ".ext";
		// Host name checks go by the subjectAltName, and signing does not copy it from the request
		// by default, so it comes from an extension file.
		QuillonTest::writeFile(extensions, "subjectAltName=DNS:" + host + "\n");
		QuillonTest::runCommand("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath, "-out", request, "-subj", "/CN=" + host});
		QuillonTest::runCommand("openssl", {"x509", "-req", "-in", request, "-CA", certificate(), "-CAkey", key(), "-CAcreateserial",
			"-out", certificatePath, "-days", "2", "-extfile", extensions});
	}

private:
	std::string _folder;
};

inline const TestCA& sharedCA()
	/// One CA per process: the process-wide TLS client context reads
	/// SSL_CERT_FILE once.
{
	// Neither object is ever deleted, so no destructor of theirs runs at process exit.
	static QuillonTest::TempDir* folder = new QuillonTest::TempDir("ca");
	static TestCA* ca = new TestCA(folder->path());
	::setenv("SSL_CERT_FILE", ca->certificate().c_str(), 1);
	return *ca;
}

struct ProsodyOptions
{
	// When false, no certificate is issued and the server does not demand encryption.
	bool tls = true;
	// Another name gives a certificate from the same CA that does not match the "localhost" the
	// server serves.
	std::string certificateHost = "localhost";
};

class Prosody
{
public:
	typedef ProsodyOptions Options;

	Prosody(const TestCA& ca, const std::string& folder, const Options& options = Options()):
		_folder(folder),
		_pid(-1)
	{
		::mkdir((_folder + "/data").c_str(), 0700);
		// Each instance starts with a fresh log, so log() shows nothing of an earlier one. The
		// data folder is kept, so accounts survive when a new object uses the same folder.
		std::remove((_folder + "/prosody.log").c_str());
		std::string ssl;
		if (options.tls)
		{
			ca.issue(options.certificateHost, _folder + "/server.key", _folder + "/server.crt");
			ssl = "  ssl = { key = \"" + _folder + "/server.key\"; certificate = \"" + _folder + "/server.crt\" }\n";
		}
		// "daemonize = false" and the -F flag keep the server in the spawned process, which makes
		// _pid the right one to signal. The registration limits are loosened so that tests can
		// create accounts in quick succession. The ssl text follows the VirtualHost line, so it
		// belongs to that host.
		QuillonTest::writeFile(config(),
			"run_as_root = true\n"
			"pidfile = \"" + _folder + "/prosody.pid\"\n"
			"data_path = \"" + _folder + "/data\"\n"
			"log = { debug = \"" + _folder + "/prosody.log\" }\n"
			"daemonize = false\n"
			"modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"ping\"; \"register\"; \"presence\"; \"message\"; \"iq\"; \"c2s\" }\n"
			"modules_disabled = { \"s2s\" }\n"
			"allow_registration = true\n"
			"min_seconds_between_registrations = 0\n"
			"registration_throttle_max = 1000\n"
			"c2s_require_encryption = " + std::string(options.tls ? "true" : "false") + "\n"
			"c2s_ports = { 5222 }\n"
			"interfaces = { \"127.0.0.1\" }\n"
			"s2s_ports = { }\n"
			"admin_socket = \"" + _folder + "/admin.sock\"\n"
			"authentication = \"internal_hashed\"\n"
			"certificates = \"" + _folder + "/certs\"\n"
			"VirtualHost \"localhost\"\n" + ssl);
	}

	~Prosody()
	{
		kill();
	}

	std::string config() const { return _folder + "/prosody.cfg.lua"; }
	std::string log() const { return readAll(_folder + "/prosody.log"); }

	bool start()
	{
		std::string program = "/usr/bin/prosody";
		std::string flag = "-F";
		std::string configFlag = "--config";
		std::string path = config();
		char* argv[] = {&program[0], &flag[0], &configFlag[0], &path[0], nullptr};
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, (_folder + "/prosody.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
		posix_spawn_file_actions_addopen(&actions, 2, (_folder + "/prosody.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
		const int rc = posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, environ);
		posix_spawn_file_actions_destroy(&actions);
		if (rc != 0)
		{
			// The pid is undefined after a failed spawn, and stop() must not signal a stray one.
			_pid = -1;
			return false;
		}
		// Ready once 5222 accepts a TCP connection, tried for about 20 seconds at up to 200 ms
		// each.
		return waitUntil([] {
			try
			{
				Poco::Net::StreamSocket socket;
				socket.connect(Poco::Net::SocketAddress("127.0.0.1", 5222), Poco::Timespan(0, 200000));
				return true;
			}
			catch (Poco::Exception&)
			{
				return false;
			}
		}, 20000);
	}

	// Blocks until the process has ended and is reaped, then clears the pid, so a second call does
	// nothing and start() may follow on the same files.
	void stop(int signal = SIGTERM)
	{
		if (_pid <= 0)
			return;
		::kill(_pid, signal);
		::waitpid(_pid, nullptr, 0);
		_pid = -1;
	}

	// Ends the server with no chance to clean up. The member hides the system call of the same
	// name, which is why stop() writes ::kill.
	void kill()
	{
		stop(SIGKILL);
	}

	bool registerUser(const std::string& user, const std::string& password)
	{
		// prosodyctl gets the same configuration and thereby the same data folder as the server;
		// the host must match its VirtualHost line.
		return QuillonTest::runCommand("prosodyctl", {"--config", config(), "register", user, "localhost", password}).exitCode == 0;
	}

private:
	std::string _folder;
	pid_t _pid;
};

} // namespace XMPPTest

#endif // QuillonTest_XMPP_ProsodyPeer_INCLUDED
