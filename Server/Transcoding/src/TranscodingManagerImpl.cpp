/*
 * Creates, finds and ends live transcoding sessions, which clients address by a playback id.
 * initLiveTranscoding() checks a request, builds its topologies, makes room and registers the
 * session; later calls look it up with getSession() and work on their own reference. _mutex guards
 * the session map; a session's mutex may be taken while it is held, not the other way round.
 * Sessions taken out of the map are released after unlocking, since ending one can block on its
 * pipeline. A watch thread stops the transcoders of idle sessions but leaves the sessions
 * registered.
 */
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Platform/Memory.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <list>
#include <thread>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::FileInfoProvider;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

// The one instance behind both instance() functions below.
Vornex::Foundation::SingletonHolder<TranscodingManagerImpl> holder;

const char* const COULD_NOT_LOAD = "Couldn't load file metadata";
const char* const REFRESH_FOLDER = "Please try to refresh the folder.";
const char* const ZERO_DURATION = "File has zero duration";
const char* const AUDIO_BEFORE_START = "The audio offset moves the whole sound track before the start";
const char* const NOTHING_TO_PLAY = "Nothing to play: the file has no stream that the requested streams and profiles can make";

// Symlinks followed and aliases resolved, as the library opens files.
const int FILE_INFO_OPTIONS = FileInfoProvider::OPTION_FOLLOW_LINKS | FileInfoProvider::OPTION_RESOLVE_ALIASES;

// A frame of 25 per second where the file names no rate of its own.
const double DEFAULT_FRAME_DURATION = 0.04;

String maskedInText(const String& text, const String& playbackId)
{
	std::string result = text;
	const std::string masked = TranscodingManagerImpl::logId(playbackId);
	// The search goes on behind the inserted text, so the mask is not searched again. An empty id
	// would match everywhere and keep the loop running, hence the check.
	for (std::size_t at = result.find(playbackId); at != std::string::npos && !playbackId.empty();
		at = result.find(playbackId, at + masked.size()))
		result.replace(at, playbackId.size(), masked);
	return result;
}

// The list without repeats, first occurrences kept in order.
TranscodingService::InitRequest::StringList distinct(const TranscodingService::InitRequest::StringList& list)
{
	TranscodingService::InitRequest::StringList result;
	Set<String> seen;
	for (const String& name : list)
	{
		// insert() reports whether the name was new: a, b, a becomes a, b.
		if (seen->insert(name).second)
			result.push_back(name);
	}
	return result;
}

// Seconds per frame: a rate of 30000/1001 gives about 0.0334.
double frameDuration(const MediaInfo& mediaInfo)
{
	const MediaInfo::Stream::Ptr video = mediaInfo.videoStream();
	if (!video)
		return DEFAULT_FRAME_DURATION;
	const Model::Value& rate = video->property(MediaInfo::PROP_FRAMERATE, Model::Value::emptyValue());
	// Positive parts also rule out a division by zero.
	if (rate.type() != Model::Value::TYPE_FRACTION || rate.fractionValue().numerator <= 0 ||
		rate.fractionValue().denominator <= 0)
		return DEFAULT_FRAME_DURATION;
	const double duration = static_cast<double>(rate.fractionValue().denominator) / rate.fractionValue().numerator;
	// Rates below 1 or above 1000 frames per second are not believed.
	return duration >= 0.001 && duration <= 1.0 ? duration : DEFAULT_FRAME_DURATION;
}

// A quarter of the idle time, kept between 250 ms and 15 s: an idle time of 20 s is checked at
// intervals of 5 s, one of 2 minutes at 15 s.
std::chrono::milliseconds watchPeriod(std::chrono::milliseconds idleTime)
{
	return std::max(std::chrono::milliseconds(250), std::min(std::chrono::milliseconds(15000), idleTime / 4));
}

} // namespace

const char* const TranscodingManagerImpl::LOGGING_TAG = "live";

TranscodingManager* TranscodingManager::instance()
{
	return holder.get();
}

// Does nothing by default; TranscodingManagerImpl marks the session as in use.
void TranscodingManager::beginRequest(const String&)
{
}

void TranscodingManager::endRequest(const String&)
{
}

TranscodingService* TranscodingService::instance()
{
	return TranscodingManager::instance();
}

