// The live-streaming paths: what a session hands out and how the request
// paths that come back are recognised and read.
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using namespace Vornex::Tindral::Transcoding;

namespace {

// Holds neither a slash nor a dot, so it stays one path component and comes back whole when a
// built path is parsed.
const char* const SESSION = "session4-6d0c3a1e-52b7-4f09-9e2a-7c1b8d4e5f60";

// A topology with one muxer per extension, each with one main playlist.
AutoPtr<LiveTopology> topologyWith(LiveTopology::Type type, const String& prefix, std::initializer_list<const char*> extensions)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(type, 3.0, 10.0, prefix));
	for (const char* extension : extensions)
	{
		// The position in the list becomes the mx number: {"ts", "aac"} gives mx0-pl0 for ts and
		// mx1-pl0 for aac. Reordering a caller's list therefore changes the names it has to
		// expect.
		AutoPtr<LiveTopology::LiveMuxer> muxer(new LiveTopology::LiveMuxer(extension));
		topology->addMuxer(muxer);
		muxer->addPlaylist(new LiveTopology::MainPlaylist);
	}
	return topology;
}

AutoPtr<LiveTopology::Playlist> firstPlaylist(const LiveTopology& topology, int muxer = 0)
{
	return topology.muxers[muxer].cast<LiveTopology::LiveMuxer>()->playlists[0];
}

} // namespace

TEST(PlaylistPathsTest, PathsOfASession)
{
	AutoPtr<LiveTopology> regular = topologyWith(LiveTopology::REGULAR, "", {"ts", "aac"});
	AutoPtr<LiveTopology> iframe = topologyWith(LiveTopology::IFRAME, "iframe", {"ts"});
	PlaylistUtil util(SESSION, {regular, iframe}, AutoPtr<EncryptionState>());

	const std::string s = SESSION;
	EXPECT_EQ("/live-transcoding/playlist/" + s + "/master.m3u8", util.masterPlaylistPath());
	EXPECT_EQ("/live-transcoding/playlist/" + s + "/mx0-pl0.m3u8", util.playlistPath("mx0-pl0"));
	EXPECT_EQ("/live-transcoding/segment/" + s + "/mx0-pl0/segment7.ts", util.segmentPath(*firstPlaylist(*regular), 7));
	EXPECT_EQ("/live-transcoding/segment/" + s + "/mx0-pl0/segment0.ts", util.segmentPath(*firstPlaylist(*regular), 0));
	EXPECT_EQ("/live-transcoding/segment/" + s + "/mx1-pl0/segment0.aac", util.segmentPath(*firstPlaylist(*regular, 1), 0));
	// The header of an I-frame playlist is asked for like a segment, under the reserved index
	// 999999999, so it needs no path form of its own.
	EXPECT_EQ("/live-transcoding/segment/" + s + "/iframe-mx0-pl0/segment999999999.ts",
		util.segmentPath(*firstPlaylist(*iframe), PlaylistUtil::IFRAME_HEADER_SEGMENT_INDEX));
	EXPECT_EQ("/live-transcoding/keep/" + s, util.keepSessionPath());
	EXPECT_EQ("segment12.aac", util.segmentFileName(*firstPlaylist(*regular, 1), "12"));
	EXPECT_EQ("/live-transcoding/playlist/", PlaylistUtil::playlistPrefix());
	EXPECT_EQ("/live-transcoding/segment/", PlaylistUtil::segmentPrefix());
	EXPECT_EQ("/live-transcoding/keep/", PlaylistUtil::keepSessionPrefix());
}

TEST(PlaylistPathsTest, SegmentPathOfAPlaylistWithoutMuxerThrows)
{
	PlaylistUtil util(SESSION, {}, AutoPtr<EncryptionState>());
	// The extension of a segment comes from the playlist's muxer, and this playlist was never
	// added to one. It lives on the stack, so it must not be handed to an AutoPtr, which would try
	// to delete it.
	LiveTopology::MainPlaylist orphan;
	EXPECT_THROW(util.segmentPath(orphan, 0), Poco::NullPointerException);
}

