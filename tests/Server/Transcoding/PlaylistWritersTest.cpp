// The playlist texts of a session: master playlist with renditions and
// variants, regular and I-frame media playlists, encrypted and not.
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

#include "QuillonTest/HlsPlaylistChecker.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <sstream>
#include <string>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using namespace Vornex::Tindral::Transcoding;

namespace {

const char* const S = "S";

// Each muxer gets one playlist and one branch, whose codec and bitrate end up in CODECS and
// BANDWIDTH. The muxer's place in the topology gives the mx number, so the order of calls fixes
// the names: a second call with an alternative playlist yields mx1-pl0-alt. The playlist is
// returned so that a group or a description can refer to it.
AutoPtr<LiveTopology::Playlist> addMuxer(LiveTopology& topology, const char* extension, const char* codec, int bitrate,
	bool alternative)
{
	AutoPtr<LiveTopology::LiveMuxer> muxer(new LiveTopology::LiveMuxer(extension));
	muxer->branches.push_back(new Topology::Branch(new SimpleProfile(codec, bitrate, false)));
	topology.addMuxer(muxer);
	AutoPtr<LiveTopology::Playlist> playlist;
	if (alternative)
		playlist = new LiveTopology::AlternativePlaylist;
	else
		playlist = new LiveTopology::MainPlaylist;
	muxer->addPlaylist(playlist);
	return playlist;
}

// Groups are numbered in the order they are added, group0 first. Each holds a single playlist,
// which is why the renditions in the expected texts are all called stream0.
AutoPtr<LiveTopology::Group> addGroup(LiveTopology& topology, Topology::Stream::Type type, const AutoPtr<LiveTopology::Playlist>& playlist)
{
	AutoPtr<LiveTopology::Group> group(new LiveTopology::Group(type));
	group->addPlaylist(playlist);
	topology.addGroup(group);
	return group;
}

// Video variant mx0-pl0, audio groups AAC and AC-3, a WebVTT group, and
// the key-frame topology beside it.
struct Session
{
	// The order of the calls fixes the names that the expected texts rely on: video is mx0, AAC
	// mx1, AC-3 mx2 and WebVTT mx3, with group0 to group2 for the last three. Without audio the
	// WebVTT playlist moves up to mx1 and its group to group0. The default 12.5 seconds in steps
	// of 5 give pieces of 5, 5 and 2.5.
	Session(double segmentDuration = 5.0, double totalDuration = 12.5, bool withAudio = true)
	{
		regular = new LiveTopology(LiveTopology::REGULAR, segmentDuration, totalDuration, "");
		AutoPtr<LiveTopology::Playlist> video = addMuxer(*regular, "ts", "avc1.4d001f", 1500000, false);
		AutoPtr<LiveTopology::Group> aac;
		AutoPtr<LiveTopology::Group> ac3;
		if (withAudio)
		{
			aac = addGroup(*regular, Topology::Stream::AUDIO, addMuxer(*regular, "aac", "mp4a.40.2", 128000, true));
			ac3 = addGroup(*regular, Topology::Stream::AUDIO, addMuxer(*regular, "ac3", "ac-3", 448000, true));
		}
		AutoPtr<LiveTopology::Group> text =
			addGroup(*regular, Topology::Stream::SUBTITLE, addMuxer(*regular, "vtt", "wvtt", 0, true));
		AutoPtr<LiveTopology::MainPlaylist> main = video.cast<LiveTopology::MainPlaylist>();
		if (withAudio)
		{
			// The same video playlist is described twice, once with each audio group, so the
			// master playlist offers two variants with one URI. The null argument is the place of
			// a video group.
			regular->addMainPlaylistDescription(new LiveTopology::MainPlaylistDescription(main, aac, nullptr, text));
			regular->addMainPlaylistDescription(new LiveTopology::MainPlaylistDescription(main, ac3, nullptr, text));
		}
		else
		{
			regular->addMainPlaylistDescription(new LiveTopology::MainPlaylistDescription(main, nullptr, nullptr, text));
		}

		// These durations do not follow the constructor's arguments; a test that needs others sets
		// them on the topology afterwards. 7.5 seconds in steps of 3 leave a last piece of 1.5.
		iframe = new LiveTopology(LiveTopology::IFRAME, 3.0, 7.5, "iframe");
		iframe->addIFramePlaylistDescription(
			new LiveTopology::IFramePlaylistDescription(addMuxer(*iframe, "ts", "avc1.4d001f", 300000, false)));
	}

