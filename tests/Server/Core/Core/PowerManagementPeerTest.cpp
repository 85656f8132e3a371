// The logind back end of the power assertions against a private message bus
// (dbus-daemon, started by GTestDBus) on which the test plays logind.

#include "Vornex/Platform/PowerManagement.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PowerManagement = Vornex::Platform::PowerManagement;

namespace {

// GDBus checks incoming calls against this description before it calls the handler, so
// onMethodCall can unpack four strings without testing the signature. The 'h' result is not a
// descriptor itself but an index into the descriptor list sent along with the reply.
const char MANAGER_XML[] =
	"<node>"
	"  <interface name='org.freedesktop.login1.Manager'>"
	"    <method name='Inhibit'>"
	"      <arg type='s' name='what' direction='in'/>"
	"      <arg type='s' name='who' direction='in'/>"
	"      <arg type='s' name='why' direction='in'/>"
	"      <arg type='s' name='mode' direction='in'/>"
	"      <arg type='h' name='pipe_fd' direction='out'/>"
	"    </method>"
	"  </interface>"
	"</node>";

// The bus side runs on a thread of its own with its own main context, so a test may block in a
// call to the back end while the answer is produced here. The handler appends to _calls and
// writeEnds under _mutex, in step, so index n means the same Inhibit call in both.
class FakeLogind
	/// Owns "org.freedesktop.login1" on the bus and hands out the read end
	/// of a pipe per Inhibit call, keeping the write end to see when the
	/// caller lets go.
{
public:
	// Returns once run() has finished its setup, whether that worked or not, or after 10 s;
	// ready() then tells which. _loop is built from _context, so _context has to stay declared
	// before it.
	explicit FakeLogind(const std::string& address): _context(g_main_context_new()), _loop(g_main_loop_new(_context, FALSE))
	{
		// Started in the body and not in the initializer list: _thread is declared before _mutex,
		// _readyCondition and _ready, which run() uses and which must exist by then.
		_thread = std::thread([this, address]() { run(address); });
		std::unique_lock<std::mutex> lock(_mutex);
		// The predicate also covers a run() that was done before this wait began, whose
		// notification would otherwise be missed.
		_readyCondition.wait_for(lock, std::chrono::seconds(10), [this]() { return _ready; });
	}

	~FakeLogind()
	{
		// The order matters: the loop is told to end, the join makes sure that no handler still
		// appends to writeEnds, and only then are the descriptors closed and the loop and context
		// let go.
		g_main_loop_quit(_loop);
		_thread.join();
		// An entry that a test has set to -1 is refused by close() and does no harm.
		for (int fd : writeEnds)
			::close(fd);
		g_main_loop_unref(_loop);
		g_main_context_unref(_context);
	}

	// True only if the setup ended and the bus gave the name to this connection. Tests assert it
	// first, as otherwise a refusal by the back end would say nothing about the back end.
	bool ready() const
	{
		return _ready && _owned;
	}

	std::vector<std::string> calls()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _calls;
	}

