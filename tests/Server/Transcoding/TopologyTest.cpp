// The topology tree and the HLS shape made from it: names from list
// positions, generation of muxers, playlists, groups and variants.
#include "Vornex/Tindral/Transcoding/LiveTopology.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Subtitles::SubtitleData;
using namespace Vornex::Tindral::Transcoding;

namespace {

typedef AutoPtr<Topology::Branch> BranchPtr;
typedef LiveTopology::BranchList BranchList;

// A branch of a new stream of the topology, with a profile of that codec.
BranchPtr addBranch(Topology& topology, Topology::Stream* stream, const String& codec, int bitrate = 100000)
{
	// Takes over the caller's new stream at once, so callers can pass a plain new expression and
	// need not release anything.
	AutoPtr<Topology::Stream> held(stream);
	topology.addStream(held);
	// The third profile argument is false in all these tests; codec and bitrate are what they
	// vary.
	BranchPtr branch(new Topology::Branch(AutoPtr<Profile>(new SimpleProfile(codec, bitrate, false))));
	held->addBranch(branch);
	return branch;
}

BranchPtr videoBranch(Topology& topology, const String& name = "video")
{
	return addBranch(topology, new Topology::VideoStream(name), "avc1.42001f", 1000000);
}

// The stream is named "audio" on each call, so a topology can hold several streams of that name.
// Tests that use this work with the returned branch and do not look the stream up by name.
BranchPtr audioBranch(Topology& topology, const String& codec = "mp4a.40.2")
{
	return addBranch(topology, new Topology::AudioStream("audio"), codec, 128000);
}

std::vector<std::string> muxerNames(const Topology& topology)
{
	std::vector<std::string> names;
	for (const AutoPtr<Topology::Muxer>& muxer : topology.muxers)
		names.push_back(muxer->muxerName());
	return names;
}

// Playlists come out muxer by muxer, in list order. The cast needs a topology whose muxers are all
// LiveMuxers, which holds for those that generate makes.
std::vector<std::string> playlistNames(const LiveTopology& topology)
{
	std::vector<std::string> names;
	for (const AutoPtr<Topology::Muxer>& muxer : topology.muxers)
	{
		for (const AutoPtr<LiveTopology::Playlist>& playlist : muxer.cast<LiveTopology::LiveMuxer>()->playlists)
			names.push_back(playlist->playlistName());
	}
	return names;
}

std::vector<std::string> extensions(const LiveTopology& topology)
{
	std::vector<std::string> result;
	for (const AutoPtr<Topology::Muxer>& muxer : topology.muxers)
		result.push_back(muxer.cast<LiveTopology::LiveMuxer>()->extension);
	return result;
}

// "playlist/audio group/subtitle group" per main description, "-" for none.
std::vector<std::string> descriptions(const LiveTopology& topology)
{
	std::vector<std::string> result;
	for (const AutoPtr<LiveTopology::MainPlaylistDescription>& d : topology.mainPlaylistDescriptions)
	{
		// Checked for each description on the way, so a video group would fail whichever test
		// called this helper.
		EXPECT_FALSE(d->videoGroup);
		result.push_back(d->playlist->playlistName() + "/" + (d->audioGroup ? d->audioGroup->groupName() : String("-")) +
			"/" + (d->subtitleGroup ? d->subtitleGroup->groupName() : String("-")));
	}
	return result;
}

typedef std::vector<std::string> Names;

} // namespace

