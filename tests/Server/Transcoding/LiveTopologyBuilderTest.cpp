// The topologies a live-playback request makes of a media record: the
// regular presentation with its variants, renditions, subtitles and
// cellular variant, the key-frame topology and the two simple ones.
#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Tindral/Model/FileSystemShare.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "QuillonTest/SubtitleShares.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Logging::Message;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Subtitles::SubtitleReference;
using namespace Vornex::Tindral::Transcoding;

namespace {

// Media records and client requests are made up in memory and handed to an InitLiveTranscoding
// builder, and the topologies it returns are checked. The helpers muxers(), variants() and
// streams() flatten a topology into lines of text, so one comparison covers names, codecs and
// their order. Each test starts from movie() and request() and changes the few properties it is
// about. The fixture resets the process-wide preference and the captured log first, since both
// outlive a test.
typedef TranscodingService::InitRequest InitRequest;
typedef std::vector<std::string> Lines;

// The stream is returned after it has joined the record, so that callers can go on setting
// properties on it, as movie() does with the size, bitrate and channels.
MediaInfo::Stream::Ptr addStream(MediaInfo& info, MediaInfo::Stream::Type type, const char* name, const char* mimeType)
{
	MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(type, name));
	stream->setProperty(MediaInfo::PROP_MIME_TYPE, mimeType);
	info.addStream(stream);
	return stream;
}

// H.264 High 1080p (level 4) at 24 pictures a second with IDR frames, audio of the given kind and channels,
// and a subtitle stream of the given kind (none for nullptr).
MediaInfo::Ptr movie(const char* audioType = "audio/x-ac3", int channels = 6, const char* subtitleType = "text/x-raw")
{
	MediaInfo::Ptr info(new MediaInfo);
	info->setProperty(MediaInfo::PROP_DURATION, 30.0);
	MediaInfo::Stream::Ptr video = addStream(*info, MediaInfo::Stream::TYPE_VIDEO, "video0", "video/x-h264");
	video->setProperty(MediaInfo::PROP_WIDTH, 1920.0);
	video->setProperty(MediaInfo::PROP_HEIGHT, 1080.0);
	// The yardstick for the bitrate tests: 1 Mbit/s decides which encodings survive beside a
	// pass-through, and becomes the target bitrate when a turned source has to be encoded.
	video->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 1000000.0);
	video->setProperty(MediaInfo::PROP_H264_PROFILE, "high");
	video->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, true);
	video->setProperty(MediaInfo::PROP_FRAMERATE, Vornex::Tindral::Model::Fraction(24, 1));
	// The bytes 64 00 28 after the leading 01 reappear in avc1.640028, the codec expected wherever
	// this video is passed through; encoded variants show other values, such as avc1.64001f.
	video->setProperty(MediaInfo::PROP_CAPS, "video/x-h264, stream-format=(string)avc, codec_data=(buffer)01640028ffe1");
	MediaInfo::Stream::Ptr audio = addStream(*info, MediaInfo::Stream::TYPE_AUDIO, "audio0", audioType);
	audio->setProperty(MediaInfo::PROP_CHANNELS, static_cast<double>(channels));
	// Expected again as the effective bitrate of the copied AC-3 rendition in the cellular test.
	audio->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 448000.0);
	if (subtitleType)
		addStream(*info, MediaInfo::Stream::TYPE_SUBTITLE, "text0", subtitleType);
	return info;
}

// By default there is one alternative audio profile and no main one. That matters to the simple
// topology, which is refused when a main audio profile is asked for. An empty list, as in
// request({}), asks for no video profile at all.
InitRequest request(std::initializer_list<String> video, std::initializer_list<String> alternative = {"128"},
	std::initializer_list<String> main = {})
{
	InitRequest r;
	r.videoStreamName = "video0";
	r.audioStreamName = "audio0";
	r.videoProfiles = InitRequest::StringList(video);
	r.alternativeAudioProfiles = InitRequest::StringList(alternative);
	r.mainAudioProfiles = InitRequest::StringList(main);
	r.allowSoftSubtitles = true;
	// Mode 2 yields the most: six-channel AC-3 is copied, and other six-channel audio is encoded
	// to AC-3 if an encoder is there. Mode 1 only copies, and mode 0 gives no multichannel
	// rendition.
	r.surroundAudioMode = 2;
	r.subtitleReference.type = SubtitleReference::TYPE_STREAM;
	// The name is set whatever the record holds; a record without text0 simply gets no subtitle
	// stream, as the audio-only test shows.
	r.subtitleReference.streamName = "text0";
	return r;
}

