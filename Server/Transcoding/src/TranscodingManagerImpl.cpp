#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/SingletonHolder.h"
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

Vornex::Foundation::SingletonHolder<TranscodingManagerImpl> holder;

const char* const COULD_NOT_LOAD = "Couldn't load file metadata";
const char* const REFRESH_FOLDER = "Please try to refresh the folder.";
const char* const ZERO_DURATION = "File has zero duration";

// Symlinks followed and aliases resolved, as the library opens files.
const int FILE_INFO_OPTIONS = FileInfoProvider::OPTION_FOLLOW_LINKS | FileInfoProvider::OPTION_RESOLVE_ALIASES;

String maskedInText(const String& text, const String& playbackId)
{
	std::string result = text;
	const std::string masked = TranscodingManagerImpl::logId(playbackId);
	for (std::size_t at = result.find(playbackId); at != std::string::npos && !playbackId.empty();
		at = result.find(playbackId, at + masked.size()))
		result.replace(at, playbackId.size(), masked);
	return result;
}

} // namespace

const char* const TranscodingManagerImpl::LOGGING_TAG = "live";

TranscodingManager* TranscodingManager::instance()
{
	return holder.get();
}

TranscodingService* TranscodingService::instance()
{
	return TranscodingManager::instance();
}

TranscodingManagerImpl::TranscodingManagerImpl(): _sessionCounter(0)
{
}

TranscodingManagerImpl::TranscodingManagerImpl(const TranscodingSession::StateFactory& factory):
	_sessionCounter(0),
	_stateFactory(factory)
{
}

TranscodingManagerImpl::~TranscodingManagerImpl()
{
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
	const std::size_t dash = id.find('-');
	if (dash == std::string::npos)
		return id.size() > 4 ? id.substr(0, 4) + "..." : String("...");
	return id.substr(0, std::min(id.size(), dash + 5)) + "...";
}

TranscodingService::Response TranscodingManagerImpl::initLiveTranscoding(const InitRequest& request,
	const MediaInfo::Ptr& mediaInfo)
{
	InitLiveTranscoding init(vxf_getLoggingTag());
	return init.initLiveTranscoding(*this, request, mediaInfo);
}

AutoPtr<TranscodingSession> TranscodingManagerImpl::getSession(const String& playbackId)
{
	Poco::ScopedLock<Poco::Mutex> lock(_mutex);
	SessionMap::const_iterator it = _sessions->find(playbackId);
	return it == _sessions->end() ? AutoPtr<TranscodingSession>() : it->second;
}

void TranscodingManagerImpl::removeByClientId(const String& clientId, const InitRequest::StringList& keepIds,
	const String& userId)
{
	std::list<AutoPtr<TranscodingSession> > removed;
	for (;;)
	{
		Poco::ScopedLock<Poco::Mutex> lock(_mutex);
		SessionMap::iterator found = _sessions->end();
		for (SessionMap::iterator it = _sessions->begin(); it != _sessions->end(); ++it)
		{
			TranscodingSession& session = *it->second;
			if (session.request.clientId != clientId || session.request.userId != userId)
				continue;
			{
				Poco::ScopedLock<Poco::Mutex> sessionLock(session.mutex);
				if (!session.closingEnabled)
					continue;
			}
			if (std::find(keepIds.begin(), keepIds.end(), session.sessionId) != keepIds.end())
				continue;
			found = it;
			break;
		}
		if (found == _sessions->end())
			break;
		VXF_LOG_DEBUG("Previous session for client '%s' already existed - closing.", clientId.c_str());
		removed.push_back(found->second);
		_liveSessions.removeSession(found->first);
		_sessions->erase(found);
	}
	// Destroyed here, outside the lock, when these were the last references.
	removed.clear();
}

String TranscodingManagerImpl::closeLiveTranscoding(const String& playbackId, const String& userId)
{
	AutoPtr<TranscodingSession> session;
	String message;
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
			_liveSessions.removeSession(playbackId);
		}
		else
		{
			VXF_LOG_INFO("Session %s had disabled closing", logId(playbackId).c_str());
		}
		message = session->errorMessage();
	}
	// A closed session whose last reference this was goes here, unlocked.
	session = AutoPtr<TranscodingSession>();
	return message;
}