// A muxer's number is its position in the topology's list, so it has none before it is added: "mx"
// alone, then "mx0", "mx1" and "mx2" for three added in turn.
TEST(TopologyTest, MuxerNamesAndStreamLookup)
{
	AutoPtr<Topology::Muxer> loose(new Topology::Muxer);
	EXPECT_EQ("mx", loose->muxerName());

	AutoPtr<Topology> topology(new Topology);
	for (int i = 0; i < 3; ++i)
		topology->addMuxer(AutoPtr<Topology::Muxer>(new Topology::Muxer));
	EXPECT_EQ((Names{"mx0", "mx1", "mx2"}), muxerNames(*topology));

	AutoPtr<Topology::Stream> video(new Topology::VideoStream("Video 1"));
	topology->addStream(video);
	topology->addStream(AutoPtr<Topology::Stream>(new Topology::AudioStream("Audio 1")));
	EXPECT_EQ(video.get(), topology->findStream("Video 1").get());
	EXPECT_EQ(Topology::Stream::AUDIO, topology->findStream("Audio 1")->type());
	// The lookup takes the whole name with its exact case. A different case, a mere prefix and the
	// empty string each give a null pointer, not an error.
	EXPECT_FALSE(topology->findStream("video 1"));
	EXPECT_FALSE(topology->findStream("Video"));
	EXPECT_FALSE(topology->findStream(""));
	// addStream also sets the stream's link back to its topology.
	EXPECT_EQ(topology.get(), video->topology.get().get());
}

// Whether a subtitle stream consists of pictures is decided by looking its name up in the media
// info and comparing the MIME type found there.
TEST(TopologyTest, SubtitleStreamsAndPictureTest)
{
	AutoPtr<MediaInfo> info(new MediaInfo);
	const char* const streams[][2] = {{"dvd", "subpicture/x-dvd"}, {"pgs", "subpicture/x-pgs"}, {"srt", "application/x-srt"},
		{"dvb", "subpicture/x-dvb"}, {"upper", "SUBPICTURE/X-DVD"}, {"none", nullptr}};
	for (const auto& entry : streams)
	{
		MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE, entry[0]));
		// The stream "none" keeps its MIME property unset, which must read as no pictures and not
		// fail.
		if (entry[1])
			stream->setProperty(MediaInfo::PROP_MIME_TYPE, entry[1]);
		info->addStream(stream);
	}
	const struct
	{
		const char* name;
		bool pictures;
	} cases[] = {{"dvd", true}, {"pgs", true}, {"srt", false}, {"dvb", false}, {"upper", false}, {"none", false},
		{"missing", false}};
	// Just the exact types subpicture/x-dvd and subpicture/x-pgs count. The DVB type, an
	// upper-case spelling, an unset type and a name that the media info lacks ("missing") all give
	// false.
	for (const auto& c : cases)
	{
		AutoPtr<Topology::SubtitleStream> stream(new Topology::SubtitleStream(c.name));
		EXPECT_EQ(Topology::Stream::SUBTITLE, stream->type());
		EXPECT_FALSE(stream->subtitleData);
		EXPECT_EQ(c.pictures, Topology::SubtitleStream::isPictureSubtitle(*stream, *info)) << c.name;
	}

	// Loaded from a file: a fixed name that no stream of the file has.
	AutoPtr<SubtitleData> data(new SubtitleData("application/x-srt", nullptr, SubtitleData::TimestampUnit()));
	// Built from data instead of a name, the stream carries that data itself. The media info is
	// then of no help, so the picture test gives false.
	AutoPtr<Topology::SubtitleStream> external(new Topology::SubtitleStream(data));
	EXPECT_EQ("external_subtitle", external->name);
	EXPECT_EQ(Topology::Stream::SUBTITLE, external->type());
	EXPECT_EQ(data.get(), external->subtitleData.get());
	EXPECT_FALSE(Topology::SubtitleStream::isPictureSubtitle(*external, *info));
}