// "mx0 ts mx0-pl0", one line per muxer.
Lines muxers(const LiveTopology& topology)
{
	Lines lines;
	for (const AutoPtr<Topology::Muxer>& muxer : topology.muxers)
	{
		// Precondition: the muxers are LiveMuxer objects, as in a topology from the live builder.
		// The cast result is used directly.
		AutoPtr<LiveTopology::LiveMuxer> live = muxer.cast<LiveTopology::LiveMuxer>();
		std::string line = live->muxerName() + " " + live->extension;
		for (const AutoPtr<LiveTopology::Playlist>& playlist : live->playlists)
			line += " " + playlist->playlistName();
		lines.push_back(line);
	}
	return lines;
}

// "mx0-pl0 group0 group2", one line per variant; "-" for no group.
Lines variants(const LiveTopology& topology)
{
	Lines lines;
	for (const AutoPtr<LiveTopology::MainPlaylistDescription>& d : topology.mainPlaylistDescriptions)
	{
		// Either group may be null. A playlist appears once per audio group it is paired with, so
		// one video with AAC and AC-3 gives two lines that both start with mx0-pl0.
		lines.push_back(d->playlist->playlistName() + " " + (d->audioGroup ? d->audioGroup->groupName() : String("-")) +
			" " + (d->subtitleGroup ? d->subtitleGroup->groupName() : String("-")));
	}
	return lines;
}

// "video: avc1.64001f" per stream, its branches' codecs ("render" for a
// burn-in branch).
Lines streams(const Topology& topology)
{
	Lines lines;
	for (const AutoPtr<Topology::Stream>& stream : topology.streams)
	{
		// Indexed by the stream type's numeric value, so the order of these words must follow the
		// enum: video 0, audio 1, subtitle 2. A new type needs a new entry here.
		static const char* const kinds[] = {"video", "audio", "subtitle"};
		std::string line = std::string(kinds[stream->type()]) + " " + stream->name + ":";
		for (const AutoPtr<Topology::Branch>& branch : stream->branches)
			line += " " + (branch->profile ? std::string(branch->profile->codec()) : std::string("render"));
		lines.push_back(line);
	}
	return lines;
}

class LiveTopologyBuilderTest: public QuillonTest::GStreamerTest
{
protected:
	LiveTopologyBuilderTest(): builder(Tag("live", 0))
	{
	}

	void SetUp() override
	{
		// The cellular test leaves the preference set to true in the singleton. Resetting it
		// before every test keeps the results independent of the order in which tests run.
		setDisableCellular(false);
		// Discards what was logged earlier, so that warnings() counts lines of the current test
		// only.
		QuillonTest::LogCapture::instance().take();
	}

	static void setDisableCellular(bool disable)
	{
		TranscodingPreferences::instance()->setPreferenceValue(TranscodingPreferences::KEY_DISABLE_CELLULAR_STREAM,
			TranscodingPreferences::Value(disable));
	}

	// Taking the lines also removes them from the capture, so each call counts what was logged
	// since the last one. The cellular loop relies on this: it expects 1 on both passes, not 1 and
	// then 2.
	static int warnings(const std::string& text)
	{
		int count = 0;
		for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.manager"))
		{
			if (line.priority == static_cast<int>(Message::PRIO_WARNING) && line.text.find(text) != std::string::npos)
				++count;
		}
		return count;
	}

	TranscodingManagerImpl::InitLiveTranscoding builder;
};