// limits() calls this anew whenever no fixed limits are set, so changed settings apply to the next
// request.
TranscodingManagerImpl::Limits TranscodingManagerImpl::Limits::fromSettings()
{
	Core::InfoUtil* settings = Core::InfoUtil::instance();
	Limits limits;
	limits.maxSessionsPerAccount = settings->getMaxLiveSessionsPerAccount();
	limits.maxSessions = settings->getMaxLiveSessions();
	limits.maxProfilesPerList = settings->getMaxProfilesPerList();
	limits.maxPlaylistSegments = settings->getMaxPlaylistSegments();
	limits.idleTime = std::chrono::seconds(settings->getLiveSessionIdleTimeout());
	return limits;
}

TranscodingManagerImpl::TranscodingManagerImpl():
	_sessionCounter(0),
	_fixedLimits(false),
	_limits(),
	_watchStopping(false),
	_limitsChanged(false)
{
}

// The factory is handed to the sessions that initLiveTranscoding() creates.
TranscodingManagerImpl::TranscodingManagerImpl(const TranscodingSession::StateFactory& factory):
	_sessionCounter(0),
	_stateFactory(factory),
	_fixedLimits(false),
	_limits(),
	_watchStopping(false),
	_limitsChanged(false)
{
}

TranscodingManagerImpl::~TranscodingManagerImpl()
{
	{
		// Set under the watch mutex, so the change cannot slip in between the thread's check and
		// its wait, where the wake-up would be lost.
		std::lock_guard<std::mutex> lock(_watchMutex);
		_watchStopping = true;
	}
	_watchWake.notify_all();
	// A thread that is still joinable when destroyed would end the process, and the watch uses
	// this object until it returns.
	if (_watch.joinable())
		_watch.join();
}

Logging::Tag TranscodingManagerImpl::vxf_getLoggingTag() const
{
	return Logging::Tag(LOGGING_TAG, 0);
}

String TranscodingManagerImpl::logId(const String& playbackId)
{
	// "session12-" and four characters of the random part: enough to
	// follow a session through the log, far from enough to reach it.
	const std::string& id = playbackId;
	// "session12-ab34cd" is logged as "session12-ab34...". An id without a dash shows its first
	// four characters, or none if it has no more than four.
	const std::size_t dash = id.find('-');
	if (dash == std::string::npos)
		return id.size() > 4 ? id.substr(0, 4) + "..." : String("...");
	return id.substr(0, std::min(id.size(), dash + 5)) + "...";
}

// From here on these limits replace the settings.
void TranscodingManagerImpl::setLimits(const Limits& limits)
{
	{
		std::lock_guard<std::mutex> lock(_limitsMutex);
		_limits = limits;
		_fixedLimits = true;
	}
	// A shorter idle time takes effect at once.
	{
		// A block of its own, so that the two mutexes are not held together.
		std::lock_guard<std::mutex> lock(_watchMutex);
		_limitsChanged = true;
	}
	_watchWake.notify_all();
}

TranscodingManagerImpl::Limits TranscodingManagerImpl::limits() const
{
	{
		std::lock_guard<std::mutex> lock(_limitsMutex);
		if (_fixedLimits)
			return _limits;
	}
	// The settings are read without the lock.
	return Limits::fromSettings();
}

TranscodingService::Response TranscodingManagerImpl::initLiveTranscoding(const InitRequest& request,
	const MediaInfo::Ptr& mediaInfo)
{
	InitLiveTranscoding init(vxf_getLoggingTag());
	return init.initLiveTranscoding(*this, request, mediaInfo);
}

AutoPtr<TranscodingSession> TranscodingManagerImpl::getSession(const String& playbackId)
{
	// The local reference keeps the session alive even if another thread removes it from the map
	// after the lock is released.
	AutoPtr<TranscodingSession> session;
	{
		Poco::ScopedLock<Poco::Mutex> lock(_mutex);
		SessionMap::const_iterator it = _sessions->find(playbackId);
		if (it != _sessions->end())
			session = it->second;
	}
	// Every call that names a session is a request of it.
	if (session)
		session->touch();
	return session;
}