	// A new PlaylistUtil is built on each call over the shared topologies, so a duration changed
	// between two calls shows in the next text. The name "master" selects the master playlist, and
	// a null state means no encryption.
	std::string write(const String& name, const AutoPtr<EncryptionState>& state = AutoPtr<EncryptionState>(),
		const String& userAgent = "", double clientVersion = 0) const
	{
		PlaylistUtil util(S, {regular, iframe}, state);
		std::ostringstream out;
		util.writePlaylist(name, out, userAgent, clientVersion);
		return out.str();
	}

	AutoPtr<LiveTopology> regular;
	AutoPtr<LiveTopology> iframe;
};

const char* const IPAD_7 = "Mozilla/5.0 (iPad; CPU OS 7_1 like Mac OS X) AppleWebKit/537.51.2";

} // namespace

TEST(PlaylistWritersTest, MasterPlaylist)
{
	Session session;
	// BANDWIDTH is the sum of the video and its audio group: 1500000 + 128000 = 1628000 and
	// 1500000 + 448000 = 1948000. CODECS is sorted, so ac-3 comes before avc1, and it leaves out
	// wvtt. Version 210 turns the client flag on for this user agent, which marks the audio
	// renditions with LANGUAGE="ZXX" and gives the subtitles DEFAULT=YES instead of FORCED=YES.
	EXPECT_EQ(
		"#EXTM3U\n"
		"#EXT-X-VERSION:4\n"
		"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"group0\",NAME=\"stream0\",AUTOSELECT=YES,URI=\"/live-transcoding/playlist/S/mx1-pl0-alt.m3u8\",LANGUAGE=\"ZXX\"\n"
		"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"group1\",NAME=\"stream0\",AUTOSELECT=YES,URI=\"/live-transcoding/playlist/S/mx2-pl0-alt.m3u8\",LANGUAGE=\"ZXX\"\n"
		"#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"group2\",NAME=\"stream0\",AUTOSELECT=YES,URI=\"/live-transcoding/playlist/S/mx3-pl0-alt.m3u8\",CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog\",DEFAULT=YES\n"
		"#EXT-X-STREAM-INF:BANDWIDTH=1628000,CODECS=\"avc1.4d001f,mp4a.40.2\",PROGRAM-ID=0,AUDIO=\"group0\",SUBTITLES=\"group2\"\n"
		"/live-transcoding/playlist/S/mx0-pl0.m3u8\n"
		"#EXT-X-STREAM-INF:BANDWIDTH=1948000,CODECS=\"ac-3,avc1.4d001f\",PROGRAM-ID=0,AUDIO=\"group1\",SUBTITLES=\"group2\"\n"
		"/live-transcoding/playlist/S/mx0-pl0.m3u8\n"
		"#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=300000,CODECS=\"avc1.4d001f\",PROGRAM-ID=0,URI=\"/live-transcoding/playlist/S/iframe-mx0-pl0.m3u8\"\n",
		session.write("master", AutoPtr<EncryptionState>(), IPAD_7, 210));

	// The flag off: no language mark, forced subtitles.
	EXPECT_EQ(
		"#EXTM3U\n"
		"#EXT-X-VERSION:4\n"
		"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"group0\",NAME=\"stream0\",AUTOSELECT=YES,URI=\"/live-transcoding/playlist/S/mx1-pl0-alt.m3u8\"\n"
		"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"group1\",NAME=\"stream0\",AUTOSELECT=YES,URI=\"/live-transcoding/playlist/S/mx2-pl0-alt.m3u8\"\n"
		"#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"group2\",NAME=\"stream0\",AUTOSELECT=YES,URI=\"/live-transcoding/playlist/S/mx3-pl0-alt.m3u8\",CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog\",FORCED=YES\n"
		"#EXT-X-STREAM-INF:BANDWIDTH=1628000,CODECS=\"avc1.4d001f,mp4a.40.2\",PROGRAM-ID=0,AUDIO=\"group0\",SUBTITLES=\"group2\"\n"
		"/live-transcoding/playlist/S/mx0-pl0.m3u8\n"
		"#EXT-X-STREAM-INF:BANDWIDTH=1948000,CODECS=\"ac-3,avc1.4d001f\",PROGRAM-ID=0,AUDIO=\"group1\",SUBTITLES=\"group2\"\n"
		"/live-transcoding/playlist/S/mx0-pl0.m3u8\n"
		"#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=300000,CODECS=\"avc1.4d001f\",PROGRAM-ID=0,URI=\"/live-transcoding/playlist/S/iframe-mx0-pl0.m3u8\"\n",
		session.write("master", AutoPtr<EncryptionState>(), IPAD_7, 150));
}

