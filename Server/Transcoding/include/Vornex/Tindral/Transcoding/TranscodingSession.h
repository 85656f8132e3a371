#ifndef Vornex_Tindral_Transcoding_TranscodingSession_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingSession_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Tag.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/EncryptionState.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"
#include "Vornex/Tindral/Transcoding/TranscodingService.h"
#include "Vornex/Tindral/Transcoding/TranscodingState.h"

#include <Poco/Mutex.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingSession: public Vornex::Foundation::RefCountedObject
	/// One live playback: the request, the file's media description, the
	/// topologies built for it, the optional AES-128 key material and, per
	/// topology, at most one segment state with its live transcoder, made
	/// on the first segment request for one of the topology's playlists.
	/// A session left without requests stops its states (and so its
	/// pipelines and encoders) but stays valid: the next demand makes them
	/// anew. Destruction shuts the states down.
{
public:
	typedef Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<LiveTopology> > TopologyList;
	typedef std::function<Vornex::Foundation::AutoPtr<TranscodingState>(const Logging::Tag& tag,
		const TranscodingService::InitRequest& request, const Vornex::Foundation::AutoPtr<LiveTopology>& topology,
		const TranscodingOptions& options)> StateFactory;
		/// Makes the state (and its transcoder) of one topology.

	struct StateEntry
	{
		Vornex::Foundation::AutoPtr<LiveTopology> topology;
		Vornex::Foundation::AutoPtr<TranscodingState> state;
	};

	TranscodingSession(const Logging::Tag& tag, const Vornex::Foundation::String& sessionId,
		const TranscodingService::InitRequest& request, const TopologyList& topologies,
		const Model::MediaInfo::Ptr& mediaInfo, bool encrypted, const StateFactory& factory = StateFactory());
		/// With encrypted a fresh key, vector and key path. An empty
		/// factory makes the live transcoders and states of the pipeline
		/// engine (createState).

	TopologyList getTopologies() const;
	Vornex::Foundation::AutoPtr<LiveTopology> getTopologyForPlaylist(const Vornex::Foundation::String& name) const;
		/// The first topology holding the playlist, or empty.
	Vornex::Foundation::AutoPtr<TranscodingState> getStateForPlaylist(Vornex::Foundation::String name);
		/// The state of that topology, made on the first call (and again on
		/// the first after an idle stop); empty when no topology holds the
		/// playlist.
	Vornex::Foundation::AutoPtr<TranscodingState> getStateForEntry(StateEntry& entry);

	void preventSleep();
		/// Keeps the machine awake while the session exists (once).

	void touch();
		/// Records a request now.
	void beginUse();
	void endUse();
		/// Brackets a request that takes a while (a segment being sent, a
		/// prepare): the session is not idle meanwhile.
	bool stopIfIdle(std::chrono::steady_clock::duration idleTime);
		/// When nothing is in use and the last request is at least
		/// idleTime ago, shuts down and lets go of every made state. True
		/// when it stopped one.

	bool error() const;
	Vornex::Foundation::String errorMessage() const;
		/// The first non-empty message of the made states.

	static TranscodingOptions optionsFor(const TranscodingService::InitRequest& request,
		const Model::MediaInfo::Ptr& mediaInfo);
	static Vornex::Foundation::AutoPtr<TranscodingState> createState(const Logging::Tag& tag,
		const TranscodingService::InitRequest& request, const Vornex::Foundation::AutoPtr<LiveTopology>& topology,
		const TranscodingOptions& options);
		/// A GstLiveTranscoder and the state of the topology's type; the
		/// I-frame one decodes without hardware decoders. Throws
		/// Poco::IllegalStateException for an unknown type.

	const Logging::Tag tag;
	const TranscodingService::InitRequest request;
	const Model::MediaInfo::Ptr mediaInfo;
	const Vornex::Foundation::String sessionId;
	bool closingEnabled;
		/// Under mutex; cleared by keepSessionOpen, never set again.
	const Vornex::Foundation::AutoPtr<EncryptionState> encryptionState;
	const std::chrono::steady_clock::time_point created;
	mutable Poco::Mutex mutex;

protected:
	~TranscodingSession() override;

private:
	TranscodingSession(const TranscodingSession&) = delete;
	TranscodingSession& operator=(const TranscodingSession&) = delete;

	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<TranscodingState> > states() const;
		/// The made states, in entry order.

	bool _sleepPrevented;
	int _users;
		/// Under mutex: requests under way (beginUse/endUse).
	std::atomic<std::chrono::steady_clock::rep> _lastRequest;
	StateFactory _factory;
	Vornex::Foundation::Vector<StateEntry> _stateEntries;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingSession_INCLUDED