TEST_F(LiveTopologyBuilderTest, TagsCountUp)
{
	TranscodingManagerImpl::InitLiveTranscoding next(Tag("live", 0));
	EXPECT_EQ(next.vxf_getLoggingTag().text(), "live");
	// The tag's value is a single byte, and the cast makes the expectation wrap as well: after 255
	// comes 0, not 256.
	EXPECT_EQ(next.vxf_getLoggingTag().value(), static_cast<std::uint8_t>(builder.vxf_getLoggingTag().value() + 1));
}

TEST_F(LiveTopologyBuilderTest, RegularWorkedExample)
{
	MediaInfo::Ptr info = movie();
	AutoPtr<LiveTopology> soft = builder.createRegularTopology(request({"variable-high-hd"}), info);
	EXPECT_EQ(soft->type, LiveTopology::REGULAR);
	EXPECT_EQ(soft->segmentDuration, 3.0);
	EXPECT_EQ(soft->totalDuration, 30.0);
	// The order is fixed: video, subtitle, audio. Other tests pick out streams()[1] as the
	// subtitles and streams()[2] as the audio and would read the wrong line if it changed.
	EXPECT_EQ(streams(*soft), (Lines{"video video0: avc1.64001f", "subtitle text0: vtt", "audio audio0: mp4a.40.2 ac-3"}));
	EXPECT_EQ(muxers(*soft),
		(Lines{"mx0 ts mx0-pl0", "mx1 aac mx1-pl0-alt", "mx2 ac3 mx2-pl0-alt", "mx3 vtt mx3-pl0-alt"}));
	// group0 holds the AAC rendition, group1 the AC-3 one and group2 the subtitles. The one video
	// playlist is listed once with each audio group, and both variants share the subtitles.
	EXPECT_EQ(variants(*soft), (Lines{"mx0-pl0 group0 group2", "mx0-pl0 group1 group2"}));

	InitRequest burnt = request({"variable-high-hd"});
	// Without soft subtitles the text is drawn into the picture: the subtitle stream gets a render
	// branch instead of a vtt one, and the variants lose their subtitle group.
	burnt.allowSoftSubtitles = false;
	AutoPtr<LiveTopology> hard = builder.createRegularTopology(burnt, info);
	EXPECT_EQ(streams(*hard), (Lines{"video video0: avc1.64001f", "subtitle text0: render", "audio audio0: mp4a.40.2 ac-3"}));
	EXPECT_EQ(variants(*hard), (Lines{"mx0-pl0 group0 -", "mx0-pl0 group1 -"}));
}

TEST_F(LiveTopologyBuilderTest, IFrameAndSimpleWorkedExample)
{
	MediaInfo::Ptr info = movie();
	InitRequest r = request({"variable-high-hd"});
	AutoPtr<LiveTopology> iframe = builder.createIFrameTopology(r, info);
	EXPECT_EQ(iframe->type, LiveTopology::IFRAME);
	EXPECT_EQ(iframe->segmentDuration, 3.0);
	EXPECT_EQ(muxers(*iframe), (Lines{"iframe-mx0 ts iframe-mx0-pl0"}));
	ASSERT_EQ(iframe->iframePlaylistDescriptions.size(), 1u);
	// movie() is H.264 High with IDR frames, so its key frames can be copied instead of encoded.
	EXPECT_TRUE(dynamic_cast<VideoIFramePassthroughProfile*>(iframe->streams[0]->branches[0]->profile.get()));

	AutoPtr<LiveTopology> simple = builder.createSimpleTopology(r, info, false);
	// createSimpleTopology() answers null when it cannot serve the request, so the result is
	// asserted before it is used.
	ASSERT_TRUE(simple);
	EXPECT_EQ(simple->type, LiveTopology::SIMPLE);
	// The simple presentation is not cut into segments, hence a duration of 0 where the regular
	// one has 3 or 5 seconds.
	EXPECT_EQ(simple->segmentDuration, 0.0);
	EXPECT_EQ(streams(*simple), (Lines{"video video0: avc1.64001f", "subtitle text0: vtt", "audio audio0: mp4a.40.2"}));
	EXPECT_EQ(muxers(*simple), (Lines{"simple-mx0 mkv simple-mx0-pl0", "simple-mx1 vtt simple-mx1-pl0-alt"}));
	ASSERT_EQ(simple->simplePlaylistDescriptions.size(), 2u);
	EXPECT_EQ(simple->simplePlaylistDescriptions[0]->playlist->playlistName(), "simple-mx0-pl0");
	// Video and audio share the mkv muxer, which makes two branches; the subtitles go to a muxer
	// of their own.
	EXPECT_EQ(simple->muxers[0]->branches.size(), 2u);

	AutoPtr<LiveTopology> ac3 = builder.createSimpleTopology(r, info, true);
	ASSERT_TRUE(ac3);
	EXPECT_EQ(muxers(*ac3), (Lines{"simple-ac3-mx0 mkv simple-ac3-mx0-pl0", "simple-ac3-mx1 vtt simple-ac3-mx1-pl0-alt"}));
	EXPECT_TRUE(ac3->findStream("audio0")->branches[0]->profile->passthrough());

	// The main audio profile "64" alone rules the simple topology out: the same request without it
	// succeeded above.
	EXPECT_FALSE(builder.createSimpleTopology(request({"variable-high-hd"}, {"128"}, {"64"}), info, false));
	EXPECT_FALSE(builder.createSimpleTopology(r, movie("audio/x-ac3", 2), true)) << "stereo: no simple-ac3";
}

