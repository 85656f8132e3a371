#ifndef Vornex_Tindral_Transcoding_TranscodingManager_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingManager_INCLUDED

#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Transcoding/EncryptionState.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/Segment.h"
#include "Vornex/Tindral/Transcoding/TranscodingService.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingManager: public TranscodingService
	/// What the HLS request handler, the playlist writers and the server
	/// core ask of the live sessions. Unknown playback ids give empty
	/// answers (false, 0, an empty pointer or list; 10 for the segment
	/// length) and are not logged.
{
public:
	typedef Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<LiveTopology> > TopologyList;

	virtual bool hasError(const Vornex::Foundation::String& playbackId) = 0;
	virtual Vornex::Foundation::AutoPtr<EncryptionState> getEncryptionState(const Vornex::Foundation::String& playbackId) = 0;
	virtual TopologyList getTopologies(const Vornex::Foundation::String& playbackId) = 0;
	virtual Vornex::Foundation::AutoPtr<LiveTopology> getTopology(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& playlistName) = 0;
	virtual Segment::Ptr getSegment(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& playlistName, int index) = 0;
	virtual int getSegmentLength(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& playlistName) = 0;
		/// Whole seconds.
	virtual Model::MediaInfo::Ptr getMediaInfo(const Vornex::Foundation::String& playbackId) = 0;
	virtual double getClientVersion(const Vornex::Foundation::String& playbackId) = 0;
	virtual bool keepSessionOpen(Vornex::Foundation::String playbackId) = 0;
	virtual void preventSleep(const Vornex::Foundation::String& playbackId) = 0;
	virtual void closeAllSessions() = 0;

	virtual void beginRequest(const Vornex::Foundation::String& playbackId);
	virtual void endRequest(const Vornex::Foundation::String& playbackId);
		/// Bracket a segment being sent: the session counts as in use, not
		/// idle. Nothing by default.

	static TranscodingManager* instance();
		/// The one TranscodingManagerImpl, made on first use; after the
		/// process-exit release Poco::NotFoundException.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingManager_INCLUDED