// Closes the earlier sessions of this client and user, except those listed in keepIds and those
// that keepSessionOpen() protects.
void TranscodingManagerImpl::removeByClientId(const String& clientId, const InitRequest::StringList& keepIds,
	const String& userId)
{
	Set<String> keep;
	for (const String& id : keepIds)
		keep->insert(id);
	SessionList removed;
	{
		Poco::ScopedLock<Poco::Mutex> lock(_mutex);
		for (SessionMap::iterator it = _sessions->begin(); it != _sessions->end();)
		{
			TranscodingSession& session = *it->second;
			// Stays false for a session that does not match, so a single test below skips both
			// these and the protected ones.
			bool closingEnabled = false;
			if (session.request.clientId == clientId && session.request.userId == userId &&
				!keep.contains(session.sessionId))
			{
				Poco::ScopedLock<Poco::Mutex> sessionLock(session.mutex);
				closingEnabled = session.closingEnabled;
			}
			if (!closingEnabled)
			{
				++it;
				continue;
			}
			VXF_LOG_DEBUG("Previous session for client '%s' already existed - closing.", clientId.c_str());
			// The reference is saved before the erase, which would otherwise destroy the session
			// under the lock. The key is used before the erase too, as it goes with the entry.
			removed.push_back(it->second);
			_liveSessions.removeSession(it->first);
			it = _sessions->erase(it);
		}
	}
	// Destroyed here, outside the lock, when these were the last references.
	removed.clear();
}

// The caller holds _mutex and releases the sessions in closed after unlocking. Returns an empty
// string when there is room, otherwise the reason for refusing.
String TranscodingManagerImpl::makeRoom(const String& userId, const Limits& limits, SessionList& closed)
{
	// Counts again after each closing. With an account limit of 3 and three closable sessions, the
	// first round closes the oldest, and the second finds two and returns.
	for (;;)
	{
		int total = 0;
		int account = 0;
		SessionMap::iterator oldest = _sessions->end();
		for (SessionMap::iterator it = _sessions->begin(); it != _sessions->end(); ++it)
		{
			++total;
			TranscodingSession& session = *it->second;
			if (session.request.userId != userId)
				continue;
			++account;
			Poco::ScopedLock<Poco::Mutex> sessionLock(session.mutex);
			// Protected sessions count towards the limits but are not candidates for closing.
			if (session.closingEnabled && (oldest == _sessions->end() || session.created < oldest->second->created))
				oldest = it;
		}
		// The new session is not in the map yet, so reaching the limit already means full.
		const bool accountFull = account >= limits.maxSessionsPerAccount;
		const bool serverFull = total >= limits.maxSessions;
		if (!accountFull && !serverFull)
			return String();
		// Only the account's own sessions give way: no account can end
		// another's playback.
		if (oldest == _sessions->end())
		{
			return accountFull ? "Too many live sessions are open for this account (at most " +
				std::to_string(limits.maxSessionsPerAccount) + "). Close one and try again."
				: "The server has too many live sessions open (at most " + std::to_string(limits.maxSessions) +
				"). Try again later.";
		}
		VXF_LOG_INFO("Closing transcoding session %s to make room for its account's new one",
			logId(oldest->first).c_str());
		closed.push_back(oldest->second);
		_liveSessions.removeSession(oldest->first);
		_sessions->erase(oldest);
	}
}

// Returns the session's error message, or an empty string for an unknown session. A protected
// session stays open, but its message is returned all the same.
String TranscodingManagerImpl::closeLiveTranscoding(const String& playbackId, const String& userId)
{
	AutoPtr<TranscodingSession> session;
	{
		Poco::ScopedLock<Poco::Mutex> lock(_mutex);
		SessionMap::iterator it = _sessions->find(playbackId);
		// Another account's session reads as unknown.
		if (it == _sessions->end() || it->second->request.userId != userId)
			return String();
		session = it->second;
		bool closingEnabled;
		{
			Poco::ScopedLock<Poco::Mutex> sessionLock(session->mutex);
			closingEnabled = session->closingEnabled;
		}
		if (closingEnabled)
		{
			VXF_LOG_INFO("Closing transcoding session %s", logId(playbackId).c_str());
			_sessions->erase(it);
			// Uses the parameter, since the iterator is no longer valid after the erase.
			_liveSessions.removeSession(playbackId);
		}
		else
		{
			VXF_LOG_INFO("Session %s had disabled closing", logId(playbackId).c_str());
		}
	}
	// Asked without the registry's lock: a state answers under its
	// pipeline's lock, which a stuck pipeline may hold, and no other call
	// may wait for that.
	const String message = session->errorMessage();
	// A closed session whose last reference this was goes here, unlocked.
	session = AutoPtr<TranscodingSession>();
	return message;
}

