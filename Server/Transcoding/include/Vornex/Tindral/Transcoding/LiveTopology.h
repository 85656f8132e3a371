#ifndef Vornex_Tindral_Transcoding_LiveTopology_INCLUDED
#define Vornex_Tindral_Transcoding_LiveTopology_INCLUDED

#include "Vornex/Foundation/Set.h"
#include "Vornex/Tindral/Transcoding/Topology.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class LiveTopology: public Topology
	/// The HTTP Live Streaming shape of one presentation: muxers that each
	/// feed one or more media playlists, groups of alternative renditions
	/// and the variant descriptions of the master playlist. Names (mx0,
	/// mx0-pl0, mx1-pl0-alt, group0) follow from list positions and are
	/// recomputed on every call.
{
public:
	enum Type
	{
		REGULAR = 0,
		IFRAME = 1,
		SIMPLE = 2
	};

	class LiveMuxer;

	class Playlist: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	{
	public:
		virtual bool alternative() const = 0;

		virtual Vornex::Foundation::String playlistName() const;
			/// The muxer's name, "-pl", the position in the muxer and "-alt"
			/// for an alternative; "playlist" without a muxer.

		Vornex::Foundation::Set<Vornex::Foundation::String> codecs() const;
			/// The non-empty codec texts of the muxer's branches.
		int bitrate() const;
			/// The sum of the peak bitrates of the muxer's branches.

		Vornex::Foundation::WeakPtr<LiveMuxer> muxer;
	};

	class MainPlaylist: public Playlist
	{
	public:
		bool alternative() const override;
	};

	class AlternativePlaylist: public Playlist
	{
	public:
		bool alternative() const override;
	};

	class LiveMuxer: public Topology::Muxer
	{
	public:
		explicit LiveMuxer(const Vornex::Foundation::String& extension);

		Vornex::Foundation::String muxerName() const override;
			/// The topology's prefix and "-" when it has one, then "mx" and
			/// the position; "mx" without a live topology.

		void addPlaylist(const Vornex::Foundation::AutoPtr<Playlist>& playlist);
		Vornex::Foundation::AutoPtr<LiveTopology> topology() const;

		Vornex::Foundation::String extension;
		Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Playlist> > playlists;
	};

	class Group: public Vornex::Foundation::RefCountedObject
		/// Alternative renditions of one kind (a GROUP-ID).
	{
	public:
		explicit Group(Topology::Stream::Type type);

		void addPlaylist(const Vornex::Foundation::AutoPtr<Playlist>& playlist);
		Vornex::Foundation::String groupName() const;
			/// "group" and the position in the topology; "group" without one.
		Vornex::Foundation::Set<Vornex::Foundation::String> codecs() const;
		int bitrate() const;
			/// The largest of the playlists' bitrates; 0 when empty.

		Topology::Stream::Type type;
		Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Playlist> > playlists;
		Vornex::Foundation::WeakPtr<LiveTopology> topology;
	};

	class MainPlaylistDescription: public Vornex::Foundation::RefCountedObject
		/// One variant of the master playlist.
	{
	public:
		MainPlaylistDescription(const Vornex::Foundation::AutoPtr<MainPlaylist>& playlist,
			const Vornex::Foundation::AutoPtr<Group>& audioGroup, const Vornex::Foundation::AutoPtr<Group>& videoGroup,
			const Vornex::Foundation::AutoPtr<Group>& subtitleGroup);

		Vornex::Foundation::Set<Vornex::Foundation::String> codecs() const;
			/// The main playlist's codecs with those of the video and audio
			/// groups (subtitles do not count), in byte order.
		int bitrate() const;
			/// The main playlist's bitrate plus the video and audio groups'.

		Vornex::Foundation::AutoPtr<MainPlaylist> playlist;
		Vornex::Foundation::AutoPtr<Group> audioGroup;
		Vornex::Foundation::AutoPtr<Group> videoGroup;
		Vornex::Foundation::AutoPtr<Group> subtitleGroup;
		Vornex::Foundation::WeakPtr<LiveTopology> topology;
	};

	class IFramePlaylistDescription: public Vornex::Foundation::RefCountedObject
	{
	public:
		explicit IFramePlaylistDescription(const Vornex::Foundation::AutoPtr<Playlist>& playlist);

		Vornex::Foundation::Set<Vornex::Foundation::String> codecs() const;
		int bitrate() const;
			/// Those of the playlist.

		Vornex::Foundation::AutoPtr<Playlist> playlist;
		Vornex::Foundation::WeakPtr<LiveTopology> topology;
	};

	class SimplePlaylistDescription: public Vornex::Foundation::RefCountedObject
	{
	public:
		explicit SimplePlaylistDescription(const Vornex::Foundation::AutoPtr<Playlist>& playlist);

		Vornex::Foundation::AutoPtr<Playlist> playlist;
		Vornex::Foundation::WeakPtr<LiveTopology> topology;
	};

	typedef Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Topology::Branch> > BranchList;

	LiveTopology(Type type, double segmentDuration, double totalDuration, const Vornex::Foundation::String& namePrefix);

	void addGroup(const Vornex::Foundation::AutoPtr<Group>& group);
	void addMainPlaylistDescription(const Vornex::Foundation::AutoPtr<MainPlaylistDescription>& description);
	void addIFramePlaylistDescription(const Vornex::Foundation::AutoPtr<IFramePlaylistDescription>& description);
	void addSimplePlaylistDescription(const Vornex::Foundation::AutoPtr<SimplePlaylistDescription>& description);

	void generate(const BranchList& videoBranches, const BranchList& mainAudioBranches,
		const BranchList& alternativeAudioBranches, const Vornex::Foundation::AutoPtr<Topology::Branch>& subtitleBranch);
		/// Makes the muxers, playlists, groups and main descriptions for
		/// branches already added to their streams: each video branch a
		/// variant combined with every audio group, each main audio branch
		/// an audio-only variant, each alternative audio branch a group of
		/// its own, the subtitle branch the subtitle group. May be called
		/// again; a second call reuses the subtitle muxer and group.
		/// Throws Poco::NullPointerException for a branch without profile.

	Vornex::Foundation::AutoPtr<Playlist> findPlaylist(const Vornex::Foundation::String& name) const;
		/// By exact name, or empty.

	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Group> > groups;
	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<MainPlaylistDescription> > mainPlaylistDescriptions;
	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<IFramePlaylistDescription> > iframePlaylistDescriptions;
	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<SimplePlaylistDescription> > simplePlaylistDescriptions;
	Type type;
	double segmentDuration;
	double totalDuration;
	Vornex::Foundation::String namePrefix;
};

Vornex::Foundation::String getMuxerExtension(const Vornex::Foundation::String& codec);
	/// The segment file extension for a rendition's codec text.

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_LiveTopology_INCLUDED