TEST_F(LiveTopologyBuilderTest, SegmentDurationAndPassthroughFilter)
{
	MediaInfo::Ptr info = movie();
	struct Case
	{
		InitRequest request;
		double duration;
		Lines video;
	};
	// Segments last 3 s only with a single encoded video profile and at most one main audio
	// profile; a pass-through, a second video profile or a second main audio profile makes them 5
	// s. The bitrate filter applies only beside a pass-through: there variable-high-hd is dropped
	// and "800" stays, while without one variable-high-hd is kept although it exceeds the source.
	const Case cases[] = {
		// variable-high-hd (1.7 Mbit/s) is above the 1 Mbit/s source.
		{request({"passthrough", "variable-high-hd"}), 5, {"video video0: avc1.640028"}},
		{request({"passthrough", "800"}), 5, {"video video0: avc1.640028 avc1.64001e"}},
		{request({"passthrough"}), 5, {"video video0: avc1.640028"}},
		{request({"variable-high-hd"}, {"128"}, {"128"}), 3, {"video video0: avc1.64001f"}},
		{request({"variable-high-hd", "800"}), 5, {"video video0: avc1.64001f avc1.64001e"}},
		{request({"variable-high-hd"}, {}, {"128", "64"}), 5, {"video video0: avc1.64001f"}},
	};
	for (const Case& c : cases)
	{
		AutoPtr<LiveTopology> topology = builder.createRegularTopology(c.request, info);
		EXPECT_EQ(topology->segmentDuration, c.duration) << c.request.videoProfiles.join(",");
		// Only the first line is compared, which is the video stream; subtitles and audio do not
		// vary with what is tested here.
		EXPECT_EQ(streams(*topology)[0], c.video[0]) << c.request.videoProfiles.join(",");
	}
}