TEST(PlaylistWritersTest, MasterPlaylistWithoutAudioGroups)
{
	Session session(5.0, 12.5, false);
	const std::string text = session.write("master");
	// With no audio there is one variant with the video's own bitrate, and the subtitles take
	// group0 because no audio group was added before them.
	EXPECT_NE(std::string::npos,
		text.find("#EXT-X-STREAM-INF:BANDWIDTH=1500000,CODECS=\"avc1.4d001f\",PROGRAM-ID=0,SUBTITLES=\"group0\"\n"
				  "/live-transcoding/playlist/S/mx0-pl0.m3u8\n"));
	EXPECT_EQ(std::string::npos, text.find("AUDIO"));
}

TEST(PlaylistWritersTest, VariantCodecsAreSortedAndUnique)
{
	LiveTopology topology(LiveTopology::REGULAR, 5.0, 10.0, "");
	AutoPtr<LiveTopology::Playlist> main = addMuxer(topology, "ts", "mp4a.40.2", 1000, false);
	AutoPtr<LiveTopology::Group> audio = addGroup(topology, Topology::Stream::AUDIO, addMuxer(topology, "aac", "mp4a.40.2", 64000, true));
	AutoPtr<LiveTopology::Group> video = addGroup(topology, Topology::Stream::VIDEO, addMuxer(topology, "ts", "avc1.42001f", 900000, true));
	// The bitrate of 5 must not appear in the sum: 965005 instead of 965000 would show that the
	// subtitles had been counted.
	AutoPtr<LiveTopology::Group> text = addGroup(topology, Topology::Stream::SUBTITLE, addMuxer(topology, "vtt", "wvtt", 5, true));
	LiveTopology::MainPlaylistDescription description(main.cast<LiveTopology::MainPlaylist>(), audio, video, text);
	// Four playlists give two codecs: mp4a.40.2 occurs in the main playlist and in the audio group
	// but is listed once, and wvtt is left out. Sorting puts avc1 first though it was added later.
	// Both mp4a bitrates still count.
	EXPECT_EQ(2u, description.codecs().size());
	EXPECT_EQ("avc1.42001f", *description.codecs().begin());
	EXPECT_EQ(1000 + 64000 + 900000, description.bitrate());
}

TEST(PlaylistWritersTest, ClientFlag)
{
	struct Case
	{
		const char* userAgent;
		double clientVersion;
		bool flag;
	};
	// The flag needs "CPU OS " followed by a major number, an underscore and a minor number: 7_1
	// and 8_0 pass, 6_1 is too old, and a bare 7 or x7_1 does not count. The client version must
	// also be high enough: 200 passes and 150 does not, except for the Apple TV, where 150 is
	// accepted. The text may end right after the version number.
	const Case cases[] = {
		{IPAD_7, 210, true},
		{IPAD_7, 150, false},
		{"AppleCoreMedia/1.0.0.11B554a (Apple TV; U; CPU OS 7_0_4 like Mac OS X; en_us)", 150, true},
		{"Mozilla/5.0 (iPhone; CPU OS 6_1 like Mac OS X)", 210, false},
		{"Mozilla/5.0 (iPhone; CPU OS 7 like Mac OS X)", 210, false},
		{"Mozilla/5.0 (iPhone; CPU OS 8_0 like Mac OS X)", 200, true},
		{"Mozilla/5.0 (iPhone; CPU OS 8_0", 200, true},
		{"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9)", 300, false},
		{"CPU OS", 300, false},
		{"", 300, false},
		{"CPU OS x7_1", 300, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.userAgent);
		EXPECT_EQ(c.flag, PlaylistUtil::clientFlag(c.userAgent, c.clientVersion));
	}
}

