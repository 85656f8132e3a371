#ifndef Vornex_Tindral_Transcoding_TranscodingManagerImpl_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingManagerImpl_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Network/LiveTranscodingSessions.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/TranscodingManager.h"
#include "Vornex/Tindral/Transcoding/TranscodingSession.h"

#include <Poco/Mutex.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingManagerImpl: public TranscodingManager
	/// The registry of live sessions, the one TranscodingManager: owns
	/// every session under its id, keeps one session per client and
	/// account (unless kept), and mirrors the sessions into the shared
	/// state "LiveTranscodingSessions". Sessions end only by closing, by
	/// the same client's next playback, by closeAllSessions, or when their
	/// account opens one more than its bound allows (Limits). A session
	/// without requests for the idle time stops its transcoders but stays:
	/// its next segment request starts them again there. Unknown ids are
	/// never logged, and known ones only shortened (logId): an id is the
	/// capability to a session.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.manager")

public:
	class InitLiveTranscoding
		/// Turns one live-playback request into a session: made per call,
		/// discarded afterwards. Builds the session's topologies.
	{
		VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.manager")

	public:
		explicit InitLiveTranscoding(const Logging::Tag& tag);
			/// The tag's text with the next number of a process-wide counter.

		Response initLiveTranscoding(TranscodingManagerImpl& registry, const InitRequest& request,
			Model::MediaInfo::Ptr mediaInfo);
			/// Checks the file's media record, builds the topologies, makes,
			/// registers and publishes the session. Errors come back in the
			/// answer; exceptions of the providers and builders leave it.

		Vornex::Foundation::AutoPtr<LiveTopology> createRegularTopology(const InitRequest& request,
			const Model::MediaInfo::Ptr& mediaInfo);
			/// The HLS presentation: video variants, audio renditions, an
			/// optional WebVTT rendition and cellular variant. Never empty.
		Vornex::Foundation::AutoPtr<LiveTopology> createIFrameTopology(const InitRequest& request,
			const Model::MediaInfo::Ptr& mediaInfo);
			/// One key-frame playlist of 3 s slots; without a video stream a
			/// topology without streams.
		Vornex::Foundation::AutoPtr<LiveTopology> createSimpleTopology(const InitRequest& request,
			const Model::MediaInfo::Ptr& mediaInfo, bool ac3);
			/// One Matroska stream plus an optional WebVTT stream, named
			/// "simple" or "simple-ac3"; empty when the request or the
			/// source does not allow it.
		bool isPictureSubtitle(const Vornex::Foundation::AutoPtr<Topology::Stream>& stream,
			const Model::MediaInfo::Ptr& mediaInfo) const;
			/// DVD or PGS pictures in the file's stream of that name.

		Logging::Tag vxf_getLoggingTag() const { return _tag; }

	private:
		Vornex::Foundation::AutoPtr<Topology::SubtitleStream> createSubtitleStream(const InitRequest& request,
			bool log);

		Logging::Tag _tag;
		Vornex::Foundation::AutoPtr<Subtitles::SubtitleData> _subtitleFile;
		Subtitles::SubtitleReference _subtitleFileReference;
		Vornex::Foundation::String _subtitleFileEncoding;
		bool _subtitleFileRead = false;
			/// The request's subtitle file as read and parsed once for all
			/// topologies of the call, and what it was read for.

		static std::atomic<unsigned> _counter;
	};

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::AutoPtr<TranscodingSession> > SessionMap;

	struct Limits
		/// What one account, and all of them, may hold of live playback.
	{
		int maxSessionsPerAccount;
		int maxSessions;
		int maxProfilesPerList;
			/// Distinct names in each profile list of a request.
		int maxPlaylistSegments;
			/// Segments one media playlist lists.
		std::chrono::milliseconds idleTime;
			/// Without a request this long a session stops its
			/// transcoders; zero or less: never.

		static Limits fromSettings();
			/// The application settings (Core::InfoUtil).
	};

	TranscodingManagerImpl();
	explicit TranscodingManagerImpl(const TranscodingSession::StateFactory& factory);
		/// Sessions make their states with the factory (tests); the
		/// default makes the pipeline engine's.
	~TranscodingManagerImpl() override;

	// TranscodingService
	Response initLiveTranscoding(const InitRequest& request, const Model::MediaInfo::Ptr& mediaInfo) override;
	Vornex::Foundation::String closeLiveTranscoding(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& userId) override;
	void prepareSegment(const Vornex::Foundation::String& playbackId, double time,
		const Vornex::Foundation::String& userId) override;

	// TranscodingManager
	bool hasError(const Vornex::Foundation::String& playbackId) override;
	Vornex::Foundation::AutoPtr<EncryptionState> getEncryptionState(const Vornex::Foundation::String& playbackId) override;
	TopologyList getTopologies(const Vornex::Foundation::String& playbackId) override;
	Vornex::Foundation::AutoPtr<LiveTopology> getTopology(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& playlistName) override;
	Segment::Ptr getSegment(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& playlistName, int index) override;
	int getSegmentLength(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& playlistName) override;
	Model::MediaInfo::Ptr getMediaInfo(const Vornex::Foundation::String& playbackId) override;
	double getClientVersion(const Vornex::Foundation::String& playbackId) override;
	bool keepSessionOpen(Vornex::Foundation::String playbackId) override;
	void preventSleep(const Vornex::Foundation::String& playbackId) override;
	void closeAllSessions() override;
		/// Ends every session, kept ones too; returns 100 ms after.

	Vornex::Foundation::AutoPtr<TranscodingSession> getSession(const Vornex::Foundation::String& playbackId);
		/// A new reference, or empty.
	void removeByClientId(const Vornex::Foundation::String& clientId, const InitRequest::StringList& keepIds,
		const Vornex::Foundation::String& userId);
		/// Ends the sessions of this client and account whose closing is
		/// enabled and whose id is not in keepIds.

	Network::LiveTranscodingSessions& liveSessions() { return _liveSessions; }
		/// The published list (for tests and the server's state).

	void setLimits(const Limits& limits);
		/// Fixed limits in place of the settings (tests).
	Limits limits() const;
	std::size_t stopIdleSessions();
		/// Stops the transcoders of every idle session now; the number of
		/// sessions stopped. The registry's own thread calls it from time
		/// to time.

	void beginRequest(const Vornex::Foundation::String& playbackId) override;
	void endRequest(const Vornex::Foundation::String& playbackId) override;

	static Vornex::Foundation::String logId(const Vornex::Foundation::String& playbackId);
		/// The id as it may be logged: counter part and four characters of
		/// the UUID.

	Logging::Tag vxf_getLoggingTag() const;

	static const char* const LOGGING_TAG;
		/// "live".

private:
	TranscodingManagerImpl(const TranscodingManagerImpl&) = delete;
	TranscodingManagerImpl& operator=(const TranscodingManagerImpl&) = delete;

	typedef std::list<Vornex::Foundation::AutoPtr<TranscodingSession> > SessionList;

	Vornex::Foundation::String makeRoom(const Vornex::Foundation::String& userId, const Limits& limits,
		SessionList& closed);
		/// Under _mutex: closes the account's oldest sessions that are not
		/// kept open until one more fits; the refusal text when none can go.
	void startIdleWatch();
	void watchIdleSessions();

	SessionMap _sessions;
	Poco::Mutex _mutex;
	int _sessionCounter;
	Network::LiveTranscodingSessions _liveSessions;
	TranscodingSession::StateFactory _stateFactory;

	mutable std::mutex _limitsMutex;
	bool _fixedLimits;
	Limits _limits;

	std::mutex _watchMutex;
	std::condition_variable _watchWake;
	bool _watchStopping;
	bool _limitsChanged;
		// Set with the new limits, under _watchMutex, so that the watch does
		// not miss them while it is between two waits.
	std::thread _watch;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingManagerImpl_INCLUDED