void TranscodingManagerImpl::prepareSegment(const String& playbackId, double time, const String& userId)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (!session || session->request.userId != userId)
		return;
	const TopologyList topologies = session->getTopologies();
	if (topologies.empty() || !topologies[0] || topologies[0]->mainPlaylistDescriptions.empty())
		return;
	const String name = topologies[0]->mainPlaylistDescriptions[0]->playlist->playlistName();
	AutoPtr<TranscodingState> state = session->getStateForPlaylist(name);
	if (!state)
		return;
	AutoPtr<LiveTopology> topology = session->getTopologyForPlaylist(name);
	if (!topology)
		return;
	Set<String> names;
	for (const AutoPtr<LiveTopology::MainPlaylistDescription>& description : topology->mainPlaylistDescriptions)
		names->insert(description->playlist->playlistName());
	for (const AutoPtr<LiveTopology::Group>& group : topology->groups)
	{
		for (const AutoPtr<LiveTopology::Playlist>& playlist : group->playlists)
			names->insert(playlist->playlistName());
	}
	// A time that is no number or out of range prepares the start.
	const double slot = topology->segmentDuration > 0 ? std::floor(time / topology->segmentDuration) : 0.0;
	const int k = std::isfinite(slot) && slot > 0 && slot < 1e9 ? static_cast<int>(slot) : 0;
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

Segment::Ptr TranscodingManagerImpl::getSegment(const String& playbackId, const String& playlistName, int index)
{
	AutoPtr<TranscodingSession> session = getSession(playbackId);
	if (!session)
		return Segment::Ptr();
	Segment::Ptr result;
	AutoPtr<TranscodingState> state = session->getStateForPlaylist(playlistName);
	if (state)
		result = state->getSegment(playlistName, index, false);
	_liveSessions.setActive(playbackId, true);
	return result;
}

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

void TranscodingManagerImpl::closeAllSessions()
{
	{
		Poco::ScopedLock<Poco::Mutex> lock(_mutex);
		for (SessionMap::const_iterator it = _sessions->begin(); it != _sessions->end(); ++it)
			_liveSessions.removeSession(it->first);
		_sessions->clear();
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TranscodingService::Response TranscodingManagerImpl::InitLiveTranscoding::initLiveTranscoding(
	TranscodingManagerImpl& registry, const InitRequest& request, MediaInfo::Ptr mediaInfo)
{
	VXF_LOG_INFO("Initializing live transcoding for '%s'", request.path.c_str());
	const FileInfo fileInfo = FileInfoProvider::instance().fileInfoForPath(request.path, FILE_INFO_OPTIONS);
	MediaInfoService* service = MediaInfoService::instance();
	Response response;
	if (!mediaInfo && service)
		mediaInfo = service->getMediaInfo(fileInfo, true, false);
	if (!mediaInfo)
	{
		response.error = COULD_NOT_LOAD;
		return response;
	}
	if (!mediaInfo->errors->empty() || mediaInfo->duration() == 0.0)
	{
		// A stored record with errors or without duration: analyse afresh.
		MediaInfo::Ptr fresh = service ? service->getMediaInfo(fileInfo, true, true) : MediaInfo::Ptr();
		if (!fresh)
		{
			response.error = COULD_NOT_LOAD;
			return response;
		}
		if (fresh->errors->empty() && fresh->duration() != 0.0)
		{
			response.error = REFRESH_FOLDER;
			return response;
		}
		mediaInfo = fresh;
	}

	Set<String> streamNames;
	streamNames->insert(request.videoStreamName);
	streamNames->insert(request.audioStreamName);
	String error = mediaInfo->errorMessage(streamNames);
	const double adjustedDuration = mediaInfo->adjustedDuration();
	if (!error.empty() || !(adjustedDuration > 0.0))
	{
		// Also a start at or after the end: nothing could be played.
		if (error.empty())
			error = ZERO_DURATION;
		VXF_LOG_ERROR("Error creating transcoding session: %s", error.c_str());
		response.error = error;
		return response;
	}

	registry.removeByClientId(request.clientId, request.keepPlaybackIds, request.userId);

	String playbackId;
	{
		Poco::ScopedLock<Poco::Mutex> lock(registry._mutex);
		const int counter = registry._sessionCounter++;
		// Random: the id is the only key to the session's playlists.
		playbackId = "session" + std::to_string(counter) + "-" +
			Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
	}

	TopologyList topologies;
	AutoPtr<LiveTopology> regular = createRegularTopology(request, mediaInfo);
	topologies.push_back(regular);
	topologies.push_back(createIFrameTopology(request, mediaInfo));
	AutoPtr<LiveTopology> simple = createSimpleTopology(request, mediaInfo, false);
	if (simple)
		topologies.push_back(simple);
	AutoPtr<LiveTopology> simpleAc3 = createSimpleTopology(request, mediaInfo, true);
	if (simpleAc3)
		topologies.push_back(simpleAc3);
	response.segmentLength = regular->segmentDuration;

	Poco::ScopedLock<Poco::Mutex> lock(registry._mutex);
	AutoPtr<TranscodingSession> session(new TranscodingSession(_tag, playbackId, request, topologies, mediaInfo,
		request.encrypted, registry._stateFactory));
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
	registry._liveSessions.addSession(playbackId, Network::LiveTranscodingSessions::Session(request.path,
		request.userName, request.deviceName, request.clientAddress, false));
	response.playbackId = playbackId;
	return response;
}

} } } // namespace Vornex::Tindral::Transcoding