// Links down the tree own their targets, while the link from a branch up to its stream does not.
// Code that keeps a branch must therefore expect its stream to be gone.
TEST(TopologyTest, HeldBranchOutlivesTheTree)
{
	BranchPtr branch;
	AutoPtr<Topology::SubtitleRenderBranch> render;
	{
		AutoPtr<Topology> topology(new Topology);
		branch = videoBranch(*topology);
		// The render branch refers to the video branch it draws on and has no profile of its own,
		// so code that walks over branches has to allow for a null profile.
		render = new Topology::SubtitleRenderBranch(branch);
		topology->findStream("video")->addBranch(render);
		AutoPtr<Topology::Muxer> muxer(new Topology::Muxer);
		muxer->branches.push_back(branch);
		topology->addMuxer(muxer);
		EXPECT_TRUE(branch->stream.get());
		EXPECT_FALSE(render->profile);
	}
	// Leaving the block released the topology and its streams, so both upward links now read as
	// null. The profile and the link to the video branch are still usable, since the branches hold
	// those themselves.
	EXPECT_FALSE(branch->stream.get());
	EXPECT_FALSE(render->stream.get());
	EXPECT_EQ(branch.get(), render->videoBranch.get());
	EXPECT_EQ("avc1.42001f", branch->profile->codec());
}

// The arguments of generate are the video branches, the main audio branches, the alternative audio
// branches and the subtitle branch, which may be null. Here each of the three branches gets a
// muxer of its own, in that order.
TEST(LiveTopologyTest, TwoVideoVariantsWithOneAlternative)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	const BranchList video{videoBranch(*topology, "v1"), videoBranch(*topology, "v2")};
	topology->generate(video, BranchList(), BranchList{audioBranch(*topology)}, BranchPtr());

	EXPECT_EQ((Names{"mx0", "mx1", "mx2"}), muxerNames(*topology));
	EXPECT_EQ((Names{"ts", "ts", "aac"}), extensions(*topology));
	// The suffix "-alt" marks a playlist that is reached through a group. The number after "pl" is
	// its position within its muxer, so it starts at 0 again for each one.
	EXPECT_EQ((Names{"mx0-pl0", "mx1-pl0", "mx2-pl0-alt"}), playlistNames(*topology));
	ASSERT_EQ(1u, topology->groups.size());
	const AutoPtr<LiveTopology::Group>& group = *topology->groups.begin();
	EXPECT_EQ("group0", group->groupName());
	EXPECT_EQ(Topology::Stream::AUDIO, group->type);
	ASSERT_EQ(1u, group->playlists.size());
	EXPECT_EQ("mx2-pl0-alt", (*group->playlists.begin())->playlistName());
	// Only the two video playlists are described in the main playlist. The audio has no entry of
	// its own and is named through group0.
	EXPECT_EQ((Names{"mx0-pl0/group0/-", "mx1-pl0/group0/-"}), descriptions(*topology));
	// A group's codecs and bitrate come from its playlists, here the single audio one of 128000.
	EXPECT_EQ((Set<String>{"mp4a.40.2"}), group->codecs());
	EXPECT_EQ(128000, group->bitrate());
}

// Each alternative gets its own group, and each video playlist is described once per group: 2 x 2
// = 4 entries. All videos come with group0 first, then all with group1, so the order of this list
// matters.
TEST(LiveTopologyTest, TwoAlternativesComeGroupMajor)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	const BranchList video{videoBranch(*topology, "v1"), videoBranch(*topology, "v2")};
	topology->generate(video, BranchList(), BranchList{audioBranch(*topology), audioBranch(*topology, "ac-3")}, BranchPtr());
	EXPECT_EQ((Names{"ts", "ts", "aac", "ac3"}), extensions(*topology));
	EXPECT_EQ((Names{"mx0-pl0/group0/-", "mx1-pl0/group0/-", "mx0-pl0/group1/-", "mx1-pl0/group1/-"}),
		descriptions(*topology));
}

// The same branch given as main and as alternative audio is not muxed twice. Its one muxer gets a
// second playlist instead, pl1, which is the one the group refers to.
TEST(LiveTopologyTest, SharedAudioBranchGetsSecondPlaylist)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	const BranchPtr audio = audioBranch(*topology);
	topology->generate(BranchList{videoBranch(*topology)}, BranchList{audio}, BranchList{audio}, BranchPtr());
	EXPECT_EQ((Names{"mx0", "mx1"}), muxerNames(*topology));
	EXPECT_EQ((Names{"mx0-pl0", "mx1-pl0", "mx1-pl1-alt"}), playlistNames(*topology));
	// The video entry names the audio group. The main audio has its own entry, which names no
	// group.
	EXPECT_EQ((Names{"mx0-pl0/group0/-", "mx1-pl0/-/-"}), descriptions(*topology));
	EXPECT_EQ("mx1-pl1-alt", (*(*topology->groups.begin())->playlists.begin())->playlistName());
}