	// This can work because the fake and the back end live in one process; copies inside the bus
	// daemon are not counted. Held gives 2, released gives 1.
	int pipeReferences(std::size_t index)
		/// Descriptors of this process on the pipe of the lock handed out at
		/// index: its write end here, plus the read end while the caller
		/// holds the lock (and, for a moment, the bus library's copies).
	{
		int fd;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			// at() throws for an index that no Inhibit call has reached yet.
			fd = writeEnds.at(index);
		}
		char target[64];
		char wanted[64];
		std::snprintf(wanted, sizeof(wanted), "/proc/self/fd/%d", fd);
		ssize_t n = ::readlink(wanted, target, sizeof(target) - 1);
		// A write end that is closed or set to -1 has no link to read. The -1 returned then
		// matches no count a test expects.
		if (n <= 0)
			return -1;
		// readlink() does not terminate its result, hence the explicit length. Both ends of a pipe
		// show the same link text, so comparing the text finds read and write ends alike.
		const std::string pipe(target, static_cast<std::size_t>(n));
		int count = 0;
		DIR* dir = ::opendir("/proc/self/fd");
		while (dirent* entry = ::readdir(dir))
		{
			std::string path = std::string("/proc/self/fd/") + entry->d_name;
			n = ::readlink(path.c_str(), target, sizeof(target) - 1);
			// "." and ".." are not links and fail in readlink(), and the descriptor that opendir()
			// itself uses links to a directory, so none of them is counted.
			if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == pipe)
				++count;
		}
		::closedir(dir);
		return count;
	}

	// Polls for up to about 2.5 s (500 times 5 ms), since the bus library drops its copies on its
	// own threads and a lingering lock goes by a timer. It returns at the first match and does not
	// show that the count stays there.
	bool settlesAt(std::size_t index, int references)
	{
		for (int i = 0; i < 500; ++i)
		{
			if (pipeReferences(index) == references)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return false;
	}

	std::vector<int> writeEnds;

private:
	void run(const std::string& address)
	{
		// GDBus delivers the calls for an object in the context that was the thread's default when
		// the object was registered. Without this push they would go to the global default
		// context, which nobody runs here.
		g_main_context_push_thread_default(_context);
		GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(),
			static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
			nullptr, nullptr, nullptr);
		if (connection)
		{
			GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(MANAGER_XML, nullptr);
			static const GDBusInterfaceVTable vtable = {&FakeLogind::onMethodCall, nullptr, nullptr, {nullptr}};
			// Registered before the name is requested, so that a caller who finds the name owned
			// also finds the object. Passing this as user data is how the static handler gets back
			// to the instance.
			g_dbus_connection_register_object(connection, "/org/freedesktop/login1", node->interfaces[0], &vtable, this, nullptr, nullptr);
			GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
				"org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
				G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
			if (reply)
			{
				guint32 result = 0;
				g_variant_get(reply, "(u)", &result);
				// Any other reply code, or no reply within 5000 ms, leaves _owned false and lets
				// ready() report the failure.
				_owned = result == 1;
				g_variant_unref(reply);
			}
			g_dbus_node_info_unref(node);
		}
		{
			std::lock_guard<std::mutex> lock(_mutex);
			// Set on failure too, so the constructor need not wait out its 10 s. _owned has its
			// final value by now.
			_ready = true;
		}
		_readyCondition.notify_all();
		if (connection)
		{
			g_main_loop_run(_loop);
			g_object_unref(connection);
		}
		g_main_context_pop_thread_default(_context);
	}

	// Runs on the fake's own thread, out of g_main_loop_run().
	static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
		GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
	{
		FakeLogind* self = static_cast<FakeLogind*>(data);
		const gchar* what = nullptr;
		const gchar* who = nullptr;
		const gchar* why = nullptr;
		const gchar* mode = nullptr;
		// "&s" lends pointers into parameters instead of copying, so they are valid only during
		// this call; the record below copies them into a string.
		g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
		int fds[2];
		// The pipe is made only for Inhibit, since the second test is skipped for another method.
		// Either way into this branch leaves no descriptor to close.
		if (std::string(method) != "Inhibit" || ::pipe(fds) != 0)
		{
			g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no");
			return;
		}
		{
			// Recorded before the reply is sent: once createAssertion() has its answer, calls()
			// and pipeReferences() already know the lock.
			std::lock_guard<std::mutex> lock(self->_mutex);
			self->_calls.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
			self->writeEnds.push_back(fds[1]);
		}
		GUnixFDList* list = g_unix_fd_list_new();
		// The list takes a duplicate of the read end, so the original is closed here. Left open,
		// it would keep the count of every lock one too high and hide the release.
		g_unix_fd_list_append(list, fds[0], nullptr);
		::close(fds[0]);
		// The 0 is the position of the read end in list, not a descriptor number.
		g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
		g_object_unref(list);
	}

	GMainContext* _context;
	GMainLoop* _loop;
	std::thread _thread;
	std::mutex _mutex;
	std::condition_variable _readyCondition;
	bool _ready = false;
	std::atomic<bool> _owned{false};
	std::vector<std::string> _calls;
};

// Starts a bus for each test and stops it afterwards, so no name or lock is carried from one test
// to the next. The fake and the back ends are locals of the test body and are gone before the bus
// is.
struct PowerManagementPeerTest: public ::testing::Test
{
	GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
	std::string address;

	PowerManagementPeerTest()
	{
		g_test_dbus_up(bus);
		address = g_test_dbus_get_bus_address(bus);
	}