TEST(PlaylistWritersTest, EncryptedRegularPlaylist)
{
	Session session;
	AutoPtr<EncryptionState> state(new EncryptionState);
	// The key path and the IV are read from the state that is also passed to the writer, so the
	// expected line holds for whatever values that state has.
	const std::string keyLine = "#EXT-X-KEY:METHOD=AES-128,URI=\"key://" + state->keyPath() + "\",IV=0x" +
		state->inititalizationVector().hex() + "\n";
	// Sixteen bytes in hex, the 128 bits that an AES-128 IV must have.
	EXPECT_EQ(32u, state->inititalizationVector().hex().size());
	// 12.5 seconds in steps of 5 leave 2.5 for the last entry. Decimal EXTINF values need playlist
	// version 3. The key line stands before the first segment because a key applies to the
	// segments that follow it.
	EXPECT_EQ(
		"#EXTM3U\n"
		"#EXT-X-VERSION:3\n"
		"#EXT-X-TARGETDURATION:5\n"
		"#EXT-X-ALLOW-CACHE:NO\n" + keyLine +
		"#EXTINF:5.000,\n"
		"/live-transcoding/segment/S/mx0-pl0/segment0.ts\n"
		"#EXTINF:5.000,\n"
		"/live-transcoding/segment/S/mx0-pl0/segment1.ts\n"
		"#EXTINF:2.500,\n"
		"/live-transcoding/segment/S/mx0-pl0/segment2.ts\n"
		"#EXT-X-ENDLIST\n",
		session.write("mx0-pl0", state));

	// Renditions carry their own muxer's extension.
	const std::string audio = session.write("mx1-pl0-alt", state);
	EXPECT_NE(std::string::npos, audio.find(keyLine + "#EXTINF:5.000,\n/live-transcoding/segment/S/mx1-pl0-alt/segment0.aac\n"));
	EXPECT_NE(std::string::npos, session.write("mx3-pl0-alt").find("/live-transcoding/segment/S/mx3-pl0-alt/segment2.vtt\n"));
	EXPECT_EQ(std::string::npos, session.write("mx3-pl0-alt").find("#EXT-X-KEY"));
}

// I-frame playlists also name a target duration, which every media
// playlist must have.
TEST(PlaylistWritersTest, IFramePlaylist)
{
	Session session;
	// EXTINF is a whole number here, cut and not rounded: the last 1.5 seconds are listed as 1.
	// EXT-X-MAP names the header under the reserved segment index, apart from the counted
	// segments.
	EXPECT_EQ(
		"#EXTM3U\n"
		"#EXT-X-VERSION:6\n"
		"#EXT-X-TARGETDURATION:3\n"
		"#EXT-X-I-FRAMES-ONLY\n"
		"#EXT-X-ALLOW-CACHE:NO\n"
		"#EXT-X-MAP:URI=\"/live-transcoding/segment/S/iframe-mx0-pl0/segment999999999.ts\"\n"
		"#EXTINF:3,\n"
		"/live-transcoding/segment/S/iframe-mx0-pl0/segment0.ts\n"
		"#EXTINF:3,\n"
		"/live-transcoding/segment/S/iframe-mx0-pl0/segment1.ts\n"
		"#EXTINF:1,\n"
		"/live-transcoding/segment/S/iframe-mx0-pl0/segment2.ts\n"
		"#EXT-X-ENDLIST\n",
		session.write("iframe-mx0-pl0"));

	// A remainder under a second is left out, though its index counts.
	session.iframe->totalDuration = 6.5;
	const std::string text = session.write("iframe-mx0-pl0");
	// 6.5 - 2 * 3 leaves 0.5, which cuts to 0, so the list ends after segment1.
	EXPECT_NE(std::string::npos, text.find("segment1.ts\n#EXT-X-ENDLIST\n"));
	EXPECT_EQ(std::string::npos, text.find("segment2.ts"));

	AutoPtr<EncryptionState> state(new EncryptionState);
	EXPECT_NE(std::string::npos, session.write("iframe-mx0-pl0", state)
		.find("#EXT-X-ALLOW-CACHE:NO\n#EXT-X-KEY:METHOD=AES-128,URI=\"key://" + state->keyPath() + "\",IV=0x"));
}

