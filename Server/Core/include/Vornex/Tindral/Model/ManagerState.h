#ifndef Vornex_Tindral_Model_ManagerState_INCLUDED
#define Vornex_Tindral_Model_ManagerState_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/StreamLimiter.h"

#include <memory>
#include <mutex>

#include <Poco/Condition.h>
#include <Poco/Mutex.h>
#include <Poco/Types.h>

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Network {
class ManagerStateSessions;
} } }

namespace Vornex {
namespace Tindral {
namespace Model {

class ManagerState
	/// The process-wide store of named JSON values that clients follow over
	/// the "/managerState" stream. Any thread sets values by key; every
	/// open stream wakes on each change and sends what changed for it.
	/// Entries marked local-only reach loopback clients only.
	///
	///     ManagerState::instance().setValue("codecMissing", true, true);
{
	VXF_LOGGING_CATEGORY("managerState")

public:
	typedef Poco::Int64 Version;

	struct ValueEntry
		/// One stored value with its change counter.
	{
		ValueEntry();

		Json::Value value;     /// the current value, null in a new entry
		Poco::Int32 counter;   /// number of changes of this entry
		bool localOnly;        /// sent only to loopback clients
	};

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Poco::Int32> SentCounters;
		/// Per stream: the counter last sent for each key.

	class RequestHandlerFactory: public Vornex::Tindral::Network::HTTPRequestHandlerFactory
		/// Serves "/managerState" (URIs that begin with it; the query follows).
	{
	public:
		explicit RequestHandlerFactory(long keepAliveMilliseconds = DEFAULT_KEEP_ALIVE_MILLISECONDS,
			int maxStreams = DEFAULT_MAX_STREAMS, int maxStreamsPerAddress = 0);
			/// The keep-alive interval is the longest a stream stays silent.
			/// Each open stream holds a worker: beyond maxStreams in all, or
			/// maxStreamsPerAddress of one address (0: InfoUtil's setting),
			/// a stream is refused with 503.

		~RequestHandlerFactory() override;

		Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

	private:
		long _keepAliveMilliseconds;
		int _maxStreams;
		int _maxStreamsPerAddress;
		std::shared_ptr<Vornex::Tindral::Network::StreamLimiter> _limiter;
		std::mutex _limiterMutex;
	};

	enum
	{
		DEFAULT_KEEP_ALIVE_MILLISECONDS = 20000,
		DEFAULT_MAX_STREAMS = 48 ///< half the public server's workers
	};

	static const char* const VERSION_KEY;
		/// "ManagerStateVersion", the member that carries the version in updates.

	static const char* const CONVERSION_STATE_KEY;
		/// "ConversionState", sent only to remote clients older than 199.9904.

	ManagerState();
		/// An empty store at version 0. The process uses instance(); tests
		/// may make stores of their own.

	~ManagerState();

	static ManagerState& instance();
		/// The process's store, created on first use. Throws
		/// Poco::NotFoundException after releaseInstance().

	static void releaseInstance();
		/// Destroys the store at shut-down, when no stream runs any more.

	Version setValue(const Vornex::Foundation::String& key, const Json::Value& value, bool localOnly);
		/// Counts a new version, stores the value and flag under the key
		/// (the entry's counter grows only when either differs from what it
		/// holds) and wakes every waiting stream. Returns the new version.

	Version getVersion() const;
		/// The current version.

	Vornex::Tindral::Network::ManagerStateSessions& sessions();
		/// The store's own list of open remote streams.

	Json::Value collectUpdate(SentCounters& sent, bool loopback, double clientVersion, long waitMilliseconds);
		/// One step of a stream: the entries that changed for this client
		/// since the counters in sent (which it updates), with VERSION_KEY
		/// added. When nothing changed it waits for the next setValue() or
		/// for waitMilliseconds and returns null.

private:
	ManagerState(const ManagerState&) = delete;
	ManagerState& operator=(const ManagerState&) = delete;

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, ValueEntry> Entries;

	Entries _entries;
	Version _version;
	Vornex::Foundation::AutoPtr<Vornex::Tindral::Network::ManagerStateSessions> _sessions;
	mutable Poco::Mutex _mutex;
	Poco::Condition _changed;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ManagerState_INCLUDED