TEST(PlaylistPathsTest, SimplePlaybackPatterns)
{
	AutoPtr<LiveTopology> simple = topologyWith(LiveTopology::SIMPLE, "simple", {"mkv"});
	AutoPtr<LiveTopology::LiveMuxer> vtt(new LiveTopology::LiveMuxer("vtt"));
	simple->addMuxer(vtt);
	vtt->addPlaylist(new LiveTopology::AlternativePlaylist);
	simple->addSimplePlaylistDescription(new LiveTopology::SimplePlaylistDescription(firstPlaylist(*simple)));
	simple->addSimplePlaylistDescription(new LiveTopology::SimplePlaylistDescription(vtt->playlists[0]));
	PlaylistUtil util(SESSION, {simple}, AutoPtr<EncryptionState>());

	// Seeded with a word that no pattern can equal, so that an output left alone can be told from
	// one that was cleared.
	String main = "unchanged";
	String alternative = "unchanged";
	// A pattern is a segment path with ${TIME} where the index would be. The -alt suffix of the
	// alternative playlist shows in its directory name.
	util.getURLPatternsForSimplePlayback(*simple, main, alternative);
	const std::string s = SESSION;
	EXPECT_EQ("/live-transcoding/segment/" + s + "/simple-mx0-pl0/segment${TIME}.mkv", main);
	EXPECT_EQ("/live-transcoding/segment/" + s + "/simple-mx1-pl0-alt/segment${TIME}.vtt", alternative);

	// Without an alternative playlist that output stays as it was.
	AutoPtr<LiveTopology> mediaOnly = topologyWith(LiveTopology::SIMPLE, "simple", {"mkv"});
	mediaOnly->addSimplePlaylistDescription(new LiveTopology::SimplePlaylistDescription(firstPlaylist(*mediaOnly)));
	// The call above overwrote it, so the seed is set again before the second topology is tried.
	alternative = "unchanged";
	util.getURLPatternsForSimplePlayback(*mediaOnly, main, alternative);
	EXPECT_EQ("unchanged", alternative);

	// The placeholder is no index.
	String extension;
	EXPECT_EQ(-1, PlaylistUtil::parseSegmentFileName("segment${TIME}.mkv", extension));
}

TEST(PlaylistPathsTest, RecognisedPaths)
{
	struct Case
	{
		const char* path;
		bool playlist;
		bool segment;
		bool keep;
	};
	// A prefix counts only with at least one character after it: playlist/ alone is refused,
	// playlist/x is accepted although it names no session. The comparison is exact, so a capital
	// P, a missing leading slash or a missing slash after "playlist" fails.
	const Case cases[] = {
		{"/live-transcoding/playlist/", false, false, false},
		{"/live-transcoding/playlist/x", true, false, false},
		{"/live-transcoding/segment/", false, false, false},
		{"/live-transcoding/segment/S/N/segment3.ts", false, true, false},
		{"/live-transcoding/keep/", false, false, false},
		{"/live-transcoding/keep/S", false, false, true},
		{"/live-transcoding/Playlist/S/master.m3u8", false, false, false},
		{"/live-transcoding", false, false, false},
		{"", false, false, false},
		{"live-transcoding/playlist/S/master.m3u8", false, false, false},
		{"/live-transcoding/playlistS/master.m3u8", false, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.path);
		EXPECT_EQ(c.playlist, PlaylistUtil::isPlaylistPath(c.path));
		EXPECT_EQ(c.segment, PlaylistUtil::isSegmentPath(c.path));
		EXPECT_EQ(c.keep, PlaylistUtil::isKeepSessionPath(c.path));
	}
}

TEST(PlaylistPathsTest, PlaylistPathsParse)
{
	struct Case
	{
		const char* path;
		const char* session;
		const char* name;
		const char* extension;
	};
	// The path is read from its end: the last component is split at its last dot, and the
	// component before it is the session. So playlist/x has the session "playlist", and x.y.m3u8
	// has the name "x.y". The session is cut at a dot, S.d giving "S", and an empty component is
	// skipped. A query is not split off but stays in the extension.
	const Case cases[] = {
		{"/live-transcoding/playlist/S/master.m3u8", "S", "master", "m3u8"},
		{"/live-transcoding/playlist/S/mx0-pl0.m3u8", "S", "mx0-pl0", "m3u8"},
		{"/live-transcoding/playlist/S/mx1-pl0-alt.txt", "S", "mx1-pl0-alt", "txt"},
		{"/live-transcoding/playlist/x", "playlist", "x", ""},
		{"/live-transcoding/playlist/x.m3u8", "playlist", "x", "m3u8"},
		{"/live-transcoding/playlist/a/b/x.m3u8", "b", "x", "m3u8"},
		{"/live-transcoding/playlist/S/master.m3u8?x=1", "S", "master", "m3u8?x=1"},
		{"/live-transcoding/playlist/S.d/x.y.m3u8", "S", "x.y", "m3u8"},
		{"/live-transcoding/playlist/S/", "S", "", ""},
		{"/live-transcoding/playlist/S//x.m3u8", "S", "x", "m3u8"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.path);
		// There is no result that could report a failure, so the seeds show that each output is
		// overwritten, with an empty string where the path has no such part.
		String session = "old";
		String name = "old";
		String extension = "old";
		PlaylistUtil::parsePlaylistPath(c.path, session, name, extension);
		EXPECT_EQ(c.session, session);
		EXPECT_EQ(c.name, name);
		EXPECT_EQ(c.extension, extension);
	}
}