	~PowerManagementPeerTest() override
	{
		g_test_dbus_down(bus);
		g_object_unref(bus);
	}
};

int createFor(PowerManagement::LogindBackend& backend, const std::string& name, PowerManagement::AssertionID& id)
{
	return backend.createAssertion(PowerManagement::ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE,
		PowerManagement::ASSERTION_LEVEL_ON, name, id);
}

} // namespace

TEST_F(PowerManagementPeerTest, AnAssertionIsALogindInhibitorLockUntilReleased)
{
	// Declared before the back end and so destroyed after it: the back end can still close its
	// locks while the fake is there.
	FakeLogind logind(address);
	ASSERT_TRUE(logind.ready());
	// Without a linger, so that each release lets its lock go at once.
	PowerManagement::LogindBackend backend(address, std::chrono::milliseconds(0));

	PowerManagement::AssertionID first = 0;
	PowerManagement::AssertionID second = 0;
	ASSERT_EQ(PowerManagement::RESULT_SUCCESS, createFor(backend, "Quillon Network Access", first));
	ASSERT_EQ(PowerManagement::RESULT_SUCCESS, createFor(backend, "Quillon Network Access", second));
	EXPECT_NE(0u, first);
	EXPECT_NE(first, second);
	EXPECT_EQ((std::vector<std::string>(2, "sleep:idle|Quillon Network Access|Serving network clients|block")), logind.calls());
	// Each lock: logind's write end and the one read end the back end keeps.
	EXPECT_TRUE(logind.settlesAt(0, 2));
	EXPECT_TRUE(logind.settlesAt(1, 2));

	EXPECT_EQ(PowerManagement::RESULT_SUCCESS, backend.releaseAssertion(first));
	// Read at once and not polled: the bus library's copies were gone after settlesAt() above, and
	// without a linger the release has closed the read end by the time it returns.
	EXPECT_EQ(1, logind.pipeReferences(0));
	EXPECT_EQ(2, logind.pipeReferences(1));
	EXPECT_EQ(PowerManagement::RESULT_BAD_ARGUMENT, backend.releaseAssertion(first));
	EXPECT_EQ(PowerManagement::RESULT_SUCCESS, backend.releaseAssertion(second));
	EXPECT_EQ(1, logind.pipeReferences(1));
}

TEST_F(PowerManagementPeerTest, AReleasedLockServesTheNextAssertionsOfItsKindWhileLogindHoldsIt)
{
	FakeLogind logind(address);
	ASSERT_TRUE(logind.ready());
	// An hour outlasts the test, so a lock that goes below goes for another reason than its timer.
	PowerManagement::LogindBackend backend(address, std::chrono::hours(1));

	// One request after another: logind is asked once, and its lock stays.
	PowerManagement::AssertionID id = 0;
	for (int request = 0; request < 50; ++request)
	{
		ASSERT_EQ(PowerManagement::RESULT_SUCCESS, createFor(backend, "Quillon Network Access", id));
		ASSERT_NE(0u, id);
		ASSERT_EQ(PowerManagement::RESULT_SUCCESS, backend.releaseAssertion(id));
		// The id ends with its release although the lock behind it stays open for the next
		// request.
		EXPECT_EQ(PowerManagement::RESULT_BAD_ARGUMENT, backend.releaseAssertion(id));
	}
	EXPECT_EQ(1u, logind.calls().size());
	EXPECT_TRUE(logind.settlesAt(0, 2));

	// Another name gets a lock of its own; once that one lingers, the
	// older lock goes.
	ASSERT_EQ(PowerManagement::RESULT_SUCCESS, createFor(backend, "Another", id));
	EXPECT_EQ(2u, logind.calls().size());
	ASSERT_EQ(PowerManagement::RESULT_SUCCESS, backend.releaseAssertion(id));
	EXPECT_TRUE(logind.settlesAt(0, 1));
	EXPECT_TRUE(logind.settlesAt(1, 2));

	// A lingering lock whose inhibitor logind dropped is not handed on.
	::close(logind.writeEnds.at(1));
	// The number may be given to the next pipe at once. Kept here, it would make the destructor
	// close one descriptor twice.
	logind.writeEnds.at(1) = -1;
	ASSERT_EQ(PowerManagement::RESULT_SUCCESS, createFor(backend, "Another", id));
	EXPECT_EQ(3u, logind.calls().size());
	EXPECT_TRUE(logind.settlesAt(2, 2));
}

