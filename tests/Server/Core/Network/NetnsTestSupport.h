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

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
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

} // namespace QuillonTest

#endif // QuillonTest_NetnsTestSupport_INCLUDED