TEST(PlaylistPathsTest, SegmentPathsParse)
{
	struct Case
	{
		const char* path;
		bool ok;
		const char* session;
		const char* playlist;
		int index;
		const char* extension;
	};
	// Between the prefix and the file name there must be exactly two components, though the
	// playlist may be empty. The pattern may start inside the file name, and text after the
	// extension is ignored: xsegment1,000.vtt gives 1000 and segment5.ts.gz gives "ts". Index -1
	// is the mark for failure, so segment-1.ts is refused while segment-5.ts yields -5.
	// 99999999999 is refused because it does not fit an int.
	const Case cases[] = {
		{"/live-transcoding/segment/S/N/segment3.ts", true, "S", "N", 3, "ts"},
		{"/live-transcoding/segment/S/mx1-pl0-alt/segment0.aac", true, "S", "mx1-pl0-alt", 0, "aac"},
		{"/live-transcoding/segment/S/iframe-mx0-pl0/segment999999999.ts", true, "S", "iframe-mx0-pl0", 999999999, "ts"},
		{"/live-transcoding/segment/S//segment3.ts", true, "S", "", 3, "ts"},
		{"/live-transcoding/segment/S/N/segment5.ts.gz", true, "S", "N", 5, "ts"},
		{"/live-transcoding/segment/S/N/segment-5.ts", true, "S", "N", -5, "ts"},
		{"/live-transcoding/segment/S/N/xsegment1,000.vtt", true, "S", "N", 1000, "vtt"},
		{"/live-transcoding/segment/S/N/segment.x.segment4.mkv", true, "S", "N", 4, "mkv"},
		// Refused cleanly.
		{"/live-transcoding/segment/S/N/extra/segment3.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/segment3.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment3.ts/", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/Segment3.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segmentabc.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment12abc.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment-1.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment3.", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment3", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment99999999999.ts", false, "", "", 0, ""},
		{"/live-transcoding/segment/S/N/segment${TIME}.mkv", false, "", "", 0, ""},
		{"/live-transcoding/segment/", false, "", "", 0, ""},
		{"/live-transcoding/seg", false, "", "", 0, ""},
		{"", false, "", "", 0, ""},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.path);
		String session;
		String playlist;
		int index = 0;
		String extension;
		// Fatal on a mismatch, as the outputs mean nothing when the result is not the expected
		// one. The rows for refused paths carry filler values that are not compared.
		ASSERT_EQ(c.ok, PlaylistUtil::parseSegmentPath(c.path, session, playlist, index, extension));
		if (!c.ok)
			continue;
		EXPECT_EQ(c.session, session);
		EXPECT_EQ(c.playlist, playlist);
		EXPECT_EQ(c.index, index);
		EXPECT_EQ(c.extension, extension);
	}
}

