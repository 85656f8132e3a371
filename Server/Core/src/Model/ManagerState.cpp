/*
 * Holds a shared table of named JSON values and tells each client only what changed since its last
 * update. setValue raises a counter per changed entry and wakes waiting threads; collectUpdate
 * compares these counters with those the client has already been sent. One mutex guards the table,
 * the version and the condition. The request handler factory at the end creates the handlers for
 * the stream path and gives them a common stream limiter.
 */
#include "Vornex/Tindral/Model/ManagerState.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Model/ManagerStateRequestHandler.h"
#include "Vornex/Tindral/Network/ManagerStateSessions.h"

#include <Poco/Net/HTTPServerRequest.h>

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;

const char* const ManagerState::VERSION_KEY = "ManagerStateVersion";
const char* const ManagerState::CONVERSION_STATE_KEY = "ConversionState";

namespace {

Vornex::Foundation::SingletonHolder<ManagerState> holder;

// Clients from this version on read the conversion queue from its split keys.
const double SPLIT_CONVERSION_STATE_VERSION = 199.9904;

const char STREAM_PATH[] = "/managerState";

} // namespace

ManagerState::ValueEntry::ValueEntry(): counter(0), localOnly(false)
{
}

ManagerState::ManagerState(): _version(0), _sessions(new Vornex::Tindral::Network::ManagerStateSessions(this))
{
}

ManagerState::~ManagerState()
{
}

ManagerState& ManagerState::instance()
{
	return *holder.get();
}

void ManagerState::releaseInstance()
{
	holder.freeInstance();
}

ManagerState::Version ManagerState::setValue(const String& key, const Json::Value& value, bool localOnly)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	// The version rises with every call, even if the value stays the same. The entry's counter
	// rises only on a change, and that alone decides whether the key is sent again.
	Version version = ++_version;
	ValueEntry& entry = (*_entries)[key];
	// A change of localOnly counts too, so a value that becomes public reaches remote clients that
	// had not been allowed to see it.
	if (!(entry.value == value) || entry.localOnly != localOnly)
	{
		entry.value = value;
		entry.localOnly = localOnly;
		++entry.counter;
	}
	_changed.broadcast();
	return version;
}

ManagerState::Version ManagerState::getVersion() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _version;
}

Vornex::Tindral::Network::ManagerStateSessions& ManagerState::sessions()
{
	return *_sessions;
}

// Returns the entries this client lacks and records them in sent, or null if there are none. The
// null comes after a wait, whether a change or the timeout ended it, so the caller has to call
// again to fetch anything new.
Json::Value ManagerState::collectUpdate(SentCounters& sent, bool loopback, double clientVersion, long waitMilliseconds)
{
	Json::Value update(Json::objectValue);
	Poco::Mutex::ScopedLock lock(_mutex);
	for (const auto& item: *_entries)
	{
		const String& key = item.first;
		const ValueEntry& entry = item.second;
		// Skipped entries are not recorded in sent.
		if (!loopback && entry.localOnly)
			continue;
		if (key == CONVERSION_STATE_KEY && (loopback || clientVersion >= SPLIT_CONVERSION_STATE_VERSION))
			continue;
		auto last = sent->find(key);
		// A key the client has never received is sent whatever its counter, even at 0, as when
		// null is set on a new key.
		if (last != sent->end() && last->second >= entry.counter)
			continue;
		update[key] = entry.value;
		(*sent)[key] = entry.counter;
	}
	if (update.empty())
	{
		// The wait releases the mutex atomically, so a change made after
		// this collection still wakes us.
		_changed.tryWait(_mutex, waitMilliseconds);
		return Json::Value();
	}
	// Added after the test for emptiness; any earlier, update would never be empty and the wait
	// would not be reached.
	update[VERSION_KEY] = static_cast<Json::Int64>(_version);
	return update;
}

ManagerState::RequestHandlerFactory::RequestHandlerFactory(long keepAliveMilliseconds, int maxStreams,
	int maxStreamsPerAddress):
	_keepAliveMilliseconds(keepAliveMilliseconds),
	_maxStreams(maxStreams),
	_maxStreamsPerAddress(maxStreamsPerAddress)
{
}

ManagerState::RequestHandlerFactory::~RequestHandlerFactory()
{
}

Poco::Net::HTTPRequestHandler* ManagerState::RequestHandlerFactory::createRequestHandler(
	const Poco::Net::HTTPServerRequest& request)
{
	// Compares only the beginning of the URI, so a query string may follow the path. Null means
	// that this factory does not handle the request.
	if (request.getURI().compare(0, sizeof(STREAM_PATH) - 1, STREAM_PATH) != 0)
		return nullptr;
	std::shared_ptr<Vornex::Tindral::Network::StreamLimiter> limiter;
	{
		// Made on first use: the per-address setting needs the settings file.
		std::lock_guard<std::mutex> lock(_limiterMutex);
		if (!_limiter)
		{
			// A positive constructor argument wins over the setting. The choice is made once and
			// then holds for the life of the factory.
			const int perAddress = _maxStreamsPerAddress > 0
				? _maxStreamsPerAddress : Core::InfoUtil::instance()->getMaxStateStreamsPerAddress();
			_limiter = std::make_shared<Vornex::Tindral::Network::StreamLimiter>(_maxStreams, perAddress);
		}
		// Each handler shares ownership of the one limiter, so streams are counted together and
		// the limiter outlives the factory while a handler still uses it.
		limiter = _limiter;
	}
	return new ManagerStateRequestHandler(_keepAliveMilliseconds, limiter);
}

} } } // namespace Vornex::Tindral::Model