// With no alternatives there are no groups, and the main audio appears as a third entry of its own
// beside the two videos.
TEST(LiveTopologyTest, NoAlternativesAndAc3MainAudio)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	topology->generate(BranchList{videoBranch(*topology, "v1"), videoBranch(*topology, "v2")},
		BranchList{audioBranch(*topology, "ac-3")}, BranchList(), BranchPtr());
	EXPECT_EQ((Names{"ts", "ts", "ac3"}), extensions(*topology));
	EXPECT_TRUE(topology->groups.empty());
	EXPECT_EQ((Names{"mx0-pl0/-/-", "mx1-pl0/-/-", "mx2-pl0/-/-"}), descriptions(*topology));
}

// The subtitle branch comes last, after the audio, both as a muxer and as a group.
TEST(LiveTopologyTest, SubtitleGroupFollowsAudioGroupsAndIsReused)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	const BranchPtr subtitles = addBranch(*topology, new Topology::SubtitleStream("subs"), "vtt", 0);
	const BranchPtr audio = audioBranch(*topology);
	topology->generate(BranchList{videoBranch(*topology, "v1")}, BranchList(), BranchList{audio}, subtitles);
	EXPECT_EQ((Names{"ts", "aac", "vtt"}), extensions(*topology));
	EXPECT_EQ((Names{"mx0-pl0", "mx1-pl0-alt", "mx2-pl0-alt"}), playlistNames(*topology));
	ASSERT_EQ(2u, topology->groups.size());
	// Groups keep the order in which they were added, so the last one is the subtitle group.
	EXPECT_EQ(Topology::Stream::SUBTITLE, topology->groups.container().back()->type);
	EXPECT_EQ((Names{"mx0-pl0/group0/group1"}), descriptions(*topology));

	// The second call (the cellular variant) numbers on and finds the
	// subtitle muxer and group again.
	topology->generate(BranchList{videoBranch(*topology, "v2")}, BranchList(), BranchList{audioBranch(*topology)}, subtitles);
	// Three muxers from the first call and two new ones, for v2 and its audio, make five. A second
	// muxer for the subtitles would have made six.
	EXPECT_EQ((Names{"mx0", "mx1", "mx2", "mx3", "mx4"}), muxerNames(*topology));
	EXPECT_EQ(3u, topology->groups.size());
	// The new audio becomes group2, while the subtitles are still group1. Reuse depends on passing
	// the same subtitle branch to both calls.
	EXPECT_EQ((Names{"mx0-pl0/group0/group1", "mx3-pl0/group2/group1"}), descriptions(*topology));
}

// The prefix goes in front of the playlist name with a dash. The second half of the test asks for
// names before the parents are set.
TEST(LiveTopologyTest, PrefixedNamesAndNamesWithoutParents)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::IFRAME, 10, 60, "iframe"));
	topology->generate(BranchList{videoBranch(*topology)}, BranchList(), BranchList(), BranchPtr());
	EXPECT_EQ((Names{"iframe-mx0-pl0"}), playlistNames(*topology));

	AutoPtr<LiveTopology::LiveMuxer> muxer(new LiveTopology::LiveMuxer("ts"));
	AutoPtr<LiveTopology::Playlist> playlist(new LiveTopology::MainPlaylist);
	// A playlist outside a muxer has no number, and its bitrate and codecs are 0 and empty rather
	// than an error.
	EXPECT_EQ("playlist", playlist->playlistName());
	EXPECT_EQ(0, playlist->bitrate());
	EXPECT_TRUE(playlist->codecs().empty());
	muxer->addPlaylist(playlist);
	// The playlist now has a position in its muxer, but the muxer has none in a topology, so only
	// the second number appears.
	EXPECT_EQ("mx-pl0", playlist->playlistName());
	AutoPtr<LiveTopology::Group> group(new LiveTopology::Group(Topology::Stream::AUDIO));
	EXPECT_EQ("group", group->groupName());
	EXPECT_EQ(0, group->bitrate());

	// A plain topology is no live topology.
	AutoPtr<Topology> plain(new Topology);
	plain->addMuxer(muxer);
	// A plain Muxer in a plain Topology is called "mx0", as the first test shows. A LiveMuxer
	// takes its number only from a LiveTopology, so here it stays "mx" and its topology() is null.
	EXPECT_EQ("mx", muxer->muxerName());
	EXPECT_FALSE(muxer->topology());
}