TEST_F(LiveTopologyBuilderTest, CellularVariantWithItsPinnedBitrates)
{
	MediaInfo::Ptr info = movie();
	for (bool disabled : {false, true})
	{
		setDisableCellular(disabled);
		AutoPtr<LiveTopology> topology = builder.createRegularTopology(request({"variable-high-hd", "32"}), info);
		// "32" is asked for as video, but the only audio profile is "128", hence the warning. The
		// builder still supplies a 32 kbit/s audio branch, checked below.
		EXPECT_EQ(warnings("cellular video but not cellular audio"), 1);
		AutoPtr<Topology::Stream> video = topology->findStream("video0");
		AutoPtr<Topology::Stream> audio = topology->findStream("audio0");
		ASSERT_EQ(video->branches.size(), 2u);
		EXPECT_EQ(video->branches[0]->profile->effectiveBitrate(), 448000) << "lowest regular variant";
		EXPECT_EQ(video->branches[1]->profile->effectiveBitrate(), 32000) << "the cellular one";
		EXPECT_EQ(streams(*topology)[2], "audio audio0: mp4a.40.2 mp4a.40.2 ac-3");
		EXPECT_EQ(audio->branches[0]->profile->effectiveBitrate(), 64000) << "lowest regular rendition";
		EXPECT_EQ(audio->branches[1]->profile->effectiveBitrate(), 32000);
		EXPECT_EQ(audio->branches[2]->profile->effectiveBitrate(), 448000);
		// The preference affects only the list of variants. The branches checked above, the 32
		// kbit/s ones included, exist in both passes. When enabled, the cellular video comes as
		// mx4, after video, AAC, AC-3 and subtitles took mx0 to mx3, with an audio group of its
		// own and the shared subtitles.
		if (disabled)
			EXPECT_EQ(variants(*topology), (Lines{"mx0-pl0 group0 group2", "mx0-pl0 group1 group2"}));
		else
			EXPECT_EQ(variants(*topology),
				(Lines{"mx0-pl0 group0 group2", "mx0-pl0 group1 group2", "mx4-pl0 group3 group2"}));
	}

	// Cellular alone: no regular variants, and the preference is not asked.
	setDisableCellular(true);
	AutoPtr<LiveTopology> alone = builder.createRegularTopology(request({"32"}, {"32"}), info);
	// The only variant has neither an AC-3 counterpart nor a subtitle group, although the record
	// offers both and the request allows soft subtitles.
	EXPECT_EQ(variants(*alone), (Lines{"mx0-pl0 group0 -"}));
	EXPECT_EQ(alone->findStream("video0")->branches[0]->profile->effectiveBitrate(), 32000);
}

TEST_F(LiveTopologyBuilderTest, PictureSubtitlesAreBurntIntoTranscodedVariantsOnly)
{
	MediaInfo::Ptr info = movie("audio/x-ac3", 6, "subpicture/x-pgs");
	AutoPtr<LiveTopology> transcoded = builder.createRegularTopology(request({"variable-high-hd"}), info);
	// Soft subtitles are allowed in this request, but pictures cannot become vtt text, so the
	// stream is rendered into the video all the same.
	EXPECT_EQ(streams(*transcoded)[1], "subtitle text0: render");
	EXPECT_EQ(variants(*transcoded), (Lines{"mx0-pl0 group0 -", "mx0-pl0 group1 -"}));

	AutoPtr<LiveTopology> copied = builder.createRegularTopology(request({"passthrough"}), info);
	// A copied video is never decoded, so there is no picture to draw on, and the subtitle stream
	// is left out altogether.
	EXPECT_FALSE(copied->findStream("text0"));

	AutoPtr<LiveTopology> simple = builder.createSimpleTopology(request({"variable-high-hd"}), info, false);
	EXPECT_EQ(muxers(*simple), (Lines{"simple-mx0 mkv simple-mx0-pl0"}));
	EXPECT_EQ(streams(*simple)[1], "subtitle text0: render");
}

TEST_F(LiveTopologyBuilderTest, MultichannelRenditions)
{
	struct Case
	{
		const char* type;
		int channels;
		int mode;
		double audioOffset;
		std::string expected;
	};
	// Depends on the machine: without an AC-3 encoder the rendition is expected to be missing, not
	// to fail. The leading space lets the text be appended to the AAC codec as streams() prints
	// it.
	const std::string encoded = GstUtils::encoderAvailable(GstUtils::AC3Encoder) ? " ac-3" : "";
	// A copy cannot be shifted in time, so an audio offset rules it out. Six-channel AC-3 with an
	// offset of 0.5 therefore yields nothing in mode 1, which only copies, and an encoded
	// rendition in mode 2. Stereo gets no multichannel rendition even in mode 2.
	const Case cases[] = {
		{"audio/x-ac3", 6, 2, 0.0, " ac-3"},
		{"audio/x-ac3", 6, 1, 0.0, " ac-3"},
		{"audio/x-ac3", 6, 0, 0.0, ""},
		{"audio/x-ac3", 6, 1, 0.5, ""},
		{"audio/x-ac3", 6, 2, 0.5, encoded},
		{"audio/mpeg", 6, 2, 0.0, encoded},
		{"audio/mpeg", 6, 1, 0.0, ""},
		{"audio/mpeg", 2, 2, 0.0, ""},
	};
	for (const Case& c : cases)
	{
		InitRequest r = request({"variable-high-hd"});
		r.surroundAudioMode = c.mode;
		r.audioOffset = c.audioOffset;
		AutoPtr<LiveTopology> topology = builder.createRegularTopology(r, movie(c.type, c.channels));
		EXPECT_EQ(streams(*topology)[2], "audio audio0: mp4a.40.2" + c.expected)
			<< c.type << " " << c.channels << " mode " << c.mode << " offset " << c.audioOffset;
	}
}

