#ifndef Vornex_Platform_PowerManagement_INCLUDED
#define Vornex_Platform_PowerManagement_INCLUDED

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Vornex {
namespace Platform {
namespace PowerManagement {

// Power assertions: while one is held, the machine does not go to sleep on
// its own. On Linux an assertion is a "block" inhibitor lock of
// systemd-logind (what "sleep:idle"), taken with the Inhibit call on the
// system bus and released by closing the descriptor that logind returned.
// Without logind, creating an assertion fails with RESULT_UNAVAILABLE, and
// for LogindBackend::RETRY_S seconds after such a failure the bus is not asked again.
// A released lock lingers for LogindBackend::LINGER_MS before it is let go.
//
//     AssertionID id = 0;
//     if (assertionCreateWithName(ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE,
//             ASSERTION_LEVEL_ON, "Quillon Network Access", &id) == RESULT_SUCCESS)
//         ...
//     assertionRelease(id);

typedef std::uint32_t AssertionID;
	/// 0 is never the identifier of an assertion.

enum Result
{
	RESULT_SUCCESS = 0,
	RESULT_ERROR = 1,        /// the power manager refused or failed
	RESULT_UNAVAILABLE = 2,  /// no power manager to ask (no logind)
	RESULT_BAD_ARGUMENT = 3, /// unknown type, level or identifier
};

enum
{
	ASSERTION_LEVEL_OFF = 0,
	ASSERTION_LEVEL_ON = 255
};

extern const char* const ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE;
	/// "NetworkClientActive": the machine serves clients over the network.

class Backend
	/// Carries out the assertions.
{
public:
	virtual ~Backend();

	virtual int createAssertion(const std::string& type, int level, const std::string& name, AssertionID& id) = 0;
		/// RESULT_SUCCESS with a new identifier in id, or an error result.

	virtual int releaseAssertion(AssertionID id) = 0;
		/// RESULT_SUCCESS, or RESULT_BAD_ARGUMENT for an unknown identifier.

	virtual std::string lastError() const = 0;
		/// Why the last failing call failed.
};

class LogindBackend: public Backend
	/// Inhibitor locks of systemd-logind ("org.freedesktop.login1"). A lock
	/// that is released is kept for a moment, the linger, and the next
	/// assertion of the same type and name takes it over without asking
	/// logind: a client that makes one request after another would
	/// otherwise cost a bus call, an inhibitor of logind and its signals on
	/// the system bus for each request.
{
public:
	enum
	{
		CALL_TIMEOUT_MS = 5000,
		RETRY_S = 5, ///< after finding no bus or no logind
		LINGER_MS = 2000 ///< how long a released lock waits for the next assertion
	};

	explicit LogindBackend(const std::string& busAddress = std::string(),
		std::chrono::milliseconds linger = std::chrono::milliseconds(LINGER_MS));
		/// On the system bus, or on the message bus at busAddress; a linger
		/// of 0 lets each lock go as it is released.

	~LogindBackend() override;
		/// Releases every assertion still held, and a lock that lingers.

	int createAssertion(const std::string& type, int level, const std::string& name, AssertionID& id) override;
	int releaseAssertion(AssertionID id) override;
	std::string lastError() const override;

	static std::string inhibitWhat(const std::string& type);
		/// The inhibitor kinds for an assertion type; empty when unknown.

private:
	LogindBackend(const LogindBackend&) = delete;
	LogindBackend& operator=(const LogindBackend&) = delete;

	struct Lock
	{
		int fd;
		std::string key; ///< what the lock inhibits, and for whom
	};

	void* connection(std::string& error);
	AssertionID addLock(Lock&& lock);
	bool takeSpare(const std::string& key, Lock& lock);
		/// The lingering lock for key when logind still holds it; a lock
		/// whose other end has gone is closed.
	bool keepSpare(Lock& lock);
		/// Takes the lock over; false, leaving it, when it cannot linger
		/// (the caller then lets it go).
	void reap();
		/// The thread that lets a lingering lock go at the end of its linger.

	std::string _busAddress;
	void* _connection;
	std::map<AssertionID, Lock> _locks;
	AssertionID _nextId;
	std::string _lastError;
	std::chrono::steady_clock::time_point _unavailableUntil;
	std::string _unavailable;
		/// Why the last attempt found no logind.
	std::chrono::milliseconds _linger;
	Lock _spare;
		/// The released lock that lingers (fd -1: none).
	std::chrono::steady_clock::time_point _spareUntil;
	std::thread _reaper;
	std::condition_variable _reaperWake;
	bool _reaperIdle;
		/// The reaper waits without a deadline: a new spare must wake it.
	bool _stopping;
	mutable std::mutex _mutex;
};

int assertionCreateWithName(const std::string& type, int level, const std::string& name, AssertionID* id);
	/// Creates an assertion with the current back end; the identifier goes
	/// to *id (0 on failure).

int assertionRelease(AssertionID id);
	/// Releases an assertion of the current back end.

std::string lastError();
	/// The current back end's lastError().

std::shared_ptr<Backend> setBackend(const std::shared_ptr<Backend>& backend);
	/// Replaces the back end (null: a LogindBackend on the system bus, made
	/// on first use); returns the previous one. For tests.

} } } // namespace Vornex::Platform::PowerManagement

#endif // Vornex_Platform_PowerManagement_INCLUDED