TEST(PlaylistWritersTest, SegmentLists)
{
	struct Case
	{
		double segmentDuration;
		double totalDuration;
		const char* entries;
	};
	const double inf = std::numeric_limits<double>::infinity();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// Durations are cut to three decimals, so 11.9999 - 10 gives 1.999 and not 2.000. A total
	// shorter than one step gives a single short entry, and a total of zero or less gives none. A
	// zero, negative or NaN step and an infinite or NaN total yield no finite count of segments,
	// so they must be caught before any are listed.
	const Case cases[] = {
		{5.0, 10.0, "5.000 5.000 "},
		{5.0, 12.34, "5.000 5.000 2.340 "},
		{5.0, 11.9999, "5.000 5.000 1.999 "},
		{3.0, 2.0, "2.000 "},
		{3.0, 0.6666666666666666, "0.666 "},
		{5.0, 0.0, ""},
		{5.0, -3.0, ""},
		// No usable step or length: header lines and the end tag only.
		{0.0, 60.0, ""},
		{-5.0, 60.0, ""},
		{nan, 60.0, ""},
		{5.0, inf, ""},
		{5.0, nan, ""},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.segmentDuration) + " " + std::to_string(c.totalDuration));
		Session session;
		session.regular->segmentDuration = c.segmentDuration;
		session.regular->totalDuration = c.totalDuration;
		std::istringstream lines(session.write("mx0-pl0"));
		std::string line;
		std::string entries;
		int tags = 0;
		int paths = 0;
		std::string last;
		while (std::getline(lines, line))
		{
			// Takes off the eight characters of the tag and the comma at the end: "#EXTINF:5.000,"
			// has 14 characters, and substr(8, 5) leaves "5.000".
			if (line.compare(0, 8, "#EXTINF:") == 0)
				entries += line.substr(8, line.size() - 9) + " ";
			else if (line[0] == '#')
				++tags;
			else
				++paths;
			last = line;
		}
		EXPECT_EQ(c.entries, entries);
		// The opening line, version, target duration, cache tag and end tag. EXTINF lines are
		// counted apart, so the number is the same for an empty list.
		EXPECT_EQ(5, tags);
		EXPECT_EQ("#EXT-X-ENDLIST", last);

		session.iframe->segmentDuration = c.segmentDuration;
		session.iframe->totalDuration = c.totalDuration;
		const std::string iframe = session.write("iframe-mx0-pl0");
		// 15 is the length of the end tag with its line break. The same durations must bring the
		// I-frame writer to an end too, an infinite total included.
		EXPECT_EQ("#EXT-X-ENDLIST\n", iframe.substr(iframe.size() - 15));
	}

	// A simple topology is a stream, not a playlist: nothing is written.
	Session session;
	AutoPtr<LiveTopology> simple(new LiveTopology(LiveTopology::SIMPLE, 0.0, 60.0, "simple"));
	addMuxer(*simple, "mkv", "avc1.4d001f", 1, false);
	PlaylistUtil util(S, {session.regular, simple}, AutoPtr<EncryptionState>());
	std::ostringstream out;
	// The name does belong to a playlist of this util; it is the type SIMPLE that keeps the writer
	// silent. The master playlist leaves such a topology out as well.
	util.writePlaylist("simple-mx0-pl0", out, "", 0);
	EXPECT_EQ("", out.str());
	std::ostringstream master;
	util.writeMasterPlaylist(master, "", 0);
	EXPECT_EQ(std::string::npos, master.str().find("simple"));
}