// Requests the segment at the given time, and the one before it, from the playlists of the
// session's first topology.
void TranscodingManagerImpl::prepareSegment(const String& playbackId, double time, const String& userId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (!session || session->request.userId != userId)
		return;
	const TopologyList topologies = session->getTopologies();
	if (topologies.empty() || !topologies[0] || topologies[0]->mainPlaylistDescriptions.empty())
		return;
	const String name = topologies[0]->mainPlaylistDescriptions[0]->playlist->playlistName();
	session->beginUse();
	// Ends the use on every way out, including the exception below.
	struct Use
	{
		TranscodingSession& session;
		~Use() { session.endUse(); }
	} use{*session};
	AutoPtr<TranscodingState> state = session->getStateForPlaylist(name);
	if (!state)
		return;
	AutoPtr<LiveTopology> topology = session->getTopologyForPlaylist(name);
	if (!topology)
		return;
	// A set, so a playlist that appears in several places is requested once per index.
	Set<String> names;
	for (const AutoPtr<LiveTopology::MainPlaylistDescription>& description : topology->mainPlaylistDescriptions)
		names->insert(description->playlist->playlistName());
	for (const AutoPtr<LiveTopology::Group>& group : topology->groups)
	{
		for (const AutoPtr<LiveTopology::Playlist>& playlist : group->playlists)
			names->insert(playlist->playlistName());
	}
	// A time that is no number or before the start prepares the start;
	// one past the end, the last segment.
	const int count = PlaylistUtil::segmentCount(*topology);
	if (count <= 0)
		return;
	// With segments of 10 s, a time of 37 falls into slot 3, and segments 2 and 3 are prepared. If
	// just three segments are listed, the slot is capped at 2 and these are 1 and 2.
	const double slot = topology->segmentDuration > 0 ? std::floor(time / topology->segmentDuration) : 0.0;
	// Capped while still a double, because casting a value too large for an int is undefined. NaN
	// and infinity both lead to 0.
	const int k = std::isfinite(slot) && slot > 0 ? static_cast<int>(std::min(slot, count - 1.0)) : 0;
	std::vector<int> indices;
	if (k >= 1)
		indices.push_back(k - 1);
	indices.push_back(k);
	for (int index : indices)
	{
		for (const String& playlist : *names)
		{
			Segment::Ptr segment = state->getSegment(playlist, index, true);
			if (!segment)
				throw Poco::NullPointerException("No segment to prepare");
			segment->getData(true);
		}
	}
}

// An unknown id is not treated as an error; the lookups below also answer it with an empty or
// default value.
bool TranscodingManagerImpl::hasError(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	return session ? session->error() : false;
}

AutoPtr<EncryptionState> TranscodingManagerImpl::getEncryptionState(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	return session ? session->encryptionState : AutoPtr<EncryptionState>();
}

TranscodingManager::TopologyList TranscodingManagerImpl::getTopologies(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	return session ? session->getTopologies() : TopologyList();
}

AutoPtr<LiveTopology> TranscodingManagerImpl::getTopology(const String& playbackId, const String& playlistName)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	return session ? session->getTopologyForPlaylist(playlistName) : AutoPtr<LiveTopology>();
}

// Null stands for an unknown session, an index that the playlist does not list, or a playlist
// without a state.
Segment::Ptr TranscodingManagerImpl::getSegment(const String& playbackId, const String& playlistName, int index)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (!session)
		return Segment::Ptr();
	Segment::Ptr result;
	// Only what the playlists list: an index past the end would make the
	// pipeline seek beyond the file and the request wait for nothing.
	AutoPtr<LiveTopology> topology = session->getTopologyForPlaylist(playlistName);
	if (topology && PlaylistUtil::listsSegment(*topology, index))
	{
		AutoPtr<TranscodingState> state = session->getStateForPlaylist(playlistName);
		if (state)
			result = state->getSegment(playlistName, index, false);
	}
	// Applies to a known session even when no segment was found.
	_liveSessions.setActive(playbackId, true);
	return result;
}