TEST(LiveTopologyTest, ExtensionsBitratesAndLookup)
{
	// The MP3 codec is matched without regard to case. A video codec and the empty string both
	// give "ts".
	const char* const extensionCases[][2] = {{"mp4a.40.34", "mp3"}, {"MP4A.40.34", "mp3"}, {"mp4a.40.2", "aac"},
		{"ac-3", "ac3"}, {"vtt", "vtt"}, {"avc1.42001f", "ts"}, {"", "ts"}};
	for (const auto& c : extensionCases)
		EXPECT_EQ(c[1], getMuxerExtension(c[0])) << c[0];

	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	const BranchPtr video = addBranch(*topology, new Topology::VideoStream("v"), "avc1.42001f", 500000);
	const BranchPtr audio = audioBranch(*topology);
	topology->generate(BranchList{video}, BranchList(), BranchList(), BranchPtr());
	// One muxer carrying video, audio and a render branch without profile.
	topology->muxers.begin()->get()->branches.push_back(audio);
	// The list is changed after generate, and the existing playlist picks this up, because it
	// works out its values from the muxer's branches when asked.
	topology->muxers.begin()->get()->branches.push_back(new Topology::SubtitleRenderBranch(video));
	const AutoPtr<LiveTopology::Playlist> playlist = topology->findPlaylist("mx0-pl0");
	ASSERT_TRUE(playlist);
	// 500000 for the video plus 128000 for the audio. The render branch has no profile and adds
	// neither bitrate nor codec.
	EXPECT_EQ(628000, playlist->bitrate());
	EXPECT_EQ((Set<String>{"avc1.42001f", "mp4a.40.2"}), playlist->codecs());
	// The override replaces the video's 500000, so the sum becomes 448000 + 128000 = 576000. The
	// same playlist object gives the new sum, so no earlier result is kept.
	video->profile->bitrateOverride = 448000;
	EXPECT_EQ(576000, playlist->bitrate());

	AutoPtr<LiveTopology> withAlternative(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	withAlternative->generate(BranchList{videoBranch(*withAlternative, "v1"), videoBranch(*withAlternative, "v2")},
		BranchList(), BranchList{audioBranch(*withAlternative)}, BranchPtr());
	EXPECT_TRUE(withAlternative->findPlaylist("mx2-pl0-alt"));
	// As with streams, the case of the name counts, and a name that does not exist gives null.
	EXPECT_FALSE(withAlternative->findPlaylist("MX2-PL0-ALT"));
	EXPECT_FALSE(withAlternative->findPlaylist("mx9-pl0"));
}

// generate needs the profile of each main and alternative audio branch. The missing profile ends
// the call with an exception in both positions, whereas bitrate() above just passes over such a
// branch.
TEST(LiveTopologyTest, BranchWithoutProfileEndsGeneration)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, 10, 60, ""));
	const BranchPtr video = videoBranch(*topology);
	const BranchList render{new Topology::SubtitleRenderBranch(video)};
	EXPECT_THROW(topology->generate(BranchList(), render, BranchList(), BranchPtr()), Poco::NullPointerException);
	EXPECT_THROW(topology->generate(BranchList(), BranchList(), render, BranchPtr()), Poco::NullPointerException);
}