TEST(PlaylistWritersTest, ListedDurationLeavesOutPiecesWithoutAFrameAndBoundsTheList)
{
	const double inf = std::numeric_limits<double>::infinity();
	// A leftover shorter than one frame is dropped, so 60.039 becomes 60. In binary 60.04 - 60
	// comes out just below 0.04, so a bare comparison would lose that one frame. The bound is
	// maxSegments times the step, 100 * 3 = 300, which also covers infinity. A whole duration
	// shorter than a frame is kept, and without a step the total passes through.
	const struct
	{
		double total;
		double segment;
		double frame;
		int maxSegments;
		double listed;
	} cases[] = {
		{60.0, 3.0, 0.04, 100, 60.0},
		{60.000002, 3.0, 0.04, 100, 60.0},      // a duration kept in single precision
		{60.039, 3.0, 0.04, 100, 60.0},         // less than a frame
		{60.04, 3.0, 0.04, 100, 60.04},         // one frame
		{61.5, 3.0, 0.04, 100, 61.5},
		{0.02, 3.0, 0.04, 100, 0.02},           // shorter than a frame, but all there is
		{1e12, 3.0, 0.04, 100, 300.0},          // a claimed duration beyond the bound
		{inf, 3.0, 0.04, 100, 300.0},
		{60.0, 0.0, 0.04, 100, 60.0},           // no step: the simple topologies
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.segment));
		EXPECT_EQ(c.listed, PlaylistUtil::listedDuration(c.total, c.segment, c.frame, c.maxSegments));
	}

	// The writers, and the segments a request may ask for, follow the same count.
	Session session;
	session.regular->segmentDuration = 3.0;
	// 60 / 3 = 20 segments, with 19 as the last index. The 0.000002 left in would add a
	// twenty-first entry of 0.000 seconds.
	session.regular->totalDuration = PlaylistUtil::listedDuration(60.000002, 3.0, 0.04, 30000);
	const std::string text = session.write("mx0-pl0");
	EXPECT_EQ(std::string::npos, text.find("#EXTINF:0.000")) << text;
	EXPECT_NE(std::string::npos, text.find("segment19.ts\n#EXT-X-ENDLIST\n")) << text;
	EXPECT_EQ(20, PlaylistUtil::segmentCount(*session.regular));
	// 1e300 / 3 does not fit an int, so the duration must be bounded before segments are counted.
	// Here it becomes 30000 * 3 = 90000 seconds, which the rows for 29999 and 30000 further down
	// rely on.
	session.regular->totalDuration = PlaylistUtil::listedDuration(1e300, 3.0, 0.04, 30000);
	EXPECT_EQ(30000, PlaylistUtil::segmentCount(*session.regular));
	std::istringstream lines(session.write("mx0-pl0"));
	int entries = 0;
	for (std::string line; std::getline(lines, line);)
		entries += line.compare(0, 8, "#EXTINF:") == 0;
	EXPECT_EQ(30000, entries);

	session.iframe->totalDuration = 6.5;
	AutoPtr<LiveTopology> simple(new LiveTopology(LiveTopology::SIMPLE, 0.0, 60.5, "simple"));
	// The topology is held by reference, so a row sees the durations set above. The header index
	// is valid for the I-frame topology but not for the regular one. A simple topology has no
	// step, and its index is held against the total duration: 60 lies within 60.5, 61 does not.
	const struct
	{
		const LiveTopology& topology;
		int index;
		bool listed;
	} indices[] = {
		{*session.regular, 0, true}, {*session.regular, 29999, true}, {*session.regular, 30000, false},
		{*session.regular, -1, false}, {*session.regular, INT_MAX, false},
		{*session.iframe, 1, true}, {*session.iframe, 2, false}, // the half second is not listed
		{*session.iframe, PlaylistUtil::IFRAME_HEADER_SEGMENT_INDEX, true},
		{*session.regular, PlaylistUtil::IFRAME_HEADER_SEGMENT_INDEX, false},
		{*simple, 60, true}, {*simple, 61, false}, {*simple, -1, false},
	};
	for (const auto& c : indices)
		EXPECT_EQ(c.listed, PlaylistUtil::listsSegment(c.topology, c.index)) << c.topology.type << " " << c.index;
}

TEST(PlaylistWritersTest, UnknownPlaylistWritesNothing)
{
	Session session;
	EXPECT_EQ("", session.write("mx9-pl0"));
	EXPECT_EQ("", session.write(""));
	PlaylistUtil util(S, {session.regular, session.iframe}, AutoPtr<EncryptionState>());
	// The very same topology object is returned. Names are compared whole: "mx0" begins the name
	// mx0-pl0 but finds nothing, which gives a null pointer.
	EXPECT_EQ(session.iframe.get(), util.findTopologyForPlaylist("iframe-mx0-pl0").get());
	EXPECT_FALSE(util.findTopologyForPlaylist("mx0"));
}

