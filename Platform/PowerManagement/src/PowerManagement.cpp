/*
 * Takes sleep inhibitor locks from logind over D-Bus and gives them back; the free functions pass
 * each call to one shared back end. createAssertion() tries the spare first and asks the bus only
 * when that does not fit; either way the lock lands in _locks under a new identifier.
 * releaseAssertion() moves it from there to the spare slot, where the reaper thread closes it when
 * its linger is over. The private helpers other than reap() expect their caller to hold _mutex.
 */
#include "Vornex/Platform/PowerManagement.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <system_error>
#include <utility>

#include <poll.h>
#include <unistd.h>

namespace Vornex {
namespace Platform {
namespace PowerManagement {

const char* const ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE = "NetworkClientActive";

namespace {

const char LOGIND_SERVICE[] = "org.freedesktop.login1";
const char LOGIND_PATH[] = "/org/freedesktop/login1";
const char LOGIND_MANAGER[] = "org.freedesktop.login1.Manager";
const char INHIBIT_WHY[] = "Serving network clients";
const char INHIBIT_MODE[] = "block";

// Frees the error after copying its text, so the caller must not use the pointer again.
std::string takeMessage(GError* error)
{
	std::string message = error && error->message ? error->message : "unknown error";
	if (error)
		g_error_free(error);
	return message;
}

std::mutex backendMutex;
std::shared_ptr<Backend> currentBackend;

// The mutex covers only the look-up; the returned pointer keeps the back end alive through the
// caller's call, even when setBackend() replaces it meanwhile.
std::shared_ptr<Backend> backend()
{
	std::lock_guard<std::mutex> lock(backendMutex);
	if (!currentBackend)
		currentBackend = std::make_shared<LogindBackend>();
	return currentBackend;
}

} // namespace

Backend::~Backend()
{
}

LogindBackend::LogindBackend(const std::string& busAddress, std::chrono::milliseconds linger):
	_busAddress(busAddress),
	_connection(nullptr),
	_nextId(1),
	_linger(linger),
	_spare{-1, std::string()},
	_reaperIdle(false),
	_stopping(false)
{
}

LogindBackend::~LogindBackend()
{
	{
		// Setting _stopping under the mutex keeps the reaper from missing it between its check and
		// its wait. The join must come after the unlock, since the reaper needs the mutex to leave
		// its wait.
		std::lock_guard<std::mutex> lock(_mutex);
		_stopping = true;
	}
	_reaperWake.notify_all();
	if (_reaper.joinable())
		_reaper.join();
	if (_spare.fd >= 0)
		::close(_spare.fd);
	for (const auto& lock : _locks)
		::close(lock.second.fd);
	if (_connection)
		g_object_unref(static_cast<GDBusConnection*>(_connection));
}

std::string LogindBackend::inhibitWhat(const std::string& type)
{
	if (type == ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE)
		return "sleep:idle";
	return std::string();
}

void* LogindBackend::connection(std::string& error)
{
	if (_connection)
	{
		if (!g_dbus_connection_is_closed(static_cast<GDBusConnection*>(_connection)))
			return _connection;
		g_object_unref(static_cast<GDBusConnection*>(_connection));
		_connection = nullptr;
	}
	GError* gerror = nullptr;
	GDBusConnection* connection;
	if (_busAddress.empty())
	{
		connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &gerror);
	}
	else
	{
		connection = g_dbus_connection_new_for_address_sync(_busAddress.c_str(),
			static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
			nullptr, nullptr, &gerror);
	}
	if (!connection)
	{
		error = "no message bus: " + takeMessage(gerror);
		return nullptr;
	}
	// The process must survive the bus going away.
	g_dbus_connection_set_exit_on_close(connection, FALSE);
	_connection = connection;
	return _connection;
}

int LogindBackend::createAssertion(const std::string& type, int level, const std::string& name, AssertionID& id)
{
	std::lock_guard<std::mutex> lock(_mutex);
	id = 0;
	const std::string what = inhibitWhat(type);
	if (what.empty() || level != ASSERTION_LEVEL_ON)
	{
		_lastError = "unsupported assertion type or level";
		return RESULT_BAD_ARGUMENT;
	}

	// A lock fits only when kinds and name both match, as in "sleep:idle", a newline and "Quillon
	// Network Access".
	std::string key = what + '\n' + name;
	Lock spare{-1, std::string()};
	if (takeSpare(key, spare))
	{
		id = addLock(std::move(spare));
		return RESULT_SUCCESS;
	}

	// Every request a client makes asks for an assertion: where there is no
	// logind, it is not looked for again at each one.
	const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
	if (!_unavailable.empty() && now < _unavailableUntil)
	{
		_lastError = _unavailable;
		return RESULT_UNAVAILABLE;
	}
	_unavailable.clear();
	const auto unavailable = [&](const std::string& why)
	{
		_lastError = _unavailable = why;
		_unavailableUntil = now + std::chrono::seconds(RETRY_S);
		return RESULT_UNAVAILABLE;
	};

	std::string error;
	GDBusConnection* bus = static_cast<GDBusConnection*>(connection(error));
	if (!bus)
		return unavailable(error);

	GError* gerror = nullptr;
	GUnixFDList* fds = nullptr;
	// The reply carries only an index into the descriptor list that arrives in fds, so both are
	// needed to get at the lock. NO_AUTO_START makes a logind that is not running an error instead
	// of starting it.
	GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(bus, LOGIND_SERVICE, LOGIND_PATH, LOGIND_MANAGER,
		"Inhibit", g_variant_new("(ssss)", what.c_str(), name.c_str(), INHIBIT_WHY, INHIBIT_MODE),
		G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &fds, nullptr, &gerror);
	if (!reply)
	{
		// Only these errors start the retry pause; after a refusal or a timeout the next call asks
		// again. The test comes first because takeMessage() frees the error.
		const bool missing = gerror && (g_error_matches(gerror, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
			|| g_error_matches(gerror, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
			|| g_error_matches(gerror, G_IO_ERROR, G_IO_ERROR_CLOSED));
		const std::string why = "Inhibit failed: " + takeMessage(gerror);
		if (missing)
			return unavailable(why);
		_lastError = why;
		return RESULT_ERROR;
	}

	gint32 index = -1;
	g_variant_get(reply, "(h)", &index);
	g_variant_unref(reply);
	int fd = -1;
	// The list hands out a duplicate, so this descriptor stays open when the list is freed and
	// closes its own.
	if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds))
		fd = g_unix_fd_list_get(fds, index, &gerror);
	if (fds)
		g_object_unref(fds);
	if (fd < 0)
	{
		_lastError = "Inhibit returned no lock: " + (gerror ? takeMessage(gerror) : std::string("missing descriptor"));
		return RESULT_ERROR;
	}

	id = addLock(Lock{fd, std::move(key)});
	return RESULT_SUCCESS;
}

AssertionID LogindBackend::addLock(Lock&& lock)
{
	const AssertionID id = _nextId++;
	// After 4294967295 the counter wraps to 0, which is skipped.
	if (_nextId == 0)
		_nextId = 1;
	_locks[id] = std::move(lock);
	return id;
}

int LogindBackend::releaseAssertion(AssertionID id)
{
	std::lock_guard<std::mutex> lock(_mutex);
	auto it = _locks.find(id);
	if (it == _locks.end())
	{
		_lastError = "unknown assertion";
		return RESULT_BAD_ARGUMENT;
	}
	Lock released = std::move(it->second);
	_locks.erase(it);
	// keepSpare() must come last: once it returns true the descriptor belongs to _spare and must
	// not be closed here.
	if (_linger.count() <= 0 || _stopping || !keepSpare(released))
		::close(released.fd); // closing the lock's descriptor ends the inhibitor
	return RESULT_SUCCESS;
}

bool LogindBackend::takeSpare(const std::string& key, Lock& lock)
{
	if (_spare.fd < 0 || _spare.key != key)
		return false;
	// Only the errors poll always reports: the other end has gone when
	// logind ended or dropped the inhibitor.
	pollfd entry = {_spare.fd, 0, 0};
	const bool held = ::poll(&entry, 1, 0) == 0;
	if (!held)
		::close(_spare.fd);
	else
		lock = std::move(_spare);
	// Moving a Lock only copies its fd number. Without this reset the reaper would later close a
	// descriptor that now belongs to an assertion in _locks.
	_spare.fd = -1;
	return held;
}

bool LogindBackend::keepSpare(Lock& lock)
{
	if (!_reaper.joinable())
	{
		try
		{
			_reaper = std::thread(&LogindBackend::reap, this);
		}
		catch (const std::system_error&)
		{
			return false; // without the thread nothing would let it go
		}
	}
	// One lock is all the next assertion needs.
	if (_spare.fd >= 0)
		::close(_spare.fd);
	_spare = std::move(lock);
	_spareUntil = std::chrono::steady_clock::now() + _linger;
	// A reaper that already waits for a deadline needs no wake-up, because a new deadline is never
	// earlier. With a linger of 2000 ms, a lock released at 0, taken at 500 and released at 600
	// has the reaper wake at 2000, find 2600 and wait again.
	if (_reaperIdle)
		_reaperWake.notify_one();
	return true;
}

void LogindBackend::reap()
{
	std::unique_lock<std::mutex> lock(_mutex);
	while (!_stopping)
	{
		if (_spare.fd < 0)
		{
			_reaperIdle = true;
			_reaperWake.wait(lock);
			_reaperIdle = false;
			continue;
		}
		// A spare taken and released again meanwhile has a later end: the
		// wait for the earlier one then just comes round again.
		const std::chrono::steady_clock::time_point until = _spareUntil;
		if (std::chrono::steady_clock::now() >= until)
		{
			::close(_spare.fd);
			_spare.fd = -1;
			continue;
		}
		_reaperWake.wait_until(lock, until);
	}
}

std::string LogindBackend::lastError() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _lastError;
}

int assertionCreateWithName(const std::string& type, int level, const std::string& name, AssertionID* id)
{
	AssertionID created = 0;
	const int result = backend()->createAssertion(type, level, name, created);
	if (id)
		*id = result == RESULT_SUCCESS ? created : 0;
	return result;
}

int assertionRelease(AssertionID id)
{
	// Identifiers belong to the back end that made them: each LogindBackend counts from 1, so
	// release old ones before setBackend().
	return backend()->releaseAssertion(id);
}

std::string lastError()
{
	return backend()->lastError();
}

std::shared_ptr<Backend> setBackend(const std::shared_ptr<Backend>& newBackend)
{
	std::lock_guard<std::mutex> lock(backendMutex);
	// Handing the old back end out lets its destructor, which may join a thread, run after
	// backendMutex is free.
	std::shared_ptr<Backend> previous = currentBackend;
	currentBackend = newBackend;
	return previous;
}

} } } // namespace Vornex::Platform::PowerManagement
