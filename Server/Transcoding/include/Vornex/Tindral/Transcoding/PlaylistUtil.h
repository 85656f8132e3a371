#ifndef Vornex_Tindral_Transcoding_PlaylistUtil_INCLUDED
#define Vornex_Tindral_Transcoding_PlaylistUtil_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Transcoding/EncryptionState.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"

#include <cstdint>
#include <ostream>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class PlaylistUtil
	/// The live-streaming paths of one session under "/live-transcoding"
	/// (master and media playlists, segments, keep-session) and the
	/// readers of the request paths that come back. The paths are a wire
	/// format shared with clients: spellings and separators are fixed.
	/// Request paths are taken byte for byte, neither percent-decoded nor
	/// stripped of a query.
	///
	/// A short-lived value made for one session.
{
public:
	typedef Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<LiveTopology> > TopologyList;

	static const int IFRAME_HEADER_SEGMENT_INDEX = 999999999;
		/// The index under which an I-frame playlist's header segment is served.

	PlaylistUtil(const Vornex::Foundation::String& sessionId, const TopologyList& topologies,
		const Vornex::Foundation::AutoPtr<EncryptionState>& encryptionState);
		/// An encryption state that is already being destroyed counts as none.

	// Class-wide path operations.

	static Vornex::Foundation::String playlistPrefix();
	static Vornex::Foundation::String segmentPrefix();
	static Vornex::Foundation::String keepSessionPrefix();

	static bool isPlaylistPath(const Vornex::Foundation::String& path);
	static bool isSegmentPath(const Vornex::Foundation::String& path);
	static bool isKeepSessionPath(const Vornex::Foundation::String& path);
		/// True when the path begins with the prefix and is longer than it.

	static void parsePlaylistPath(const Vornex::Foundation::String& path, Vornex::Foundation::String& sessionId,
		Vornex::Foundation::String& name, Vornex::Foundation::String& extension);
		/// The last directory (cut before its last ".") and the file name
		/// split at its last ".". Never fails; an unknown id shows at lookup.

	static bool parseSegmentPath(const Vornex::Foundation::String& path, Vornex::Foundation::String& sessionId,
		Vornex::Foundation::String& playlistName, int& index, Vornex::Foundation::String& extension);
		/// Exactly three parts after the segment prefix: session id,
		/// playlist name and a segment file name. False otherwise; the
		/// outputs mean something only on true.

	static int parseSegmentFileName(const Vornex::Foundation::String& fileName, Vornex::Foundation::String& extension);
		/// The index of the first "segment<index>.<ext>" in the name, or -1
		/// (the extension is then left alone).

	static void parseKeepSessionPath(const Vornex::Foundation::String& path, Vornex::Foundation::String& sessionId);
		/// Everything after the keep-session prefix, unchanged.

	// Paths of this session.

	Vornex::Foundation::String masterPlaylistPath() const;
	Vornex::Foundation::String playlistPath(const Vornex::Foundation::String& name) const;
	Vornex::Foundation::String segmentPath(const LiveTopology::Playlist& playlist, int index) const;
	Vornex::Foundation::String segmentPath(const LiveTopology::Playlist& playlist, const Vornex::Foundation::String& indexText) const;
	Vornex::Foundation::String segmentFileName(const LiveTopology::Playlist& playlist, const Vornex::Foundation::String& indexText) const;
		/// Throws Poco::NullPointerException when the playlist's muxer is gone.
	Vornex::Foundation::String keepSessionPath() const;

	void getURLPatternsForSimplePlayback(const LiveTopology& topology, Vornex::Foundation::String& mainPattern,
		Vornex::Foundation::String& alternativePattern) const;
		/// Segment paths with "${TIME}" in place of the index, for the main
		/// and the alternative playlist of a simple topology; an output
		/// without a matching playlist is left as it was.

	// Playlist writers. Each line ends with a line feed; media playlists
	// list the whole medium from its topology's segment and total
	// duration and end with "#EXT-X-ENDLIST".

	void writePlaylist(const Vornex::Foundation::String& name, std::ostream& out,
		const Vornex::Foundation::String& userAgent, double clientVersion) const;
		/// The master playlist for "master", else the named media playlist.
	void writeMasterPlaylist(std::ostream& out, const Vornex::Foundation::String& userAgent, double clientVersion) const;
	void writeBranchPlaylist(const Vornex::Foundation::String& name, std::ostream& out) const;
		/// Writes nothing for a name no topology has, nor for a simple
		/// topology's playlists, which are streams, not HLS playlists.
	Vornex::Foundation::AutoPtr<LiveTopology> findTopologyForPlaylist(const Vornex::Foundation::String& name) const;
		/// The first topology holding the named playlist, or empty.
	void writeRegularBranchPlaylist(const LiveTopology& topology, const LiveTopology::Playlist& playlist, std::ostream& out) const;
	void writeIFrameBranchPlaylist(const LiveTopology& topology, const LiveTopology::Playlist& playlist, std::ostream& out) const;

	// What a media playlist lists: the writers and the segment requests
	// follow the same count.

	static int segmentCount(const LiveTopology& topology);
		/// Entries of the topology's media playlists: every segment of a
		/// regular topology, the whole seconds of an I-frame one (a last
		/// piece under one second is not listed), none of a simple one.
	static bool listsSegment(const LiveTopology& topology, int index);
		/// Whether a request for this index can be served: a listed
		/// segment, the I-frame header, or a start second of a simple
		/// topology before its end.
	static int segmentIndexAt(std::uint64_t streamTime, std::uint64_t segmentLength);
		/// The segment a stream time in ns falls in, with segments of
		/// segmentLength ns (not 0). A time less than half a tick of the
		/// transport stream's 90 kHz clock before a boundary counts as on
		/// it: the muxer's times carry the rounding of the encoder's
		/// decoding-time offsets, a few ns, and a picture at the boundary
		/// must start the segment it was made the key frame of.
	static double listedDuration(double totalDuration, double segmentDuration, double frameDuration,
		int maxSegments);
		/// The total duration the playlists are to list: a last piece
		/// shorter than a frame holds no picture and is left out, and no
		/// more than maxSegments segments are listed. Without a segment
		/// duration (simple topologies) the total, as it is.

	static bool clientFlag(const Vornex::Foundation::String& userAgent, double clientVersion);
		/// Whether the client takes default subtitles and the audio
		/// language mark: an OS version above 6 in the user agent's
		/// "CPU OS " text, and a client version of 200 or a TV device.

	static Vornex::Foundation::String formatThreeDecimals(double value);
		/// The shortest text of the value with exactly three digits after
		/// the point, cut rather than rounded (1.9999 gives 1.999).

	const Vornex::Foundation::String& sessionId() const;
	const TopologyList& topologies() const;
	const Vornex::Foundation::AutoPtr<EncryptionState>& encryptionState() const;

private:
	Vornex::Foundation::String _sessionId;
	TopologyList _topologies;
	Vornex::Foundation::AutoPtr<EncryptionState> _encryptionState;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_PlaylistUtil_INCLUDED