TEST(PlaylistWritersTest, ThreeDecimals)
{
	// Digits past the third are cut, so 1.9999 gives 1.999 and not 2.000. The value 12.34 - 10.0 +
	// 1e-13 carries the kind of small error that binary arithmetic leaves, and it must still read
	// 2.340.
	EXPECT_EQ("5.000", PlaylistUtil::formatThreeDecimals(5.0));
	EXPECT_EQ("2.500", PlaylistUtil::formatThreeDecimals(2.5));
	EXPECT_EQ("1.999", PlaylistUtil::formatThreeDecimals(1.9999));
	EXPECT_EQ("0.666", PlaylistUtil::formatThreeDecimals(0.6666666666666666));
	EXPECT_EQ("2.340", PlaylistUtil::formatThreeDecimals(12.34 - 10.0 + 1e-13));
	EXPECT_EQ("120.000", PlaylistUtil::formatThreeDecimals(120.0));
}

// Every kind of playlist the writers make keeps the HLS rules: master in
// both client-flag states, video, audio, WebVTT and I-frame playlists, with
// and without a key, and the empty forms.
TEST(PlaylistWritersTest, PlaylistsKeepTheHlsRules)
{
	// The writers give paths without a host, and the checker resolves them against this address,
	// as a player does with the address it loaded the playlist from.
	const std::string base = "http://127.0.0.1:1/live-transcoding/playlist/S/master.m3u8";
	AutoPtr<EncryptionState> state(new EncryptionState);
	Session session;
	Session empty(0.0, 60.0);
	// Rows 0 and 6 are used again by index below, so a new row belongs at the end. The texts are
	// written while the array is built.
	struct Case
	{
		std::string name;
		std::string text;
		bool master;
	} cases[] = {
		{"master, flag on", session.write("master", AutoPtr<EncryptionState>(), IPAD_7, 210), true},
		{"master, flag off", session.write("master", AutoPtr<EncryptionState>(), IPAD_7, 150), true},
		{"video", session.write("mx0-pl0"), false},
		{"video, encrypted", session.write("mx0-pl0", state), false},
		{"audio, encrypted", session.write("mx1-pl0-alt", state), false},
		{"WebVTT", session.write("mx3-pl0-alt"), false},
		{"I-frame", session.write("iframe-mx0-pl0"), false},
		{"I-frame, encrypted", session.write("iframe-mx0-pl0", state), false},
		{"video, no step", empty.write("mx0-pl0"), false},
		{"I-frame, no step", empty.write("iframe-mx0-pl0"), false},
	};
	for (const Case& c : cases)
	{
		QuillonTest::HlsPlaylistChecker checker;
		checker.run(c.text, base);
		EXPECT_EQ("", checker.allFaults()) << c.name << "\n" << c.text;
		EXPECT_EQ(c.master, checker.isMaster) << c.name;
		// Media playlists are complete and carry the end tag; a master playlist has none.
		EXPECT_EQ(!c.master, checker.ended) << c.name;
	}

	QuillonTest::HlsPlaylistChecker master;
	master.run(cases[0].text, base);
	// Fatal, because the lines below read the first element. The two variants are the AAC and the
	// AC-3 one, which share one URI.
	ASSERT_EQ(2u, master.variants.size());
	EXPECT_EQ("http://127.0.0.1:1/live-transcoding/playlist/S/mx0-pl0.m3u8", master.variants[0].uri);
	ASSERT_EQ(1u, master.iFrameVariants.size());
	EXPECT_EQ("http://127.0.0.1:1/live-transcoding/playlist/S/iframe-mx0-pl0.m3u8", master.iFrameVariants[0].uri);
	EXPECT_EQ(3u, master.renditions.size());
	QuillonTest::HlsPlaylistChecker iframe;
	iframe.run(cases[6].text, base);
	EXPECT_TRUE(iframe.iFramesOnly);
	EXPECT_EQ("http://127.0.0.1:1/live-transcoding/segment/S/iframe-mx0-pl0/segment999999999.ts", iframe.map);
	// The header is reported as the map and is not among the three segments, which last 3, 3 and 1
	// seconds.
	EXPECT_EQ(3u, iframe.segments.size());
}