// An unknown session gives 10. An unknown playlist gives the length of the first topology, which
// is the regular one because initLiveTranscoding() adds it first.
int TranscodingManagerImpl::getSegmentLength(const String& playbackId, const String& playlistName)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (!session)
		return 10;
	AutoPtr<LiveTopology> topology = session->getTopologyForPlaylist(playlistName);
	// No such playlist: the regular length.
	if (!topology)
		topology = session->getTopologies().empty() ? AutoPtr<LiveTopology>() : session->getTopologies()[0];
	return topology ? static_cast<int>(topology->segmentDuration) : 10;
}

MediaInfo::Ptr TranscodingManagerImpl::getMediaInfo(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	return session ? session->mediaInfo : MediaInfo::Ptr();
}

double TranscodingManagerImpl::getClientVersion(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	return session ? session->request.clientVersion : 0.0;
}

// Protects the session from removeByClientId(), makeRoom() and closeLiveTranscoding();
// closeAllSessions() still ends it. Nothing here turns closing on again.
bool TranscodingManagerImpl::keepSessionOpen(String playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (!session)
		return false;
	Poco::ScopedLock<Poco::Mutex> lock(session->mutex);
	session->closingEnabled = false;
	return true;
}

void TranscodingManagerImpl::preventSleep(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (session)
		session->preventSleep();
}

void TranscodingManagerImpl::beginRequest(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (session)
		session->beginUse();
}

// Does nothing if the session was closed since beginRequest().
void TranscodingManagerImpl::endRequest(const String& playbackId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (session)
		session->endUse();
}

