/*
 * Keeps one transcoding state per topology for a session and builds each only when it is wanted. A
 * playlist name selects the entry, and the first demand makes its state through the factory under
 * the session mutex; later demands get the same object. beginUse and endUse bracket a request, and
 * stopIfIdle takes the states out once no user is left and enough time has passed. A demand after
 * that builds new ones. Error queries walk a copied list, so a slow state does not hold up the
 * mutex.
 */
#include "Vornex/Tindral/Transcoding/TranscodingSession.h"

#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Transcoding/GstLiveTranscoder.h"
#include "Vornex/Tindral/Transcoding/IFrameTranscodingState.h"
#include "Vornex/Tindral/Transcoding/RegularTranscodingState.h"
#include "Vornex/Tindral/Transcoding/SessionOptions.h"
#include "Vornex/Tindral/Transcoding/SimpleTranscodingState.h"

#include <Poco/Exception.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

const int PAST_SEGMENTS_TO_KEEP = 15;
const int SEGMENTS_AHEAD = 5;

} // namespace

// The idle time runs from construction, because _lastRequest starts from created; that member must
// therefore be declared before _lastRequest. An empty factory falls back to createState.
TranscodingSession::TranscodingSession(const Logging::Tag& tag, const String& sessionId,
	const TranscodingService::InitRequest& request, const TopologyList& topologies, const MediaInfo::Ptr& mediaInfo,
	bool encrypted, const StateFactory& factory):
	tag(tag),
	request(request),
	mediaInfo(mediaInfo),
	sessionId(sessionId),
	closingEnabled(true),
	encryptionState(encrypted ? new EncryptionState : nullptr),
	created(std::chrono::steady_clock::now()),
	_sleepPrevented(false),
	_users(0),
	_lastRequest(created.time_since_epoch().count()),
	_factory(factory ? factory : StateFactory(&TranscodingSession::createState))
{
	// Entries start with a null state, which getStateForEntry reads as "not built yet".
	for (const AutoPtr<LiveTopology>& topology : topologies)
		_stateEntries.push_back(StateEntry{topology, AutoPtr<TranscodingState>()});
}

TranscodingSession::~TranscodingSession()
{
	for (StateEntry& entry : _stateEntries)
	{
		if (entry.state)
			entry.state->shutDown();
	}
	// Balances the single increase made by preventSleep; the flag keeps a session that never asked
	// from lowering the count.
	if (_sleepPrevented)
		Core::SleepPreventer::instance()->decreaseUsageCounter();
}

TranscodingSession::TopologyList TranscodingSession::getTopologies() const
{
	TopologyList result;
	for (const StateEntry& entry : _stateEntries)
		result.push_back(entry.topology);
	return result;
}

AutoPtr<LiveTopology> TranscodingSession::getTopologyForPlaylist(const String& name) const
{
	// The entries and their topologies never change after construction.
	for (const StateEntry& entry : _stateEntries)
	{
		// The first entry that knows the name wins, here and in getStateForPlaylist, so both
		// settle on the same topology.
		if (entry.topology && entry.topology->findPlaylist(name))
			return entry.topology;
	}
	return AutoPtr<LiveTopology>();
}

// Searches without the lock, since the topologies stay fixed; the lock is taken in
// getStateForEntry, where the state itself is read or made. An unknown name gives a null pointer
// and builds nothing.
AutoPtr<TranscodingState> TranscodingSession::getStateForPlaylist(String name)
{
	for (StateEntry& entry : _stateEntries)
	{
		if (entry.topology && entry.topology->findPlaylist(name))
			return getStateForEntry(entry);
	}
	return AutoPtr<TranscodingState>();
}

AutoPtr<TranscodingState> TranscodingSession::getStateForEntry(StateEntry& entry)
{
	// The check and the creation share one lock, so two simultaneous demands for an entry cannot
	// build two transcoders.
	Poco::ScopedLock<Poco::Mutex> lock(mutex);
	if (entry.state)
		return entry.state;
	const TranscodingOptions options = optionsFor(request, mediaInfo);
	// The log tag depends on whether I-frame playlists are present, not on the topology's type.
	const Logging::Tag stateTag = entry.topology->iframePlaylistDescriptions.empty() ? tag :
		Logging::Tag("iframe", tag.value());
	// A failure leaves the entry empty: the next demand tries again.
	entry.state = _factory(stateTag, request, entry.topology, options);
	return entry.state;
}

TranscodingOptions TranscodingSession::optionsFor(const TranscodingService::InitRequest& request,
	const MediaInfo::Ptr& mediaInfo)
{
	if (mediaInfo)
		return SessionOptions::fromRequest(request, *mediaInfo);
	// fromRequest gets a dereferenced object, so absent media info is replaced by an empty one
	// rather than a null pointer.
	const MediaInfo::Ptr empty(new MediaInfo);
	return SessionOptions::fromRequest(request, *empty);
}