TEST_F(LiveTopologyBuilderTest, AudioOnlyShapes)
{
	MediaInfo::Ptr info(new MediaInfo);
	info->setProperty(MediaInfo::PROP_DURATION, 12.0);
	addStream(*info, MediaInfo::Stream::TYPE_AUDIO, "audio0", "audio/mpeg")->setProperty(MediaInfo::PROP_CHANNELS, 2.0);
	// Video profiles the client sends for any item, pass-through and
	// cellular among them, do not get in the way.
	InitRequest r = request({"passthrough", "variable-high-hd", "32"}, {"128"}, {"128", "64"});
	r.videoStreamName = "";
	AutoPtr<LiveTopology> regular = builder.createRegularTopology(r, info);
	// Three branches for one alternative and two main profiles, yet only two muxers follow:
	// without video, the main profiles become the variants and the alternative one gets no
	// playlist.
	EXPECT_EQ(streams(*regular), (Lines{"audio audio0: mp4a.40.2 mp4a.40.2 mp4a.40.2"}));
	EXPECT_EQ(muxers(*regular), (Lines{"mx0 aac mx0-pl0", "mx1 aac mx1-pl0"}));
	EXPECT_EQ(variants(*regular), (Lines{"mx0-pl0 - -", "mx1-pl0 - -"}));

	AutoPtr<LiveTopology> iframe = builder.createIFrameTopology(r, info);
	// For the key-frame topology, having no video means an empty topology, not a null one as with
	// the simple topologies below.
	EXPECT_TRUE(iframe->streams.empty());
	EXPECT_TRUE(iframe->iframePlaylistDescriptions.empty());

	// The topologies built above may have logged as well; only the two refusals below are to be
	// counted.
	QuillonTest::LogCapture::instance().take();
	// This request still names video0, which the record lacks. Each refusal logs its own warning,
	// hence the count of 2.
	InitRequest simpleRequest = request({"variable-high-hd"});
	EXPECT_FALSE(builder.createSimpleTopology(simpleRequest, info, false));
	EXPECT_FALSE(builder.createSimpleTopology(simpleRequest, info, true));
	EXPECT_EQ(warnings("Simple topology is currently unsupported for audio only transcoding"), 2);
}

TEST_F(LiveTopologyBuilderTest, NamedStreamsMustExist)
{
	InitRequest r = request({"variable-high-hd"});
	// A name that is not in the record counts as no video and is no error: the audio stream is
	// still built. Since no main audio profile is asked for, nothing is left that could be a
	// variant.
	r.videoStreamName = "video7";
	AutoPtr<LiveTopology> topology = builder.createRegularTopology(r, movie());
	EXPECT_EQ(streams(*topology), (Lines{"audio audio0: mp4a.40.2 ac-3"}));
	EXPECT_TRUE(topology->mainPlaylistDescriptions.empty()) << "renditions without variants are dropped";

	InitRequest none = request({"variable-high-hd"});
	// A default reference selects no subtitles, even though the record has a text stream.
	none.subtitleReference = SubtitleReference();
	EXPECT_FALSE(builder.createRegularTopology(none, movie())->findStream("text0"));
}