TEST(PlaylistPathsTest, SegmentFileNames)
{
	struct Case
	{
		const char* name;
		int index;
		const char* extension;
	};
	// The index text may start with a blank or a plus sign and end in L, and it must fit an int:
	// 2147483647 is read, 2147483648 gives -1. The lowest int is allowed too; its literal has a
	// wider type than int, but a constant that fits may stand in the braces.
	const Case cases[] = {
		{"segment12.ts", 12, "ts"},
		{"segment 7.ts", 7, "ts"},
		{"segment+8.ts", 8, "ts"},
		{"segment9L.ts", 9, "ts"},
		{"segment2147483647.ts", 2147483647, "ts"},
		{"segment2147483648.ts", -1, "keep"},
		{"segment-2147483648.ts", -2147483648, "ts"},
		{"segment-.ts", -1, "keep"},
		{"segment,.ts", -1, "keep"},
		{"segmentabc.ts", -1, "keep"},
		{"segment..ts", -1, "keep"},
		{"", -1, "keep"},
		{"segment", -1, "keep"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A failure leaves the extension alone, except where the pattern
		// matched and only the index text was unusable.
		String extension = "keep";
		EXPECT_EQ(c.index, PlaylistUtil::parseSegmentFileName(c.name, extension));
		if (c.index != -1)
		{
			EXPECT_EQ(c.extension, extension);
		}
	}
	String extension = "keep";
	EXPECT_EQ(-1, PlaylistUtil::parseSegmentFileName("no match.ts", extension));
	EXPECT_EQ("keep", extension);
}

TEST(PlaylistPathsTest, KeepSessionPathsParse)
{
	// One variable serves all four calls, so the last one also shows that a bare prefix clears the
	// old value "S/more". Everything after the prefix is taken as the session, query and further
	// slashes included.
	String session;
	PlaylistUtil::parseKeepSessionPath("/live-transcoding/keep/S", session);
	EXPECT_EQ("S", session);
	PlaylistUtil::parseKeepSessionPath("/live-transcoding/keep/S?x=1", session);
	EXPECT_EQ("S?x=1", session);
	PlaylistUtil::parseKeepSessionPath("/live-transcoding/keep/S/more", session);
	EXPECT_EQ("S/more", session);
	PlaylistUtil::parseKeepSessionPath("/live-transcoding/keep/", session);
	EXPECT_EQ("", session);
}

// Seeded random paths under the prefixes: parsing never crashes, never
// hangs, and whatever parses builds back to the same path.
TEST(PlaylistPathsTest, RandomPathsParseSafely)
{
	// The fixed seed and an engine whose sequence the standard defines give the same paths on each
	// run, so a failure can be repeated.
	std::mt19937 random(20261217);
	// Weighted towards characters the parsers react to: the letters of "segment", digits, signs,
	// separators and parts of the placeholder.
	const std::string alphabet = "segmnt/.0123456789-+,L ${}?=%abcxyz";
	const std::string prefixes[] = {"/live-transcoding/segment/", "/live-transcoding/playlist/", "/live-transcoding/keep/", ""};
	for (int round = 0; round < 20000; ++round)
	{
		std::string path = prefixes[random() % 4];
		// Every hundredth round may reach 3999 characters, the others 59, so a parser whose time
		// or stack use grows badly with length would show it.
		const int length = static_cast<int>(random() % (round % 100 == 0 ? 4000 : 60));
		// About one character in sixteen is an arbitrary byte, so zero bytes and invalid UTF-8 can
		// occur too.
		for (int i = 0; i < length; ++i)
			path += random() % 16 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];

		String session;
		String playlist;
		String extension;
		int index = 0;
		// Whatever else the path held, an accepted one must give two single components and an
		// index other than the failure mark.
		if (PlaylistUtil::parseSegmentPath(path, session, playlist, index, extension))
		{
			EXPECT_EQ(std::string::npos, session.find('/'));
			EXPECT_EQ(std::string::npos, playlist.find('/'));
			EXPECT_NE(-1, index);
		}
		String name;
		PlaylistUtil::parsePlaylistPath(path, session, name, extension);
		PlaylistUtil::parseKeepSessionPath(path, session);
	}

	// Built segment paths read back.
	AutoPtr<LiveTopology> topology = topologyWith(LiveTopology::REGULAR, "", {"ts", "aac", "vtt"});
	for (int round = 0; round < 200; ++round)
	{
		// The modulo comes before the cast, so the index lies between 0 and 999999999 and fits an
		// int; the top value is the reserved header index.
		const int index = static_cast<int>(random() % 1000000000);
		const int muxer = static_cast<int>(random() % 3);
		PlaylistUtil util(SESSION, {topology}, AutoPtr<EncryptionState>());
		AutoPtr<LiveTopology::Playlist> playlist = firstPlaylist(*topology, muxer);
		String session;
		String name;
		String extension;
		int parsed = -1;
		ASSERT_TRUE(PlaylistUtil::parseSegmentPath(util.segmentPath(*playlist, index), session, name, parsed, extension));
		EXPECT_EQ(SESSION, session);
		EXPECT_EQ(playlist->playlistName(), name);
		EXPECT_EQ(index, parsed);
		EXPECT_EQ(playlist->muxer.get()->extension, extension);
	}
}