AutoPtr<TranscodingState> TranscodingSession::createState(const Logging::Tag& tag,
	const TranscodingService::InitRequest& request, const AutoPtr<LiveTopology>& topology,
	const TranscodingOptions& options)
{
	// Rejected before the transcoder is built, and this is also why the default branch below can
	// only mean SIMPLE.
	if (topology->type != LiveTopology::REGULAR && topology->type != LiveTopology::IFRAME &&
		topology->type != LiveTopology::SIMPLE)
		throw Poco::IllegalStateException("Invalid topology type");
	AutoPtr<GstLiveTranscoder> transcoder(new GstLiveTranscoder(tag, request.clientId, topology, request.path, options));
	switch (topology->type)
	{
	case LiveTopology::REGULAR:
		return new RegularTranscodingState(tag, transcoder, topology, PAST_SEGMENTS_TO_KEEP, SEGMENTS_AHEAD);
	case LiveTopology::IFRAME:
	{
		// Key frames only, without hardware decoders.
		transcoder->iFrameMode = true;
		// Only the first I-frame playlist counts; with none the name stays empty.
		String playlist;
		if (!topology->iframePlaylistDescriptions.empty())
			playlist = topology->iframePlaylistDescriptions[0]->playlist->playlistName();
		return new IFrameTranscodingState(tag, transcoder, topology->segmentDuration, playlist);
	}
	default:
		return new SimpleTranscodingState(tag, transcoder, topology);
	}
}

void TranscodingSession::preventSleep()
{
	Poco::ScopedLock<Poco::Mutex> lock(mutex);
	// Repeated calls count once per session, so the destructor has exactly one increase to undo.
	if (_sleepPrevented)
		return;
	Core::SleepPreventer::instance()->increaseUsageCounter();
	_sleepPrevented = true;
}

void TranscodingSession::touch()
{
	_lastRequest = std::chrono::steady_clock::now().time_since_epoch().count();
}

// Needs one matching endUse: while _users is above zero, stopIfIdle refuses however old the last
// request is.
void TranscodingSession::beginUse()
{
	touch();
	Poco::ScopedLock<Poco::Mutex> lock(mutex);
	++_users;
}

void TranscodingSession::endUse()
{
	// Touching again makes the idle time run from the end of a long request. It comes before the
	// decrement, or stopIfIdle could see no users together with the time of the request's start.
	touch();
	Poco::ScopedLock<Poco::Mutex> lock(mutex);
	--_users;
}

// With an idleTime of 60 s and a last request 45 s ago this returns false; at exactly 60 s it goes
// ahead, as the comparison is strict. It also returns false when the session was idle but had no
// states to stop.
bool TranscodingSession::stopIfIdle(std::chrono::steady_clock::duration idleTime)
{
	// Holds the references past the locked block, so that shutDown runs without the mutex and
	// other requests need not wait for it.
	Vornex::Foundation::Vector<AutoPtr<TranscodingState> > stopped;
	{
		// Under the lock that makes states: a request that comes now
		// either finds them still here and counts as recent, or makes new
		// ones once we are done.
		Poco::ScopedLock<Poco::Mutex> lock(mutex);
		const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(_lastRequest.load())};
		if (_users > 0 || std::chrono::steady_clock::now() - last < idleTime)
			return false;
		for (StateEntry& entry : _stateEntries)
		{
			if (!entry.state)
				continue;
			stopped.push_back(entry.state);
			// The emptied entry is what lets the next demand build a new state instead of getting
			// one that is shutting down.
			entry.state = AutoPtr<TranscodingState>();
		}
	}
	for (const AutoPtr<TranscodingState>& state : stopped)
		state->shutDown();
	// The states go on the default executor, their transcoders after them.
	return !stopped.empty();
}

Vornex::Foundation::Vector<AutoPtr<TranscodingState> > TranscodingSession::states() const
{
	// A copy under the lock, asked outside it: a state's answer may wait
	// for its pipeline.
	Poco::ScopedLock<Poco::Mutex> lock(mutex);
	Vornex::Foundation::Vector<AutoPtr<TranscodingState> > result;
	for (const StateEntry& entry : _stateEntries)
	{
		if (entry.state)
			result.push_back(entry.state);
	}
	return result;
}

// States taken out by stopIfIdle are no longer asked, so a stopped session reports no error and an
// empty message.
bool TranscodingSession::error() const
{
	for (const AutoPtr<TranscodingState>& state : states())
	{
		if (state->error())
			return true;
	}
	return false;
}

String TranscodingSession::errorMessage() const
{
	for (const AutoPtr<TranscodingState>& state : states())
	{
		const String message = state->errorMessage();
		// States are asked in topology order and the first message that is not empty is returned;
		// later ones are not merged in.
		if (!message.empty())
			return message;
	}
	return String();
}

} } } // namespace Vornex::Tindral::Transcoding
