#ifndef Vornex_Tindral_Transcoding_SimpleTranscodingState_INCLUDED
#define Vornex_Tindral_Transcoding_SimpleTranscodingState_INCLUDED

#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"
#include "Vornex/Tindral/Transcoding/TranscodingState.h"

#include <Poco/Mutex.h>

#include <list>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SimpleTranscodingState: public TranscodingState
	/// The unsegmented playlists of a simple topology: a request of the
	/// main playlist with index N restarts the one continuous stream at
	/// second N; subtitle playlists get the segment of the same index,
	/// filled while that stream runs. The main segment holds at most
	/// MAIN_BUFFER_LIMIT unread bytes, which throttles the transcoder to
	/// the reader.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.state")

public:
	static const unsigned long MAIN_BUFFER_LIMIT = 10485760;

	SimpleTranscodingState(const Logging::Tag& tag, const Vornex::Foundation::AutoPtr<Transcoder>& transcoder,
		const Vornex::Foundation::AutoPtr<LiveTopology>& topology);

	void newData(const PlaylistNames& playlists, const Data& data) override;
	void eos(const PlaylistNames& playlists) override;
	void error(const Vornex::Foundation::String& message) override;
	void receivedSample(const PlaylistNames& playlists, unsigned long position) override;
	Segment::Ptr getSegment(const Vornex::Foundation::String& playlist, int index, bool create) override;
		/// Main requests run one at a time. A subtitle request that no
		/// running stream will fill (none runs, or it runs from another
		/// second) gets an empty finished segment; an unknown playlist, a
		/// negative index or a request after shutDown a cancelled one.
	bool error() const override;
	Vornex::Foundation::String errorMessage() const override;
	void shutDown() override;

	bool isMainPlaylist(const Vornex::Foundation::String& name) const;

	Logging::Tag vxf_getLoggingTag() const { return _tag; }

protected:
	~SimpleTranscodingState() override;

private:
	void cancelAll();

	std::list<Segment::Ptr> _segments;
	PlaylistNames _eosPlaylists;
		/// Playlists of the running stream that have ended.
	Vornex::Foundation::String _lastError;
	Vornex::Foundation::AutoPtr<LiveTopology> _topology;
	bool _hasError;
	bool _isShutDown;
	mutable TranscodingMutex _pipelineMutex;
	Poco::FastMutex _mainRequestMutex;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SimpleTranscodingState_INCLUDED
