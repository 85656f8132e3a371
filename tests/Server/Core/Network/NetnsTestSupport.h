#ifndef QuillonTest_NetnsTestSupport_INCLUDED
#define QuillonTest_NetnsTestSupport_INCLUDED

// A network namespace with a veth pair to the test's own namespace, so a
// client can reach the servers from a non-loopback address.
//
//     QuillonTest::TestNetns netns;
//     if (!netns.ready()) GTEST_SKIP() << netns.whyNot();
//     netns.run([&] { /* sockets made here live in the namespace */ });
//
// Addresses are private ones of 10.213.0.0/16, the pair being
// hostAddress() (our side) and clientAddress() (inside). Needs root and
// "ip netns"; everything is removed again by the destructor.

#include "QuillonTest/TempDir.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace QuillonTest {

inline int runCommand(const std::vector<std::string>& arguments)
	/// Runs a program with an argument vector (no shell); its exit status,
	/// or -1 when it could not be started.
{
	std::vector<char*> argv;
	for (const std::string& argument: arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	pid_t pid = 0;
	int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (rc != 0)
		return -1;
	int status = 0;
	if (waitpid(pid, &status, 0) < 0)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TestNetns
{
public:
	TestNetns()
	{
		if (geteuid() != 0)
		{
			_whyNot = "needs root to create a network namespace";
			return;
		}
		const unsigned id = static_cast<unsigned>(getpid()) % 16384;
		_name = "quillon-test-" + std::to_string(getpid());
		_hostLink = "vqh" + std::to_string(getpid());
		_clientLink = "vqc" + std::to_string(getpid());
		const std::string prefix = "10.213." + std::to_string(id / 64) + ".";
		_hostAddress = prefix + std::to_string((id % 64) * 4 + 1);
		_clientAddress = prefix + std::to_string((id % 64) * 4 + 2);

		if (runCommand({"ip", "netns", "add", _name}) != 0)
		{
			_whyNot = "\"ip netns\" is not available";
			return;
		}
		_created = true;
		const bool ok =
			runCommand({"ip", "link", "add", _hostLink, "type", "veth", "peer", "name", _clientLink}) == 0 &&
			runCommand({"ip", "link", "set", _clientLink, "netns", _name}) == 0 &&
			runCommand({"ip", "addr", "add", _hostAddress + "/30", "dev", _hostLink}) == 0 &&
			runCommand({"ip", "link", "set", _hostLink, "up"}) == 0 &&
			runCommand({"ip", "netns", "exec", _name, "ip", "addr", "add", _clientAddress + "/30", "dev", _clientLink}) == 0 &&
			runCommand({"ip", "netns", "exec", _name, "ip", "link", "set", _clientLink, "up"}) == 0 &&
			runCommand({"ip", "netns", "exec", _name, "ip", "link", "set", "lo", "up"}) == 0;
		if (!ok)
			_whyNot = "the veth pair could not be set up";
	}

	~TestNetns()
	{
		if (_created)
		{
			// Deleting the namespace takes its end of the pair, and so the pair.
			runCommand({"ip", "netns", "del", _name});
			runCommand({"ip", "link", "del", _hostLink});
		}
	}

	bool ready() const
	{
		return _whyNot.empty();
	}

	const std::string& whyNot() const
	{
		return _whyNot;
	}

	const std::string& hostAddress() const
	{
		return _hostAddress;
	}

	const std::string& clientAddress() const
	{
		return _clientAddress;
	}

	void run(const std::function<void()>& work) const
		/// Runs work on a thread that has entered the namespace; sockets it
		/// creates belong there. Exceptions of work are rethrown here.
	{
		std::exception_ptr failure;
		std::thread thread([&] {
			try
			{
				int fd = ::open(("/run/netns/" + _name).c_str(), O_RDONLY | O_CLOEXEC);
				if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
				{
					if (fd >= 0)
						::close(fd);
					throw std::runtime_error("cannot enter the test namespace");
				}
				::close(fd);
				work();
			}
			catch (...)
			{
				failure = std::current_exception();
			}
		});
		thread.join();
		if (failure)
			std::rethrow_exception(failure);
	}

private:
	TestNetns(const TestNetns&) = delete;
	TestNetns& operator=(const TestNetns&) = delete;

	std::string _name;
	std::string _hostLink;
	std::string _clientLink;
	std::string _hostAddress;
	std::string _clientAddress;
	std::string _whyNot;
	bool _created = false;
};

class BackgroundProcess
	/// A peer program started with an argument vector, its output in a log
	/// file; stopped (SIGTERM, then SIGKILL) by stop() or the destructor.
	/// With a namespace name, it runs in that network namespace and in a
	/// mount namespace of its own where each of privateDirs is an empty
	/// tmpfs (so a daemon's /run folder is not the host's).
{
public:
	BackgroundProcess(const std::vector<std::string>& arguments, const std::string& logPath,
		const std::string& netns = std::string(), const std::vector<std::string>& privateDirs = {})
	{
		std::vector<char*> argv;
		for (const std::string& argument: arguments)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		const std::string nsPath = "/run/netns/" + netns;
		std::vector<const char*> dirs;
		for (const std::string& dir: privateDirs)
			dirs.push_back(dir.c_str());
		const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		_pid = ::fork();
		if (_pid == 0)
		{
			// Only system calls between fork and exec.
			if (log >= 0)
			{
				::dup2(log, 1);
				::dup2(log, 2);
			}
			::setpgid(0, 0);
			if (!netns.empty())
			{
				const int fd = ::open(nsPath.c_str(), O_RDONLY);
				if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
					::_exit(126);
				if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
					::_exit(126);
				for (const char* dir: dirs)
				{
					::mkdir(dir, 0755);
					if (::mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0)
						::_exit(126);
				}
			}
			::execvp(argv[0], argv.data());
			::_exit(127);
		}
		if (log >= 0)
			::close(log);
	}

	~BackgroundProcess()
	{
		stop();
	}

	bool running() const
	{
		return _pid > 0;
	}

	void stop()
	{
		if (_pid <= 0)
			return;
		::kill(_pid, SIGTERM);
		for (int i = 0; i < 50; ++i)
		{
			if (::waitpid(_pid, nullptr, WNOHANG) == _pid)
			{
				_pid = -1;
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		::kill(_pid, SIGKILL);
		::waitpid(_pid, nullptr, 0);
		_pid = -1;
	}

private:
	BackgroundProcess(const BackgroundProcess&) = delete;
	BackgroundProcess& operator=(const BackgroundProcess&) = delete;

	pid_t _pid = -1;
};

inline std::string readText(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

inline bool waitForText(const std::string& path, const std::string& text, int milliseconds)
	/// Polls a log file until it holds text, at most that long.
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (std::chrono::steady_clock::now() < deadline)
	{
		if (readText(path).find(text) != std::string::npos)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

class TestRouterLan
	/// A router namespace and a LAN namespace joined by a veth pair: the
	/// router has 192.168.213.1 on the LAN and wanAddress() on a WAN link
	/// of its own; the LAN host has 192.168.213.2 with its default route
	/// through the router. Nothing leaves the two namespaces. miniupnpd
	/// (NAT-PMP and UPnP) runs in the router on request.
	///
	///     QuillonTest::TestRouterLan net("/tmp/folder");
	///     if (!net.ready()) GTEST_SKIP() << net.whyNot();
	///     net.startMiniupnpd();
	///     QuillonTest::TestRouterLan::InLan lan(net);  // this thread is in the LAN now
{
public:
	struct GatewayOptions
	{
		GatewayOptions(): natPmp(true), upnp(true), allowLan(true)
		{
		}

		bool natPmp;
		bool upnp;
		bool allowLan;
	};

	explicit TestRouterLan(const std::string& folder): _folder(folder)
	{
		if (geteuid() != 0)
		{
			_whyNot = "needs root to create network namespaces";
			return;
		}
		static int counter = 0;
		const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
		_router = "quillon-router-" + tag;
		_lan = "quillon-lan-" + tag;
		if (runCommand({"ip", "netns", "add", _router}) != 0 || runCommand({"ip", "netns", "add", _lan}) != 0)
		{
			_whyNot = "\"ip netns\" is not available";
			return;
		}
		_created = true;
		const std::string nftPath = _folder + "/router.nft";
		{
			std::ofstream nft(nftPath);
			nft << "table inet filter {\n chain forward {\n  type filter hook forward priority 0; policy accept;\n"
				"  jump miniupnpd\n }\n chain miniupnpd {\n }\n}\n"
				"table inet nat {\n chain prerouting {\n  type nat hook prerouting priority -100; policy accept;\n"
				"  jump prerouting_miniupnpd\n }\n chain postrouting {\n  type nat hook postrouting priority 100;"
				" policy accept;\n  jump postrouting_miniupnpd\n }\n chain prerouting_miniupnpd {\n }\n"
				" chain postrouting_miniupnpd {\n }\n}\n"
				"table inet testdrop {\n chain input {\n  type filter hook input priority -10; policy accept;\n }\n}\n";
		}
		const bool ok =
			runCommand({"ip", "-n", _router, "link", "add", "rlan0", "type", "veth", "peer", "name", "lan0", "netns", _lan}) == 0 &&
			runCommand({"ip", "-n", _router, "link", "add", "wan0", "type", "veth", "peer", "name", "wanp"}) == 0 &&
			runCommand({"ip", "-n", _router, "addr", "add", "192.168.213.1/24", "dev", "rlan0"}) == 0 &&
			runCommand({"ip", "-n", _router, "addr", "add", wanAddress() + "/24", "dev", "wan0"}) == 0 &&
			runCommand({"ip", "-n", _router, "link", "set", "rlan0", "up"}) == 0 &&
			runCommand({"ip", "-n", _router, "link", "set", "wan0", "up"}) == 0 &&
			runCommand({"ip", "-n", _router, "link", "set", "wanp", "up"}) == 0 &&
			runCommand({"ip", "-n", _router, "link", "set", "lo", "up"}) == 0 &&
			runCommand({"ip", "-n", _router, "route", "add", "default", "dev", "wan0"}) == 0 &&
			runCommand({"ip", "-n", _lan, "addr", "add", lanAddress() + "/24", "dev", "lan0"}) == 0 &&
			runCommand({"ip", "-n", _lan, "link", "set", "lan0", "up"}) == 0 &&
			runCommand({"ip", "-n", _lan, "link", "set", "lo", "up"}) == 0 &&
			runCommand({"ip", "-n", _lan, "route", "add", "default", "via", routerAddress()}) == 0 &&
			runCommand({"ip", "netns", "exec", _router, "nft", "-f", nftPath}) == 0;
		if (!ok)
			_whyNot = "the router and LAN namespaces could not be set up";
	}

	~TestRouterLan()
	{
		_miniupnpd.reset();
		if (_created)
		{
			runCommand({"ip", "netns", "del", _lan});
			runCommand({"ip", "netns", "del", _router});
		}
	}

	bool ready() const
	{
		return _whyNot.empty();
	}

	const std::string& whyNot() const
	{
		return _whyNot;
	}

	const std::string& lanName() const
	{
		return _lan;
	}

	const std::string& routerName() const
	{
		return _router;
	}

	static std::string lanAddress()
	{
		return "192.168.213.2";
	}

	static std::string routerAddress()
	{
		return "192.168.213.1";
	}

	static std::string wanAddress()
	{
		// Outside the ranges miniupnpd refuses as external address; it never
		// leaves the router namespace.
		return "100.128.213.1";
	}

	std::string miniupnpdLog() const
	{
		return readText(_folder + "/miniupnpd.log");
	}

	bool startMiniupnpd()
	{
		return startMiniupnpd(GatewayOptions());
	}

	bool startMiniupnpd(const GatewayOptions& options)
		/// (Re)starts miniupnpd in the router; true once it listens.
	{
		_miniupnpd.reset();
		const std::string conf = _folder + "/miniupnpd.conf";
		{
			std::ofstream out(conf);
			out << "ext_ifname=wan0\nlistening_ip=rlan0\nhttp_port=0\n"
				<< "enable_natpmp=" << (options.natPmp ? "yes" : "no") << "\n"
				<< "enable_upnp=" << (options.upnp ? "yes" : "no") << "\n"
				<< "secure_mode=yes\nsystem_uptime=yes\nuuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
				<< "lease_file=" << _folder << "/miniupnpd.leases\n"
				<< "upnp_table_name=filter\nupnp_nat_table_name=nat\nupnp_forward_chain=miniupnpd\n"
				<< "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n";
			if (options.allowLan)
				out << "allow 1024-65535 192.168.213.0/24 1024-65535\n";
			out << "deny 0-65535 0.0.0.0/0 0-65535\n";
		}
		const std::string log = _folder + "/miniupnpd.log";
		_miniupnpd.reset(new BackgroundProcess({"miniupnpd", "-f", conf, "-d", "-P", _folder + "/miniupnpd.pid"}, log,
			_router));
		return waitForText(log, options.natPmp ? "Listening for NAT-PMP" : "HTTP listening", 10000);
	}

	void stopMiniupnpd()
	{
		_miniupnpd.reset();
	}

	void clearDrops()
	{
		runCommand({"ip", "netns", "exec", _router, "nft", "flush", "chain", "inet", "testdrop", "input"});
	}

	bool dropInRouter(const std::string& protocol, const std::string& port)
		/// Makes the router drop what arrives for that port.
	{
		return runCommand({"ip", "netns", "exec", _router, "nft", "add", "rule", "inet", "testdrop", "input", protocol,
			"dport", port, "drop"}) == 0;
	}

	bool setLanDefaultRoute(bool present)
	{
		if (present)
			return runCommand({"ip", "-n", _lan, "route", "replace", "default", "via", routerAddress()}) == 0;
		return runCommand({"ip", "-n", _lan, "route", "del", "default"}) == 0;
	}

	class InLan
		/// Moves the calling thread into the LAN namespace until destroyed.
		/// Threads it creates meanwhile are born there; a whole test process
		/// that enters on its main thread also reads the LAN's /proc/net.
	{
	public:
		explicit InLan(const TestRouterLan& net): _original(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
		{
			const int fd = ::open(("/run/netns/" + net.lanName()).c_str(), O_RDONLY | O_CLOEXEC);
			_entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
			if (fd >= 0)
				::close(fd);
		}

		~InLan()
		{
			if (_entered && _original >= 0)
				::setns(_original, CLONE_NEWNET);
			if (_original >= 0)
				::close(_original);
		}

		bool entered() const
		{
			return _entered;
		}

	private:
		int _original;
		bool _entered = false;
	};

private:
	TestRouterLan(const TestRouterLan&) = delete;
	TestRouterLan& operator=(const TestRouterLan&) = delete;

	std::string _folder;
	std::string _router;
	std::string _lan;
	std::string _whyNot;
	bool _created = false;
	std::unique_ptr<BackgroundProcess> _miniupnpd;
};

class TestAvahi
	/// A private system bus and avahi-daemon in a network namespace; the
	/// daemon's /run folder is a tmpfs of its own. DBUS_SYSTEM_BUS_ADDRESS
	/// points this process (and the programs it starts) at the private bus.
{
public:
	TestAvahi(const std::string& folder, const std::string& netns, const std::string& interface): _folder(folder)
	{
		const std::string busConf = folder + "/bus.conf";
		const std::string socket = busFolder().file("system_bus_socket");
		::unlink(socket.c_str());
		{
			std::ofstream out(busConf);
			out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
				" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
				"<busconfig><type>system</type><listen>unix:path=" << socket << "</listen><auth>EXTERNAL</auth>"
				"<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
				"<allow receive_sender=\"*\"/></policy></busconfig>\n";
		}
		const std::string avahiConf = folder + "/avahi-daemon.conf";
		{
			std::ofstream out(avahiConf);
			out << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" << interface
				<< "\nenable-dbus=yes\nratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
				<< "[publish]\npublish-hinfo=no\npublish-workstation=no\npublish-aaaa-on-ipv4=no\n"
				<< "[reflector]\n[rlimits]\n";
		}
		_address = "unix:path=" + socket;
		::setenv("DBUS_SYSTEM_BUS_ADDRESS", _address.c_str(), 1);
		::setenv("AVAHI_COMPAT_NOWARN", "1", 1);
		_bus.reset(new BackgroundProcess({"dbus-daemon", "--config-file=" + busConf, "--nofork", "--nopidfile"},
			folder + "/dbus.log"));
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (::access(socket.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		if (::access(socket.c_str(), F_OK) != 0)
		{
			_whyNot = "the private dbus-daemon did not start";
			return;
		}
		_netns = netns;
		_config = avahiConf;
		if (!startDaemon())
			_whyNot = "avahi-daemon did not start: " + readText(folder + "/avahi.log");
	}

	~TestAvahi()
	{
		_daemon.reset();
		_bus.reset();
		::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
	}

	static const QuillonTest::TempDir& busFolder()
		/// Where every private bus of the process listens: libdbus reads the
		/// system bus's address once a process, so a later test's bus must
		/// be where the first one was.
	{
		static const QuillonTest::TempDir folder("system-bus");
		return folder;
	}

	bool startDaemon()
	{
		_daemon.reset();
		const std::string log = _folder + "/avahi.log";
		_daemon.reset(new BackgroundProcess({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits",
			"--no-proc-title", "-f", _config}, log, _netns, {"/run/avahi-daemon"}));
		return waitForText(log, "Server startup complete", 15000);
	}

	void stopDaemon()
	{
		_daemon.reset();
	}

	bool ready() const
	{
		return _whyNot.empty();
	}

	const std::string& whyNot() const
	{
		return _whyNot;
	}

private:
	std::string _folder;
	std::string _netns;
	std::string _config;
	std::string _address;
	std::string _whyNot;
	std::unique_ptr<BackgroundProcess> _bus;
	std::unique_ptr<BackgroundProcess> _daemon;
};

} // namespace QuillonTest

#endif // QuillonTest_NetnsTestSupport_INCLUDED