TEST_F(LiveTopologyBuilderTest, KeyFramesPassThroughOnlyWhenTheyStandAlone)
{
	struct Case
	{
		const char* mimeType;
		const char* profile;
		bool idr;
		bool passthrough;
	};
	// Copying needs H.264, a suitable profile and IDR frames together. The high-10 row fails on
	// the profile alone, with IDR frames present; MPEG video fails on its type.
	const Case cases[] = {{"video/x-h264", "high", true, true}, {"video/x-h264", "constrained-baseline", true, true},
		{"video/x-h264", "high-10", true, false}, {"video/x-h264", "main", false, false},
		{"video/mpeg", "main", true, false}};
	for (const Case& c : cases)
	{
		MediaInfo::Ptr info = movie();
		MediaInfo::Stream::Ptr video = info->videoStream();
		video->setProperty(MediaInfo::PROP_MIME_TYPE, c.mimeType);
		video->setProperty(MediaInfo::PROP_H264_PROFILE, c.profile);
		video->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, c.idr);
		// No video profile is asked for, and the key-frame topology has its video stream
		// nonetheless: the choice rests on the source.
		AutoPtr<LiveTopology> iframe = builder.createIFrameTopology(request({}), info);
		AutoPtr<Profile> profile = iframe->streams[0]->branches[0]->profile;
		EXPECT_EQ(dynamic_cast<VideoIFramePassthroughProfile*>(profile.get()) != nullptr, c.passthrough)
			<< c.mimeType << " " << c.profile;
		// Checked besides the line above so that a profile of some third class, or none, fails the
		// test too.
		EXPECT_EQ(dynamic_cast<VideoIFrameProfile*>(profile.get()) != nullptr, !c.passthrough);
	}
}

TEST_F(LiveTopologyBuilderTest, TurnedSourcesAreEncodedWherePassThroughWouldShowThemSideways)
{
	// An MPEG-TS has no place for the turn: the pass-through becomes an
	// encoding at the source's own bitrate (1000 kbit/s), the key pictures
	// are encoded too, and pictures that need no turn pass as before.
	for (int degrees : {90, 180, 270, 0})
	{
		MediaInfo::Ptr info = movie();
		// The last pass sets 0 explicitly, so a rotation property that is present but means no
		// turn must not prevent copying.
		info->videoStream()->setProperty(MediaInfo::PROP_ROTATION, degrees);
		const bool turned = degrees != 0;
		AutoPtr<LiveTopology> regular = builder.createRegularTopology(request({"passthrough", "variable-high-hd"}), info);
		AutoPtr<Profile> first = regular->findStream("video0")->branches[0]->profile;
		EXPECT_EQ(!turned, first->passthrough()) << degrees;
		if (turned)
		{
			AutoPtr<VideoTranscodingProfile> encoded = first.cast<VideoTranscodingProfile>();
			ASSERT_TRUE(encoded);
			EXPECT_EQ(1000000, encoded->targetBitrate);
		}
		// Holds for all four angles, although three of them end up with an encoding: replacing the
		// pass-through does not shorten the segments.
		EXPECT_EQ(regular->segmentDuration, 5.0) << "a pass-through was asked for";

		AutoPtr<LiveTopology> iframe = builder.createIFrameTopology(request({}), info);
		EXPECT_EQ(!turned, iframe->streams[0]->branches[0]->profile->passthrough()) << degrees;

		AutoPtr<LiveTopology> simple = builder.createSimpleTopology(request({"passthrough"}, {}), info, false);
		ASSERT_TRUE(simple);
		EXPECT_EQ(!turned, simple->findStream("video0")->branches[0]->profile->passthrough()) << degrees;
	}
}

TEST_F(LiveTopologyBuilderTest, SimpleTopologyChoices)
{
	MediaInfo::Ptr info = movie();
	// A simple topology has one video branch, made from the first profile in the list;
	// variable-high-hd is ignored here.
	AutoPtr<LiveTopology> first = builder.createSimpleTopology(request({"passthrough", "variable-high-hd"}, {}), info, false);
	EXPECT_EQ(streams(*first), (Lines{"video video0: avc1.640028", "subtitle text0: vtt"}));
	EXPECT_EQ(first->muxers[0]->branches.size(), 1u) << "no audio profile: video only";

	InitRequest surround = request({"variable-high-hd"});
	surround.surroundAudioMode = 1;
	// Mode 1 only copies, and this six-channel audio is not AC-3, so there is nothing to put in
	// the AC-3 topology and the result is null. With an AC-3 source the same request succeeds.
	EXPECT_FALSE(builder.createSimpleTopology(surround, movie("audio/mpeg", 6), true));
	AutoPtr<LiveTopology> copied = builder.createSimpleTopology(surround, movie("audio/x-ac3", 6), true);
	ASSERT_TRUE(copied);
	EXPECT_TRUE(copied->findStream("audio0")->branches[0]->profile->passthrough());
}