// The checker itself: each broken playlist yields the fault named.
TEST(PlaylistWritersTest, TheHlsCheckerFindsBrokenPlaylists)
{
	// A valid start for a media playlist, so that the lines a row adds to it bring in the fault.
	const std::string media = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n";
	// The fault is a part of the checker's message, not all of it. For 5.6 seconds against a
	// target of 5, HLS compares the rounded value, and 6 is more than 5. An IV of 0x00 has 8 bits
	// where 128 are needed.
	const struct
	{
		std::string text;
		const char* fault;
	} cases[] = {
		{"#EXT-X-VERSION:3\n#EXTM3U\n", "first line"},
		{"#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:5.0,\ns0.ts\n", "without EXT-X-TARGETDURATION"},
		{media + "#EXTINF:5.6,\ns0.ts\n", "longer than EXT-X-TARGETDURATION"},
		{"#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:4.5,\ns0.ts\n", "fractional EXTINF needs EXT-X-VERSION 3"},
		{media + "#EXTINF:5,\n", "EXTINF without its URI"},
		{media + "#EXTINF:5.0,\ns0.ts\n#EXT-X-MEDIA-SEQUENCE:1\n", "EXT-X-MEDIA-SEQUENCE after the first segment"},
		{media + "#EXT-X-ENDLIST\n#EXT-X-ENDLIST\n", "a second EXT-X-ENDLIST"},
		{"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-I-FRAMES-ONLY\n", "EXT-X-I-FRAMES-ONLY needs"},
		{"#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:3\n#EXT-X-I-FRAMES-ONLY\n#EXT-X-MAP:URI=\"h.ts\"\n",
			"EXT-X-MAP needs EXT-X-VERSION 5"},
		{"#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n#EXT-X-BYTERANGE:100\ns.ts\n",
			"without an offset"},
		{media + "#EXT-X-KEY:METHOD=AES-128,IV=0x00\n", "without URI"},
		{media + "#EXT-X-KEY:METHOD=AES-128,URI=\"key://k\",IV=0x00\n", "not 128 bits"},
		{media + "#EXT-X-MAP:URI=h.ts\n", "not a quoted string"},
		{"#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:5\n#EXT-X-ALLOW-CACHE:NO\n", "EXT-X-ALLOW-CACHE"},
		{media + "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", "master and media"},
		{"#EXTM3U\n#EXT-X-STREAM-INF:CODECS=\"avc1\"\nv.m3u8\n", "without BANDWIDTH"},
		{"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n", "not followed by its URI"},
		{"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nv.m3u8\n", "group \"a\" has no EXT-X-MEDIA"},
		{"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,BANDWIDTH=2\nv.m3u8\n", "malformed attribute list"},
		{"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"a\nv.m3u8\n", "malformed attribute list"},
		{"#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-STREAM-INF:BANDWIDTH=1,PROGRAM-ID=0\nv.m3u8\n", "PROGRAM-ID"},
		{"#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1\n", "without URI"},
		{"#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\",URI=\"i.m3u8\"\n", "with AUDIO"},
		{"#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"n\"\n", "without URI"},
		{"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"n\",URI=\"a.m3u8\"\n", "without GROUP-ID"},
		{"#EXTM3U\n#EXT-X-MEDIA:TYPE=TEXT,GROUP-ID=\"s\",NAME=\"n\",URI=\"a.m3u8\"\n", "TYPE \"TEXT\""},
		{"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\",FORCED=YES,URI=\"a.m3u8\"\n", "FORCED outside"},
		{"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\",DEFAULT=YES,AUTOSELECT=NO\n", "AUTOSELECT=YES"},
		{"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\"\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\"\n",
			"a second rendition"},
		{media + "#EXTINF:5,\nhttp://[bad/s.ts\n", "does not resolve"},
		{media + "stray.ts\n", "without EXTINF"},
	};
	for (const auto& c : cases)
	{
		QuillonTest::HlsPlaylistChecker checker;
		// Relative names such as s0.ts are resolved against this address, so only a malformed URI
		// is reported as one that does not resolve.
		checker.run(c.text, "http://127.0.0.1:1/p/list.m3u8");
		// The named fault has to be among those found; a broken playlist may yield others beside
		// it.
		EXPECT_NE(std::string::npos, checker.allFaults().find(c.fault)) << c.text << "---\n" << checker.allFaults();
	}
}