// Takes protected sessions as well, as closingEnabled is not looked at.
void TranscodingManagerImpl::closeAllSessions()
{
	SessionList closed;
	{
		Poco::ScopedLock<Poco::Mutex> lock(_mutex);
		for (SessionMap::const_iterator it = _sessions->begin(); it != _sessions->end(); ++it)
		{
			_liveSessions.removeSession(it->first);
			closed.push_back(it->second);
		}
		_sessions->clear();
	}
	// Shut down here, outside the lock, when these were the last references:
	// a stuck pipeline holds up this call alone.
	closed.clear();
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::size_t TranscodingManagerImpl::stopIdleSessions()
{
	const std::chrono::milliseconds idleTime = limits().idleTime;
	// Zero or less turns idle stopping off.
	if (idleTime <= std::chrono::milliseconds::zero())
		return 0;
	// Copied, so that stopping a pipeline does not hold up the registry. The map is read directly
	// because getSession() would touch the sessions and they would not become idle.
	SessionList sessions;
	{
		Poco::ScopedLock<Poco::Mutex> lock(_mutex);
		for (SessionMap::const_iterator it = _sessions->begin(); it != _sessions->end(); ++it)
			sessions.push_back(it->second);
	}
	std::size_t stopped = 0;
	for (const AutoPtr<TranscodingSession>& session : sessions)
	{
		if (session->stopIfIdle(idleTime))
		{
			VXF_LOG_INFO("Session %s is idle: its transcoders stop until its next request",
				logId(session->sessionId).c_str());
			++stopped;
		}
	}
	return stopped;
}

// Called after each new session. The joinable() check keeps it to one thread, and none is started
// once the destructor has begun.
void TranscodingManagerImpl::startIdleWatch()
{
	std::lock_guard<std::mutex> lock(_watchMutex);
	if (!_watch.joinable() && !_watchStopping)
		_watch = std::thread(&TranscodingManagerImpl::watchIdleSessions, this);
}

void TranscodingManagerImpl::watchIdleSessions()
{
	std::unique_lock<std::mutex> lock(_watchMutex);
	bool stoppedBefore = false;
	while (!_watchStopping)
	{
		// Remains in force when idle stopping is off or the check below throws.
		std::chrono::milliseconds period(15000);
		// Cleared before the limits are read: if setLimits() runs during the pass, the flag is set
		// again and the wait below returns at once.
		_limitsChanged = false;
		// Released during the pass, so that setLimits() and the destructor do not wait for
		// pipelines to stop.
		lock.unlock();
		try
		{
			// The pipelines stopped last time are gone by now (their states
			// and transcoders go on the default executor): hand the memory
			// their streaming threads' arenas kept back to the system.
			if (stoppedBefore)
				Vornex::Platform::Memory::releaseFreeMemory();
			const std::chrono::milliseconds idleTime = limits().idleTime;
			if (idleTime > std::chrono::milliseconds::zero())
				period = watchPeriod(idleTime);
			stoppedBefore = stopIdleSessions() > 0;
		}
		catch (Poco::Exception& e)
		{
			// The settings are gone at process exit.
			VXF_LOG_DEBUG("Idle sessions not checked: %s", e.displayText().c_str());
		}
		lock.lock();
		// Wakes after the period, on stopping or on new limits, and holds the lock again when the
		// loop tests its condition.
		_watchWake.wait_for(lock, period, [this]() { return _watchStopping || _limitsChanged; });
	}
}

// Takes a request through its checks from cheap to costly and returns a Response with either an
// error or a playback id. mediaInfo may be null and is then loaded through the service.
TranscodingService::Response TranscodingManagerImpl::InitLiveTranscoding::initLiveTranscoding(
	TranscodingManagerImpl& registry, const InitRequest& original, MediaInfo::Ptr mediaInfo)
{
	VXF_LOG_INFO("Initializing live transcoding for '%s'", original.path.c_str());
	Response response;
	// Read once, so the whole request is judged by the same limits.
	const Limits limits = registry.limits();

	// Repeats ask for nothing more; beyond the bound a list is refused
	// before anything is read or built.
	InitRequest request(original);
	request.videoProfiles = distinct(original.videoProfiles);
	request.mainAudioProfiles = distinct(original.mainAudioProfiles);
	request.alternativeAudioProfiles = distinct(original.alternativeAudioProfiles);
	for (const auto& list : {std::make_pair("videoProfiles", &request.videoProfiles),
		std::make_pair("mainAudioProfiles", &request.mainAudioProfiles),
		std::make_pair("alternativeAudioProfiles", &request.alternativeAudioProfiles)})
	{
		// Counted after repeats are dropped: twenty entries with two different names count as two.
		if (static_cast<int>(list.second->size()) > limits.maxProfilesPerList)
		{
			response.error = String("Too many profiles in \"") + list.first + "\" (at most " +
				std::to_string(limits.maxProfilesPerList) + ")";
			VXF_LOG_ERROR("Error creating transcoding session: %s", response.error.c_str());
			return response;
		}
	}

	const FileInfo fileInfo = FileInfoProvider::instance().fileInfoForPath(request.path, FILE_INFO_OPTIONS);
	MediaInfoService* service = MediaInfoService::instance();
	if (!mediaInfo && service)
		mediaInfo = service->getMediaInfoForPlayback(fileInfo, false);
	if (!mediaInfo)
	{
		response.error = COULD_NOT_LOAD;
		return response;
	}
	if (!mediaInfo->errors->empty() || mediaInfo->duration() == 0.0)
	{
		// A stored record with errors or without duration: analyse afresh.
		MediaInfo::Ptr fresh = service ? service->getMediaInfoForPlayback(fileInfo, true) : MediaInfo::Ptr();
		if (!fresh)
		{
			response.error = COULD_NOT_LOAD;
			return response;
		}
		// The new analysis is good, so it was the stored record that failed; the user is asked to
		// refresh instead of playing from the new data.
		if (fresh->errors->empty() && fresh->duration() != 0.0)
		{
			response.error = REFRESH_FOLDER;
			return response;
		}
		// Both analyses are bad; the checks below report the newer one's error.
		mediaInfo = fresh;
	}

	Set<String> streamNames;
	streamNames->insert(request.videoStreamName);
	streamNames->insert(request.audioStreamName);
	String error = mediaInfo->errorMessage(streamNames);
	const double adjustedDuration = mediaInfo->adjustedDuration();
	// Written as a negation so that a duration that is NaN is refused too.
	if (!error.empty() || !(adjustedDuration > 0.0))
	{
		// Also a start at or after the end: nothing could be played.
		if (error.empty())
			error = ZERO_DURATION;
		VXF_LOG_ERROR("Error creating transcoding session: %s", error.c_str());
		response.error = error;
		return response;
	}

	// An offset of -60 against a duration of 50 is refused, while -30 still leaves sound to play.
	if (request.audioOffset < 0 && -request.audioOffset >= adjustedDuration)
	{
		// Every sound would be cut off before the start: no audio to play.
		VXF_LOG_ERROR("Error creating transcoding session: %s", AUDIO_BEFORE_START);
		response.error = AUDIO_BEFORE_START;
		return response;
	}

	// Built before anything is closed: a request that can play nothing is
	// refused and leaves the client's sessions as they are.
	TopologyList topologies;
	// Has to come first in the list: prepareSegment() and getSegmentLength() take the first
	// topology as the regular one.
	AutoPtr<LiveTopology> regular = createRegularTopology(request, mediaInfo);
	topologies.push_back(regular);
	topologies.push_back(createIFrameTopology(request, mediaInfo));
	AutoPtr<LiveTopology> simple = createSimpleTopology(request, mediaInfo, false);
	// The simple variants can be null and are then left out, along with their URL patterns further
	// down.
	if (simple)
		topologies.push_back(simple);
	AutoPtr<LiveTopology> simpleAc3 = createSimpleTopology(request, mediaInfo, true);
	if (simpleAc3)
		topologies.push_back(simpleAc3);
	if (regular->mainPlaylistDescriptions.empty())
	{
		VXF_LOG_ERROR("Error creating transcoding session: %s", NOTHING_TO_PLAY);
		response.error = NOTHING_TO_PLAY;
		return response;
	}
	// The playlists list no piece shorter than a frame, and no more than
	// the bound allows.
	const double frame = frameDuration(*mediaInfo);
	// Done before the session is created, because getSegment() later checks its indices against
	// these same topologies.
	for (const AutoPtr<LiveTopology>& topology : topologies)
		topology->totalDuration = PlaylistUtil::listedDuration(topology->totalDuration, topology->segmentDuration, frame,
			limits.maxPlaylistSegments);
	response.segmentLength = regular->segmentDuration;

	// Runs before makeRoom(), so that the client's replaced sessions no longer count towards the
	// limits.
	registry.removeByClientId(request.clientId, request.keepPlaybackIds, request.userId);

	String playbackId;
	{
		Poco::ScopedLock<Poco::Mutex> lock(registry._mutex);
		const int counter = registry._sessionCounter++;
		// Random: the id is the only key to the session's playlists.
		playbackId = "session" + std::to_string(counter) + "-" +
			Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
	}

	SessionList closed;
	{
		// Making room and adding the session share one lock; otherwise two requests could both
		// take the last free place.
		Poco::ScopedLock<Poco::Mutex> lock(registry._mutex);
		const String refusal = registry.makeRoom(request.userId, limits, closed);
		if (!refusal.empty())
		{
			VXF_LOG_ERROR("Error creating transcoding session: %s", refusal.c_str());
			// Clears the segment length set above, so a refusal carries nothing but its error.
			response = Response();
			response.error = refusal;
		}
		else
		{
			AutoPtr<TranscodingSession> session(new TranscodingSession(_tag, playbackId, request, topologies,
				mediaInfo, request.encrypted, registry._stateFactory));
			(*registry._sessions)[playbackId] = session;
			PlaylistUtil playlists(playbackId, topologies, session->encryptionState);
			response.playbackURL = playlists.masterPlaylistPath();
			if (simple)
				playlists.getURLPatternsForSimplePlayback(*simple, response.simpleMediaURLPattern,
					response.simpleSubtitleURLPattern);
			if (simpleAc3)
				playlists.getURLPatternsForSimplePlayback(*simpleAc3, response.simpleAc3MediaURLPattern,
					response.simpleAc3SubtitleURLPattern);
			if (session->encryptionState)
			{
				response.encryptionKey = session->encryptionState->key().base64();
				response.encryptionKeyPath = session->encryptionState->keyPath();
			}
			VXF_LOG_DEBUG("Created transcoding session: %s", maskedInText(response.playbackURL, playbackId).c_str());
			VXF_LOG_LOG("Keep session URL: %s", maskedInText(playlists.keepSessionPath(), playbackId).c_str());
			// Added under the same lock as the map entry, so that both lists change together.
			registry._liveSessions.addSession(playbackId, Network::LiveTranscodingSessions::Session(request.path,
				request.userName, request.deviceName, request.clientAddress, false));
			response.playbackId = playbackId;
		}
	}
	// The sessions that gave way end here, outside the lock.
	closed.clear();
	// A playback id is set just when the session was registered, so a refused request does not
	// start the thread.
	if (!response.playbackId.empty())
		registry.startIdleWatch();
	return response;
}

} } } // namespace Vornex::Tindral::Transcoding