TEST_F(LiveTopologyBuilderTest, ASubtitleFileIsReadOnceForAllTopologiesOfACall)
{
	QuillonTest::TempDir dir("live-subtitle-file");
	const std::string path = dir.file("movie.srt");
	QuillonTest::writeFile(path, "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
	QuillonTest::readSubtitlesFromShares();
	Vornex::Tindral::Model::ShareManager* shares = Vornex::Tindral::Model::ShareManager::instance();
	// The share manager is one for the whole process, so shares from elsewhere are cleared first.
	// The share added next is rooted at the temporary directory, which makes the subtitle path lie
	// inside a share.
	shares->clearShares();
	shares->addShare(new Vornex::Tindral::Model::FileSystemShare("share", "share", "",
		Vornex::Foundation::Bookmark::withPath(dir.path(), dir.path()), {}, true));
	InitRequest r = request({"variable-high-hd"});
	r.subtitleReference = SubtitleReference();
	r.subtitleReference.type = SubtitleReference::TYPE_FILE;
	r.subtitleReference.path = path;
	r.subtitleReference.mimeType = "application/x-srt";
	const MediaInfo::Ptr info = movie();

	// Returns the first subtitle track that carries parsed data, or null if there is none; the
	// assertion after the three calls catches the null.
	auto track = [](const AutoPtr<LiveTopology>& topology)
	{
		for (const AutoPtr<Topology::Stream>& stream : topology->streams)
		{
			AutoPtr<Topology::SubtitleStream> subtitles = stream.cast<Topology::SubtitleStream>();
			if (subtitles && subtitles->subtitleData)
				return subtitles->subtitleData;
		}
		return AutoPtr<Vornex::Tindral::Subtitles::SubtitleData>();
	};
	// Has to be the first of the three calls: it is the one that reads the file, which is deleted
	// right after it.
	const AutoPtr<Vornex::Tindral::Subtitles::SubtitleData> regular = track(builder.createRegularTopology(r, info));
	// Read already: the simple topologies need the file no more.
	std::remove(path.c_str());
	// The same builder must be used as for the regular topology, as the parsed file is reused
	// between its calls. A track here, with the file gone, proves the reuse.
	const AutoPtr<Vornex::Tindral::Subtitles::SubtitleData> simple = track(builder.createSimpleTopology(r, info, false));
	const AutoPtr<Vornex::Tindral::Subtitles::SubtitleData> ac3 = track(builder.createSimpleTopology(r, info, true));
	// Done before the assertions, since a failing ASSERT leaves the test at once and would leave
	// the share behind for later tests.
	shares->clearShares();

	ASSERT_TRUE(regular && simple && ac3);
	// Each topology times its own track; the parsed payload is shared.
	EXPECT_NE(regular.get(), simple.get());
	EXPECT_NE(simple.get(), ac3.get());
	for (const auto* data : {regular.get(), simple.get(), ac3.get()})
	{
		ASSERT_EQ(1u, data->buffers.size());
		// Buffer times are in nanoseconds: the cue starts at 00:00:01,000, which is 1000000000.
		EXPECT_EQ(1000000000u, GST_BUFFER_PTS(data->buffers->front()));
	}
	// The buffers differ, so one topology can change its times without touching another's, while
	// the memory holding the text is the same object in both.
	EXPECT_NE(regular->buffers->front(), simple->buffers->front());
	EXPECT_EQ(gst_buffer_peek_memory(regular->buffers->front(), 0), gst_buffer_peek_memory(simple->buffers->front(), 0));
}

} // namespace