TEST_F(PowerManagementPeerTest, ALingeringLockGoesAtTheEndOfItsLingerOrWithTheBackEnd)
{
	FakeLogind logind(address);
	ASSERT_TRUE(logind.ready());
	// An ASSERT_ inside the lambda leaves only the lambda, not the test. Each use makes one lock,
	// so indexes 0 and 1 belong to briefly and 2 to forLong.
	const auto assertOnce = [](PowerManagement::LogindBackend& backend)
	{
		PowerManagement::AssertionID id = 0;
		ASSERT_EQ(PowerManagement::RESULT_SUCCESS, createFor(backend, "Quillon Network Access", id));
		ASSERT_EQ(PowerManagement::RESULT_SUCCESS, backend.releaseAssertion(id));
	};

	PowerManagement::LogindBackend briefly(address, std::chrono::milliseconds(50));
	assertOnce(briefly);
	EXPECT_TRUE(logind.settlesAt(0, 1));
	// The next assertion asks logind anew.
	assertOnce(briefly);
	EXPECT_EQ(2u, logind.calls().size());
	EXPECT_TRUE(logind.settlesAt(1, 1));

	{
		PowerManagement::LogindBackend forLong(address, std::chrono::hours(1));
		assertOnce(forLong);
		EXPECT_TRUE(logind.settlesAt(2, 2));
	}
	// No polling here: the back end's destructor must have closed the lingering lock before the
	// block ended, an hour early.
	EXPECT_EQ(1, logind.pipeReferences(2));
}

TEST_F(PowerManagementPeerTest, WithoutLogindTheAssertionIsUnavailable)
{
	PowerManagement::LogindBackend onBusWithoutLogind(address);
	// Starts at a value other than 0, so the check below shows that the failed call cleared it.
	PowerManagement::AssertionID id = 99;
	EXPECT_EQ(PowerManagement::RESULT_UNAVAILABLE, onBusWithoutLogind.createAssertion(
		PowerManagement::ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE, PowerManagement::ASSERTION_LEVEL_ON, "x", id));
	EXPECT_EQ(0u, id);
	const std::string why = onBusWithoutLogind.lastError();
	EXPECT_FALSE(why.empty());

	// A logind that comes up now is asked only after the back end's pause:
	// the next request within it is answered at once, for the same reason.
	FakeLogind logind(address);
	ASSERT_TRUE(logind.ready());
	EXPECT_EQ(PowerManagement::RESULT_UNAVAILABLE, onBusWithoutLogind.createAssertion(
		PowerManagement::ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE, PowerManagement::ASSERTION_LEVEL_ON, "x", id));
	EXPECT_EQ(why, onBusWithoutLogind.lastError());
	EXPECT_TRUE(logind.calls().empty());
	// A back end of its own asks at once.
	PowerManagement::LogindBackend fresh(address);
	EXPECT_EQ(PowerManagement::RESULT_SUCCESS, fresh.createAssertion(
		PowerManagement::ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE, PowerManagement::ASSERTION_LEVEL_ON, "x", id));
	EXPECT_EQ(1u, logind.calls().size());

	PowerManagement::LogindBackend withoutBus("unix:path=/nonexistent/quillon-test-bus");
	EXPECT_EQ(PowerManagement::RESULT_UNAVAILABLE, withoutBus.createAssertion(
		PowerManagement::ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE, PowerManagement::ASSERTION_LEVEL_ON, "x", id));

	// The same back end that just answered "unavailable" reports a bad type or level as such, so
	// the arguments are judged ahead of the state of the bus.
	EXPECT_EQ(PowerManagement::RESULT_BAD_ARGUMENT, withoutBus.createAssertion("PreventDiskIdle", PowerManagement::ASSERTION_LEVEL_ON, "x", id));
	EXPECT_EQ(PowerManagement::RESULT_BAD_ARGUMENT, withoutBus.createAssertion(
		PowerManagement::ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE, PowerManagement::ASSERTION_LEVEL_OFF, "x", id));
}
