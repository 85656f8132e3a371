// The live muxer stages without encoders: statistics, the packed-audio
// timestamp tag, the WebVTT documents, and what the stages do with output
// they are handed (fed through appsrc or pulled from a test appsink).

#include "LiveMuxerDelegate.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "Vornex/Tindral/Transcoding/AudioMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/MatroskaMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/OfflineMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/SimpleWebVTTMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodeStatistics.h"
#include "Vornex/Tindral/Transcoding/TsMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/WebVTTMuxerSegment.h"

#include <Poco/Exception.h>
#include <Poco/ScopedLock.h>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::List;
using Vornex::Foundation::WeakPtr;
using namespace Vornex::Tindral::Transcoding;
using QuillonTest::LiveMuxerDelegate;
using QuillonTest::LiveSetup;

namespace {

// Nanoseconds, the unit of GstClockTime, so products such as 2 * SECOND can be written straight
// into buffer timestamps and compared with them.
const unsigned long SECOND = 1000000000UL;

// What an empty document of the segmented WebVTT stage consists of, byte for byte. The MPEGTS
// value equals the tick count that the packed-audio tag below carries for stream time 0, so
// subtitles and audio share one time base.
const char HEADER[] = "WEBVTT\nX-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:324000000\n\n";

// A line feed at the very end adds no empty string: "a\n\n" gives "a" and "". Expected lists below
// therefore end in one "" where a document ends in an empty line.
std::vector<std::string> linesOf(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

// Counts exact matches of the whole text; a line that merely contains it does not count.
int countLines(const std::vector<QuillonTest::LoggedLine>& lines, const std::string& text)
{
	int count = 0;
	for (const auto& line : lines)
		count += line.text == text ? 1 : 0;
	return count;
}

// Holds what a stage needs from its surroundings: a pipeline to live in, a delegate that records
// the output, and the mutex. The stages get the delegate as a WeakPtr, so the strong pointer here
// is what keeps it alive during a test.
class LiveMuxers: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		pipeline = gst_pipeline_new(nullptr);
		delegate = new LiveMuxerDelegate;
		// The result is dropped on purpose: lines logged before this point must not be counted by
		// the take calls in the test.
		QuillonTest::LogCapture::instance().take();
	}

	void TearDown() override
	{
		// An element has to be in the NULL state before its last reference goes. The change also
		// ends the pipeline's streaming threads while the delegate and the mutex still exist,
		// since members are destroyed after TearDown.
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);
	}

	// Builds a stage inside the fixture's pipeline. An exception from the stage's constructor
	// passes through to the test, which the refusal tests rely on. The seek time is in
	// nanoseconds.
	template <class Segment>
	AutoPtr<Segment> make(const LiveSetup& setup, unsigned long seekTime = 0)
	{
		return AutoPtr<Segment>(new Segment(GST_BIN(pipeline), setup.muxer,
			WeakPtr<Transcoder::Delegate>(delegate.get()), mutex, seekTime));
	}

	int children() const
	{
		return static_cast<int>(GST_BIN_NUMCHILDREN(GST_BIN(pipeline)));
	}

	// Does not wait: with a timeout of 0 the result is null unless an error is already on the bus.
	// Messages of other types that are queued before it are discarded. The caller owns the message
	// and has to unref it.
	GstMessage* popError()
	{
		GstBus* bus = gst_element_get_bus(pipeline);
		GstMessage* message = gst_bus_timed_pop_filtered(bus, 0, GST_MESSAGE_ERROR);
		gst_object_unref(bus);
		return message;
	}

	GstElement* pipeline;
	AutoPtr<LiveMuxerDelegate> delegate;
	TranscodingMutex mutex;
};

// A test appsink to hand a stage's newSample: appsrc ! appsink.
class SampleFeed
{
public:
	// Runs in a pipeline of its own, apart from the stage under test, so a test can call newSample
	// by hand on its own thread, once per pushed buffer.
	SampleFeed()
	{
		// Without sync=false the sink would hold samples back until the clock reached their
		// timestamps, and a buffer stamped 2 s would take 2 s to arrive.
		pipeline = gst_parse_launch("appsrc name=src format=time caps=video/mpegts ! appsink name=sink sync=false", nullptr);
		// Both lookups return a new reference, which the destructor gives back.
		source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
		sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
		gst_element_set_state(pipeline, GST_STATE_PLAYING);
	}

	~SampleFeed()
	{
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(source);
		gst_object_unref(sink);
		gst_object_unref(pipeline);
	}

	// Either time may be GST_CLOCK_TIME_NONE. The default size is one transport stream packet, and
	// the whole buffer is filled with the sync byte 0x47, so that tests can compare the bytes that
	// come out.
	void push(GstClockTime dts, GstClockTime pts, std::size_t size = 188)
	{
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
		gst_buffer_memset(buffer, 0, 0x47, size);
		GST_BUFFER_DTS(buffer) = dts;
		GST_BUFFER_PTS(buffer) = pts;
		// Takes over the buffer's reference, so there is no unref here.
		gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
	}

	GstAppSink* appSink() const { return GST_APP_SINK(sink); }

	GstElement* pipeline;
	GstElement* source;
	GstElement* sink;
};

// Cues through appsrc into a WebVTT stage, as the subtitle branch delivers
// them: one cue per buffer, the settings line first.
class CueFeed
{
public:
	// The source has to be in the same pipeline as the stage for the two pads to be linked. The
	// tests start the pipeline after this, so data flows once both ends are in place.
	explicit CueFeed(GstElement* pipeline, GstPad* stageSink)
	{
		source = gst_element_factory_make("appsrc", nullptr);
		GstCaps* caps = gst_caps_new_empty_simple("text/x-web-vtt");
		g_object_set(source, "format", GST_FORMAT_TIME, "caps", caps, nullptr);
		gst_caps_unref(caps);
		// The bin takes over the floating reference of the new element. That is why this class has
		// no destructor, and why source is valid only as long as the pipeline.
		gst_bin_add(GST_BIN(pipeline), source);
		GstPad* pad = gst_element_get_static_pad(source, "src");
		gst_pad_link(pad, stageSink);
		gst_object_unref(pad);
	}

	// Times are in seconds. The text up to the first line feed is the settings line, so "\nHello"
	// is a cue without settings. The length is passed on explicitly, which lets a text with
	// embedded null bytes through whole.
	void push(double start, double duration, const std::string& text)
	{
		GstBuffer* buffer = gst_buffer_new_memdup(text.data(), text.size());
		GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(start * 1e9);
		GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(duration * 1e9);
		gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
	}

	void end()
	{
		// The end is queued behind the buffers already pushed, so cues pushed before it still
		// reach the stage first.
		gst_app_src_end_of_stream(GST_APP_SRC(source));
	}

	GstElement* source;
};

} // namespace

// The bitrate is bytes over the stream time since the first timestamp, and the transcoding rate is
// stream time over elapsed real time. Both are 0 as long as there is nothing to divide.
TEST(TranscodeStatistics, FiguresOfTheOutputSoFar)
{
	TranscodeStatistics statistics;
	EXPECT_EQ(0.0, statistics.getAverageBitrateTotal());
	EXPECT_EQ(0.0, statistics.getTranscodingRate());
	// The first update sets the start of the measured span. Its 1000 bytes count, but the span is
	// still 0 s long.
	statistics.update(2 * SECOND, 1000);
	EXPECT_EQ(0.0, statistics.getAverageBitrateTotal()); // no stream time yet
	statistics.update(4 * SECOND, 1048);
	// 2048 bytes in 2 s: 1024 bytes/s = 8 kbit/s (1 kbit = 1024 bits).
	EXPECT_DOUBLE_EQ(8.0, statistics.getAverageBitrateTotal());
	// Gives the rate a measurable elapsed time. 2 s of stream in about 20 ms is a rate near 100,
	// so the bound of 1.0 leaves ample room on a slow machine.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_GT(statistics.getTranscodingRate(), 1.0); // 2 s of stream in a few ms
	EXPECT_TRUE(statistics.accurate);

	// A pause that ends at once does not spoil the figures; one of 250 ms does, and the flag then
	// stays false until reset.
	statistics.beginPause();
	statistics.endPause();
	EXPECT_TRUE(statistics.accurate);
	statistics.beginPause();
	std::this_thread::sleep_for(std::chrono::milliseconds(250));
	statistics.endPause();
	EXPECT_FALSE(statistics.accurate);
	statistics.reset();
	EXPECT_TRUE(statistics.accurate);
	EXPECT_EQ(0u, statistics.byteCount);
	EXPECT_EQ(GST_CLOCK_TIME_NONE, statistics.firstTimestamp);
}

// The checks split the 74 bytes into 20 fixed ones, the 44 characters of the owner with a closing
// zero, 8 bytes of ticks with the highest first, and a final zero. Ten seconds add 900000 ticks to
// the start value, which makes 90000 per second.
TEST(AudioMuxerSegmentTag, BytesOfTheTimestampTag)
{
	const unsigned char fixed[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0x40, 'P', 'R', 'I', 'V', 0, 0, 0, 0x35, 0, 0};
	const std::string owner = "com.apple.streaming.transportStreamTimestamp";
	struct Case
	{
		unsigned long streamTime;
		std::vector<unsigned char> ticks;
	};
	const Case cases[] = {
		{0, {0, 0, 0, 0, 0x13, 0x4F, 0xD9, 0x00}},             // 324000000
		{10 * SECOND, {0, 0, 0, 0, 0x13, 0x5D, 0x94, 0xA0}},   // 324900000
		{11111, {0, 0, 0, 0, 0x13, 0x4F, 0xD9, 0x00}},         // 0.99999 ticks round down
		{100000 * SECOND, {0, 0, 0, 0x02, 0x2B, 0xC0, 0xF3, 0x00}}, // 9324000000: past 33 bits, not reduced
	};
	for (const Case& c : cases)
	{
		Vornex::Foundation::Vector<unsigned char> tag = AudioMuxerSegment::timestampTag(c.streamTime);
		ASSERT_EQ(74u, tag.size());
		EXPECT_EQ(std::vector<unsigned char>(fixed, fixed + 20), std::vector<unsigned char>(tag.begin(), tag.begin() + 20));
		EXPECT_EQ(owner, std::string(tag.begin() + 20, tag.begin() + 64));
		EXPECT_EQ(0, tag[64]);
		EXPECT_EQ(c.ticks, std::vector<unsigned char>(tag.begin() + 65, tag.begin() + 73)) << c.streamTime;
		EXPECT_EQ(0, tag[73]);
	}
}

TEST_F(LiveMuxers, StagesOfOneInputRefuseOtherBranchCountsAndLeaveNothingBehind)
{
	LiveSetup two("aac", 2);
	try
	{
		// The stage is a temporary. If the constructor did not throw, it would be released at once
		// and FAIL would report the missing exception.
		make<AudioMuxerSegment>(two);
		FAIL() << "no exception";
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Audio Muxer can only be applied to one branch!", e.message());
	}
	LiveSetup twoVtt("vtt", 2);
	LiveSetup noneVtt("vtt", 0);
	// Both sides of the allowed count are tried: two branches and none.
	for (LiveSetup* setup : {&twoVtt, &noneVtt})
	{
		try
		{
			make<WebVTTMuxerSegment>(*setup);
			FAIL() << "no exception";
		}
		catch (const Poco::IllegalStateException& e)
		{
			EXPECT_EQ("WebVTT Muxer can only be applied to one branch!", e.message());
		}
		EXPECT_THROW(make<SimpleWebVTTMuxerSegment>(*setup), Poco::IllegalStateException);
	}
	LiveSetup one("vtt", 1);
	try
	{
		// The setup has exactly one branch here, so the branch check passes and the seek time is
		// what the constructor refuses.
		make<WebVTTMuxerSegment>(one, GST_CLOCK_TIME_NONE);
		FAIL() << "no exception";
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Invalid initial seek time", e.message());
	}
	// The multiqueue of the two-branch stages went again with them.
	EXPECT_EQ(0, children());
}

// For AAC the stage's input is a caps filter that demands ADTS framing. For the other formats
// there is no filter and the input pad belongs to the appsink itself.
TEST_F(LiveMuxers, PackedAudioFiltersOnlyAac)
{
	LiveSetup aac("aac", 1);
	AutoPtr<AudioMuxerSegment> withFilter = make<AudioMuxerSegment>(aac);
	ASSERT_NE(nullptr, withFilter->capsFilter);
	GstPad* pad = withFilter->requestMuxerSinkPad(nullptr);
	EXPECT_EQ(withFilter->capsFilter, GST_ELEMENT(GST_OBJECT_PARENT(pad)));
	// requestMuxerSinkPad hands its caller a reference to the pad, which every test here gives
	// back after use.
	gst_object_unref(pad);
	GstCaps* caps = nullptr;
	// Reading the property yields a reference of its own, hence the unref further down.
	g_object_get(withFilter->capsFilter, "caps", &caps, nullptr);
	GstCaps* expected = gst_caps_from_string("audio/mpeg,mpegversion=4,stream-format=adts");
	EXPECT_TRUE(gst_caps_is_equal(caps, expected));
	gst_caps_unref(caps);
	gst_caps_unref(expected);

	for (const char* format : {"ac3", "mp3"})
	{
		LiveSetup other(format, 1);
		AutoPtr<AudioMuxerSegment> plain = make<AudioMuxerSegment>(other);
		EXPECT_EQ(nullptr, plain->capsFilter);
		GstPad* sinkPad = plain->requestMuxerSinkPad(nullptr);
		EXPECT_EQ(plain->appSink, GST_ELEMENT(GST_OBJECT_PARENT(sinkPad)));
		gst_object_unref(sinkPad);
	}
}

TEST_F(LiveMuxers, TablesIntervalsFollowTheTopology)
{
	struct Case
	{
		double segmentSeconds;
		LiveTopology::Type type;
		guint expected;
	};
	// Read from a fresh muxer instead of being written down here, so the test holds whatever
	// default the installed plugin has.
	guint defaultInterval = 0;
	GstElement* plain = gst_element_factory_make("mpegtsmux2", nullptr);
	ASSERT_NE(nullptr, plain);
	g_object_get(plain, "pat-interval", &defaultInterval, nullptr);
	gst_object_unref(plain);
	// The first and third case share a length of 3 s and differ in type, so the interval of 1
	// comes from the I-frame topology. The first two share the type and differ in length.
	const Case cases[] = {
		{3.0, LiveTopology::REGULAR, defaultInterval},
		{5.0, LiveTopology::REGULAR, 90000},
		{3.0, LiveTopology::IFRAME, 1},
	};
	for (const Case& c : cases)
	{
		LiveSetup setup("ts", 2, c.segmentSeconds, c.type);
		AutoPtr<TsMuxerSegment> ts = make<TsMuxerSegment>(setup);
		guint pat = 0;
		guint pmt = 0;
		g_object_get(ts->muxerElement, "pat-interval", &pat, "pmt-interval", &pmt, nullptr);
		EXPECT_EQ(c.expected, pat) << c.segmentSeconds << " " << c.type;
		EXPECT_EQ(c.expected, pmt);
		EXPECT_EQ(c.type == LiveTopology::IFRAME, ts->iFrameMuxer());
	}
}

TEST_F(LiveMuxers, ContainerPadsByCapsName)
{
	LiveSetup setup("mkv", 1, 0.0, LiveTopology::SIMPLE);
	AutoPtr<MatroskaMuxerSegment> mkv = make<MatroskaMuxerSegment>(setup);
	// Declared before mp4 and so destroyed after it; the stage is handed this object by reference.
	struct Delegate: OfflineMuxerSegment::Delegate
	{
		void updatePosition(unsigned long) override {}
	} offlineDelegate;
	AutoPtr<OfflineMuxerSegment> mp4(new OfflineMuxerSegment(GST_BIN(pipeline), AutoPtr<Topology::Muxer>(setup.muxer),
		offlineDelegate, "/dev/null"));
	struct Case
	{
		const char* caps;
		const char* padPrefix; // null: no pad
	};
	const Case cases[] = {
		{"video/x-h264", "video_"},
		{"audio/mpeg", "audio_"},
		{"text/x-raw", "subtitle_"},
		{"application/x-foo", nullptr},
	};
	for (const Case& c : cases)
	{
		GstCaps* caps = gst_caps_from_string(c.caps);
		// Both container stages get the same caps and have to choose the same kind of pad.
		std::vector<GstPad*> pads = {mkv->requestMuxerSinkPad(caps), mp4->requestMuxerSinkPad(caps)};
		gst_caps_unref(caps);
		for (GstPad* pad : pads)
		{
			if (!c.padPrefix)
			{
				EXPECT_EQ(nullptr, pad) << c.caps;
				continue;
			}
			ASSERT_NE(nullptr, pad) << c.caps;
			// rfind with position 0 can match at the very start only, so this is a prefix test.
			// The rest of the pad's name is left open.
			EXPECT_EQ(0, std::string(GST_PAD_NAME(pad)).rfind(c.padPrefix, 0)) << GST_PAD_NAME(pad);
			gst_object_unref(pad);
		}
	}
	const auto matroskaLines = QuillonTest::LogCapture::instance().take("transcoding.");
	int unsupported = 0;
	for (const auto& line : matroskaLines)
		unsupported += line.text.rfind("Unsupported Caps: application/x-foo", 0) == 0 ? 1 : 0;
	// One line from each of the two stages for the one unknown caps name.
	EXPECT_EQ(2, unsupported);
}

TEST_F(LiveMuxers, ElementThatCannotBeMadeIsAPipelineErrorNamingIt)
{
	// A bare stage whose constructor asks for an element that does not exist. The request yields
	// null and puts an error on the pipeline's bus instead of throwing.
	struct Broken: LiveMuxerSegment
	{
		Broken(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer, WeakPtr<Transcoder::Delegate> delegate,
			TranscodingMutex mutex): LiveMuxerSegment(parent, muxer, delegate, mutex, 0)
		{
			element = createRequiredElement("no-such-factory");
		}
		GstPad* requestMuxerSinkPad(GstCaps*) override { return nullptr; }
		GstFlowReturn newSample(GstAppSink*) override { return GST_FLOW_OK; }
		GstElement* element;
	};
	LiveSetup setup("ts", 1);
	AutoPtr<Broken> broken(new Broken(GST_BIN(pipeline), setup.muxer, WeakPtr<Transcoder::Delegate>(delegate.get()), mutex));
	EXPECT_EQ(nullptr, broken->element);
	// The error was posted while the constructor ran, so popError finds it without waiting.
	GstMessage* message = popError();
	ASSERT_NE(nullptr, message);
	GError* error = nullptr;
	gst_message_parse_error(message, &error, nullptr);
	EXPECT_EQ(std::string("Couldn't create element 'no-such-factory'."), error->message);
	EXPECT_TRUE(g_error_matches(error, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN));
	g_error_free(error);
	gst_message_unref(message);
}

// A decode time is compared with the one just before it, not with the highest so far. 1.5 s after
// 2 s gives a warning; 1.6 s after 1.5 s gives none, although it is still below 2 s. A warning
// does not hold a buffer back or change its timestamp.
TEST_F(LiveMuxers, TsChecksDecodeTimesAndHandsEveryBufferOn)
{
	LiveSetup setup("ts", 1, 5.0, LiveTopology::REGULAR, 100.0, 2);
	AutoPtr<TsMuxerSegment> ts = make<TsMuxerSegment>(setup);
	SampleFeed feed;
	feed.push(1 * SECOND, 1 * SECOND);
	feed.push(2 * SECOND, 2 * SECOND);
	feed.push(1500000000, 1500000000);
	feed.push(1600000000, 1600000000);
	feed.push(GST_CLOCK_TIME_NONE, 1200000000); // no decode time: never reported
	for (int i = 0; i < 5; ++i)
		ts->newSample(feed.appSink());

	const auto lines = QuillonTest::LogCapture::instance().take("transcoding.tsmuxer");
	int warnings = 0;
	for (const auto& line : lines)
		warnings += line.text.find("non-monotonous") != std::string::npos ? 1 : 0;
	EXPECT_EQ(1, warnings);
	// The warning names both times, which shows that the comparison was made against the 2 s
	// buffer.
	EXPECT_EQ(1, countLines(lines,
		"Received non-monotonous DTS (previous: 0:00:02.000000000, current: 0:00:01.500000000"));
	EXPECT_EQ(1200000000u, ts->lastDts); // the presentation time stands in

	const auto chunks = delegate->chunks();
	ASSERT_EQ(5u, chunks.size());
	// The setup's last argument asked for two playlists, and a single hand-over names both of
	// them.
	EXPECT_EQ((std::set<std::string>{"mx0-pl0", "mx0-pl1"}), chunks[0].playlists);
	EXPECT_EQ(1500000000u, chunks[2].timestamp);
	EXPECT_EQ(std::string(188, '\x47'), chunks[2].bytes);
	EXPECT_EQ(5u, delegate->positions().size());
}

TEST_F(LiveMuxers, StatisticsLineOnlyWhileTheConsumerKeepsUp)
{
	// The two rounds differ in the delegate alone: in the second it blocks for 300 ms per
	// hand-over. That counts as a pause and makes the figures inaccurate.
	for (bool throttled : {false, true})
	{
		LiveSetup setup("ts", 1);
		AutoPtr<LiveMuxerDelegate> consumer(new LiveMuxerDelegate);
		consumer->blockMilliseconds = throttled ? 300 : 0;
		// Built by hand because make would attach the fixture's delegate instead of this round's
		// consumer.
		AutoPtr<TsMuxerSegment> ts(new TsMuxerSegment(GST_BIN(pipeline), setup.muxer,
			WeakPtr<Transcoder::Delegate>(consumer.get()), mutex, 0));
		SampleFeed feed;
		feed.push(0, 0, 1000);
		feed.push(0, 0, 1000);
		ts->newSample(feed.appSink());
		// More than a second of real time passes and there is still no line, so it is the missing
		// stream time that holds it back. As soon as the third buffer supplies that, the line
		// appears.
		std::this_thread::sleep_for(std::chrono::milliseconds(1100));
		ts->newSample(feed.appSink()); // all at one time: no bitrate, no line
		EXPECT_TRUE(QuillonTest::LogCapture::instance().take("transcoding.tsmuxer").empty());
		feed.push(SECOND, SECOND, 1000);
		ts->newSample(feed.appSink());
		const auto lines = QuillonTest::LogCapture::instance().take("transcoding.tsmuxer");
		if (throttled)
		{
			EXPECT_TRUE(lines.empty()); // every 10 s at most
			EXPECT_FALSE(ts->statistics.accurate);
		}
		else
		{
			ASSERT_EQ(1u, lines.size());
			// 3000 bytes over 1 s of stream are 24000 bits, and 24000 / 1024 = 23.4, printed
			// without the fraction.
			EXPECT_NE(std::string::npos, lines[0].text.find("Average Bitrate: 23kbps (accurate)")) << lines[0].text;
			EXPECT_EQ(0, lines[0].text.rfind("Transcoding Rate: ", 0));
			EXPECT_EQ(1, ts->statisticsPrintCount);
		}
	}
}

TEST_F(LiveMuxers, NoOutputWithoutDelegate)
{
	LiveSetup setup("ts", 1);
	AutoPtr<TsMuxerSegment> ts = make<TsMuxerSegment>(setup);
	// Acts as if the delegate were gone. The fixture's delegate still exists, so it can prove that
	// neither the sample nor the end of stream reached it.
	ts->delegate = WeakPtr<Transcoder::Delegate>();
	SampleFeed feed;
	feed.push(0, 0);
	ts->newSample(feed.appSink());
	ts->sendEos();
	EXPECT_TRUE(delegate->chunks().empty());
	EXPECT_TRUE(delegate->positions().empty());
	EXPECT_EQ(0, delegate->eosCount());
}

// WebVTT documents

TEST(WebVTTMuxerSegmentTime, RenderedTimes)
{
	// Hours are written only from one hour on, and parts of a millisecond are cut off, not
	// rounded: 999999999 ns gives .999 and not 01.000.
	EXPECT_EQ("00:00.000", WebVTTMuxerSegment::renderTime(0));
	EXPECT_EQ("01:01.500", WebVTTMuxerSegment::renderTime(61500000000UL));
	EXPECT_EQ("01:02:03.004", WebVTTMuxerSegment::renderTime(3723004000000UL));
	EXPECT_EQ("01:00:00.000", WebVTTMuxerSegment::renderTime(3600 * SECOND));
	EXPECT_EQ("00:00.999", WebVTTMuxerSegment::renderTime(999999999));
}

TEST(WebVTTMuxerSegmentRender, OverlappingCuesBecomeIntervalsNewestFirst)
{
	List<WebVTTMuxerSegment::Entry> entries;
	// The cues' starts and ends, 6, 7, 8 and 12 s, cut the time into three intervals, and the cues
	// active in each are written newest first. The segment spans 5 to 10 s, yet the last interval
	// runs on to 12 s, the cue's own end.
	entries.push_back({6 * SECOND, 2 * SECOND, "\nHello"});
	entries.push_back({7 * SECOND, 5 * SECOND, "\nWorld"});
	// Has no line feed to end a settings line and is left out of the output, though it would be
	// active from 7 to 8 s.
	entries.push_back({7 * SECOND, 1 * SECOND, "no line feed"});
	std::ostringstream out;
	WebVTTMuxerSegment::renderEntries(out, entries, 1, 5 * SECOND);
	EXPECT_EQ("00:06.000 --> 00:07.000 \nHello\n\n"
		"00:07.000 --> 00:08.000 \nWorld\nHello\n\n"
		"00:08.000 --> 00:12.000 \nWorld\n\n", out.str());

	// A change of settings line gets a timing line of its own.
	List<WebVTTMuxerSegment::Entry> styled;
	styled.push_back({0, 2 * SECOND, "line:10%\nTop"});
	// The text's own line feed at the end is not doubled: the output is the same as for
	// "\nBottom".
	styled.push_back({0, 2 * SECOND, "\nBottom\n"});
	std::ostringstream styledOut;
	WebVTTMuxerSegment::renderEntries(styledOut, styled, 0, 5 * SECOND);
	EXPECT_EQ("00:00.000 --> 00:02.000 \nBottom\n00:00.000 --> 00:02.000 line:10%\nTop\n\n", styledOut.str());
}

class WebVTTDocuments: public LiveMuxers
{
protected:
	// The setup is kept in a member so that it lasts as long as the test uses the stage; a second
	// call replaces it. Durations are in seconds, the seek time in nanoseconds.
	AutoPtr<WebVTTMuxerSegment> stage(double segmentSeconds, unsigned long seekTime, double totalSeconds = 100.0)
	{
		setup.reset(new LiveSetup("vtt", 1, segmentSeconds, LiveTopology::REGULAR, totalSeconds));
		return make<WebVTTMuxerSegment>(*setup, seekTime);
	}

	// Puts the cue straight into the list and then moves the time to its start, which sends out
	// the documents that end by then. It bypasses addEntry and its handling of repeated cues.
	void add(WebVTTMuxerSegment& segment, unsigned long start, unsigned long duration, const char* text)
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		segment.entries.push_back({start, duration, text});
		segment.updateTime(start);
	}

	void advance(WebVTTMuxerSegment& segment, unsigned long time)
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		segment.updateTime(time);
	}

	// Reports a position of the main output, which is not a cue time: the documents follow it five
	// seconds behind.
	void position(WebVTTMuxerSegment& segment, unsigned long time)
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		segment.onPipelineDidAdvance(time);
	}

	std::vector<int> indexes() const
	{
		std::vector<int> result;
		for (const auto& chunk : delegate->chunks())
			result.push_back(chunk.index);
		return result;
	}

	std::unique_ptr<LiveSetup> setup;
};

TEST_F(WebVTTDocuments, DocumentsOfTwoOverlappingCues)
{
	AutoPtr<WebVTTMuxerSegment> vtt = stage(5.0, 6 * SECOND);
	EXPECT_EQ(0, vtt->nextSegmentIndex);
	// Seeking to 6 s lies in segment 1, so production starts with document 0. Reaching 5 s
	// completes it before a cue has been added.
	advance(*vtt, 5 * SECOND); // document 0, empty
	add(*vtt, 6 * SECOND, 2 * SECOND, "\nHello");
	add(*vtt, 7 * SECOND, 5 * SECOND, "\nWorld");
	advance(*vtt, 15 * SECOND);

	const auto chunks = delegate->chunks();
	ASSERT_EQ(3u, chunks.size());
	EXPECT_EQ(std::string(HEADER), chunks[0].bytes);
	EXPECT_EQ(0, chunks[0].index);
	const std::vector<std::string> expected = {"WEBVTT", "X-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:324000000", "",
		"00:06.000 --> 00:07.000 ", "Hello", "", "00:07.000 --> 00:08.000 ", "World", "Hello", "",
		"00:08.000 --> 00:12.000 ", "World", ""};
	EXPECT_EQ(expected, linesOf(chunks[1].bytes));
	EXPECT_EQ(1, chunks[1].index);
	// The second cue lasts until 12 s and so reaches into segment 2, which starts at 10 s. It is
	// written again with its real start of 7 s, not cut to the segment.
	EXPECT_EQ(std::string(HEADER) + "00:07.000 --> 00:12.000 \nWorld\n\n", chunks[2].bytes);
	EXPECT_EQ(2, chunks[2].index);
	EXPECT_EQ(0u, chunks[2].timestamp);
}

// The index is the seek time divided by the segment length, less one, but not below 0: 12 / 5
// gives 2, so 1 is first. A target exactly on a boundary, 10 s, also gives 1.
TEST_F(WebVTTDocuments, FirstDocumentIsTheSegmentBeforeTheSeekTarget)
{
	struct Case
	{
		unsigned long seek;
		int first;
	};
	for (const Case& c : {Case{12 * SECOND, 1}, Case{0, 0}, Case{3 * SECOND, 0}, Case{10 * SECOND, 1}})
	{
		AutoPtr<WebVTTMuxerSegment> vtt = stage(5.0, c.seek);
		EXPECT_EQ(c.first, vtt->nextSegmentIndex) << c.seek;
	}
}

TEST_F(WebVTTDocuments, LastSegmentOfTheMediaHoldsANoBreakSpace)
{
	// 100 s in segments of 5 s make documents 0 to 19. 95 s lies in segment 19, so production
	// starts at 18.
	AutoPtr<WebVTTMuxerSegment> vtt = stage(5.0, 95 * SECOND);
	EXPECT_EQ(18, vtt->nextSegmentIndex);
	advance(*vtt, 100 * SECOND);
	const auto chunks = delegate->chunks();
	ASSERT_EQ(2u, chunks.size());
	EXPECT_EQ(std::string(HEADER), chunks[0].bytes); // index 18: empty, not the last
	EXPECT_EQ(19, chunks[1].index);
	// The bytes C2 A0 are the no-break space in UTF-8. Its cue takes up the last second of the
	// segment.
	EXPECT_EQ(std::string(HEADER) + "01:39.000 --> 01:40.000 \n\xC2\xA0\n\n", chunks[1].bytes);
}

TEST_F(WebVTTDocuments, MainOutputMovesTheDocumentsFiveSecondsBehind)
{
	AutoPtr<WebVTTMuxerSegment> vtt = stage(3.0, 0);
	// Before the first cue or gap a position produces nothing, although 9.2 s less five would
	// already complete document 0.
	position(*vtt, 9200000000UL);
	EXPECT_TRUE(delegate->chunks().empty()); // nothing seen yet
	add(*vtt, 500000000UL, SECOND, "\nHi");
	EXPECT_TRUE(delegate->chunks().empty());
	position(*vtt, 9200000000UL); // 4.2 s
	EXPECT_EQ(std::vector<int>{0}, indexes());
	EXPECT_EQ(std::string(HEADER) + "00:00.500 --> 00:01.500 \nHi\n\n", delegate->chunks()[0].bytes);
	position(*vtt, 11100000000UL); // 6.1 s
	EXPECT_EQ((std::vector<int>{0, 1}), indexes());
	// Would stand for 5 s, which is behind the 6.1 s already reached.
	position(*vtt, 10 * SECOND); // positions never go back
	EXPECT_EQ((std::vector<int>{0, 1}), indexes());
}

TEST_F(WebVTTDocuments, EndOfStreamProducesTenSecondsPastTheEnd)
{
	AutoPtr<WebVTTMuxerSegment> vtt = stage(5.0, 92 * SECOND);
	vtt->endTime = 100 * SECOND;
	vtt->appSinkEos(nullptr);
	EXPECT_TRUE(vtt->eosSeen);
	// 92 s lies in segment 18, so 17 comes first. Ten seconds past the end is 110 s, which
	// completes the documents up to 21. Those from index 19 on lie at or past the media's end and
	// hold the no-break space.
	EXPECT_EQ((std::vector<int>{17, 18, 19, 20, 21}), indexes());
	const auto chunks = delegate->chunks();
	EXPECT_EQ(std::string(HEADER) + "01:44.000 --> 01:45.000 \n\xC2\xA0\n\n", chunks[3].bytes);
	EXPECT_EQ(std::string(HEADER) + "01:49.000 --> 01:50.000 \n\xC2\xA0\n\n", chunks[4].bytes);
	// After the end the main output's position counts ten seconds ahead.
	position(*vtt, 102 * SECOND);
	// 102 s now counts as 112 s, which is inside segment 22 (110 to 115 s), so no further document
	// is complete.
	EXPECT_EQ(22, vtt->nextSegmentIndex);
	EXPECT_EQ(0, delegate->eosCount()); // the playlist is not ended by the stage
}

TEST_F(WebVTTDocuments, CuesAndGapsThroughThePipeline)
{
	AutoPtr<WebVTTMuxerSegment> vtt = stage(5.0, 0, 30.0);
	vtt->endTime = 30 * SECOND;
	GstPad* sink = vtt->requestMuxerSinkPad(nullptr);
	CueFeed feed(pipeline, sink);
	gst_object_unref(sink);
	ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	// The lengths are given because a plain literal would stop at the null byte. The stage takes
	// the text only up to that byte: the garbage does not show in the first document.
	feed.push(1.0, 2.0, std::string("\nOne", 4) + std::string("\0garbage", 8));
	feed.push(6.0, 1.0, "\nTwo");
	GstPad* sourcePad = gst_element_get_static_pad(feed.source, "src");
	// The gap event below is pushed on the pad directly and could overtake cues still queued in
	// the appsrc. Document 0 goes out when the cue at 6 s arrives, so after this wait both cues
	// are through.
	ASSERT_TRUE(delegate->waitForChunks(1));
	// A gap moves the production to its end.
	gst_pad_push_event(sourcePad, gst_event_new_gap(7 * SECOND, 4 * SECOND));
	// The gap ends at 7 + 4 = 11 s, past the end of segment 1 at 10 s.
	ASSERT_TRUE(delegate->waitForChunks(2));
	gst_object_unref(sourcePad);
	feed.end();
	ASSERT_TRUE(delegate->waitForChunks(8)); // up to 30 + 10 s
	const auto chunks = delegate->chunks();
	// The stretch between the cues ends in an empty line of its own.
	EXPECT_EQ(std::string(HEADER) + "00:01.000 --> 00:03.000 \nOne\n\n\n", chunks[0].bytes);
	EXPECT_EQ(std::string(HEADER) + "00:06.000 --> 00:07.000 \nTwo\n\n", chunks[1].bytes);
	std::vector<int> all = indexes();
	ASSERT_EQ(8u, all.size());
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(i, all[i]);
	// One position per cue; neither the gap nor the end of stream adds one.
	EXPECT_EQ(2u, delegate->positions().size());
}

TEST_F(WebVTTDocuments, EachCueOnceInEveryDocumentItReachesAndInNoOther)
{
	AutoPtr<WebVTTMuxerSegment> vtt = stage(3.0, 0);
	const auto hold = [&](unsigned long start, unsigned long duration, const char* text)
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		// Goes through addEntry, unlike the fixture's add, because recognising repeated cues is
		// what is tested here.
		vtt->addEntry({start, duration, text});
		vtt->updateTime(start);
	};
	hold(2500000000UL, SECOND, "\nAcross");
	hold(2500000000UL, SECOND, "\nAcross");   // sent again
	// Same text and same end, 3.5 s, as the cue already held, so it is taken for the rest of that
	// cue and not for a new one. Moving the time to 3 s also sends document 0 out.
	hold(3 * SECOND, SECOND / 2, "\nAcross"); // sent again from a segment's start, cut there
	hold(5 * SECOND, SECOND, "\nUntil six");  // ends where document 2 begins
	hold(1 * SECOND, SECOND, "\nLate");       // after its document went out
	advance(*vtt, 9 * SECOND);
	const auto chunks = delegate->chunks();
	ASSERT_EQ(3u, chunks.size());
	EXPECT_EQ(std::string(HEADER) + "00:02.500 --> 00:03.500 \nAcross\n\n", chunks[0].bytes);
	EXPECT_EQ(std::string(HEADER) + "00:02.500 --> 00:03.500 \nAcross\n\n\n00:05.000 --> 00:06.000 \nUntil six\n\n",
		chunks[1].bytes);
	// Ends are exclusive: the cue that ends at 6 s has no part in the segment that starts there.
	// The late cue turns up in no document, since its own was already handed over.
	EXPECT_EQ(std::string(HEADER), chunks[2].bytes);

	// Rendered on its own, what ended before the segment is not written.
	List<WebVTTMuxerSegment::Entry> old;
	old.push_back({1 * SECOND, 2 * SECOND, "\nOld"});
	std::ostringstream out;
	WebVTTMuxerSegment::renderEntries(out, old, 1, 3 * SECOND);
	EXPECT_EQ("", out.str());
}

TEST_F(WebVTTDocuments, ACueCutAtTheSegmentStartKeepsItsOwnTimes)
{
	// After a seek to 12 s the cue of 11.5 to 12.5 s comes cut to the
	// segment, its own times in the buffer's offsets.
	AutoPtr<WebVTTMuxerSegment> vtt = stage(3.0, 12 * SECOND, 30.0);
	GstPad* sink = vtt->requestMuxerSinkPad(nullptr);
	CueFeed feed(pipeline, sink);
	gst_object_unref(sink);
	// Makes the appsrc adopt the segment of a pushed sample; it needs the time format that CueFeed
	// has set.
	g_object_set(feed.source, "handle-segment-change", TRUE, nullptr);
	ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	// With start and time equal, stream time and buffer timestamps are the same from 12 s on.
	segment.start = segment.time = 12 * SECOND;
	GstBuffer* cut = gst_buffer_new_memdup("\nCut", 4);
	GST_BUFFER_PTS(cut) = 12 * SECOND;
	GST_BUFFER_DURATION(cut) = SECOND / 2;
	// The uncut start and end travel in the offset fields, while timestamp and duration describe
	// the cut piece.
	GST_BUFFER_OFFSET(cut) = 11500000000UL;
	GST_BUFFER_OFFSET_END(cut) = 12500000000UL;
	GstCaps* caps = gst_caps_new_empty_simple("text/x-web-vtt");
	GstSample* sample = gst_sample_new(cut, caps, &segment, nullptr);
	gst_caps_unref(caps);
	gst_buffer_unref(cut);
	gst_app_src_push_sample(GST_APP_SRC(feed.source), sample);
	// Pushing a sample leaves its reference with the caller, unlike pushing a buffer.
	gst_sample_unref(sample);
	feed.push(14.0, 0.5, "\nAfter");
	feed.end();
	ASSERT_TRUE(delegate->waitForChunks(2));
	const auto chunks = delegate->chunks();
	// 12 s lies in segment 4, so production starts at document 3, 9 to 12 s. The cue belongs in it
	// because its own start is 11.5 s; judged by the cut start it would be missing there.
	EXPECT_EQ(3, chunks[0].index);
	EXPECT_EQ(std::string(HEADER) + "00:11.500 --> 00:12.500 \nCut\n\n", chunks[0].bytes);
	EXPECT_EQ(std::string(HEADER) + "00:11.500 --> 00:12.500 \nCut\n\n\n00:14.000 --> 00:14.500 \nAfter\n\n",
		chunks[1].bytes);
}

TEST_F(WebVTTDocuments, HandOversFromTwoThreadsGoOutOnceAndInOrder)
{
	// The delegate hears of cue positions with the lock held and, as the
	// live transcoder does, moves the stage on from there; a second thread
	// moves it on while a hand-over has the lock released.
	AutoPtr<WebVTTMuxerSegment> vtt = stage(1.0, 0, 1000.0);
	// Draws out the hand-overs so that the two threads are likely to meet in one.
	delegate->blockMilliseconds = 2;
	std::atomic<bool> stop{false};
	std::thread other([&]
	{
		for (unsigned long t = 0; t < 200 && !stop; ++t)
		{
			// Both threads cover the same range of 0 to about 100 s in steps of half a second: the
			// positions below start at 5 s to make up for the five seconds the documents stay
			// behind.
			add(*vtt, t * SECOND / 2 + 100, SECOND, "\nx");
			std::this_thread::sleep_for(std::chrono::microseconds(300));
		}
	});
	for (unsigned long t = 0; t < 200; ++t)
		position(*vtt, t * SECOND / 2 + 5 * SECOND);
	stop = true;
	other.join();
	// How far the two loops got depends on timing. Moving to 120 s afterwards completes documents
	// 0 to 119 in any case, so the final index is fixed.
	advance(*vtt, 120 * SECOND);
	std::vector<int> all = indexes();
	ASSERT_FALSE(all.empty());
	for (std::size_t i = 0; i < all.size(); ++i)
		ASSERT_EQ(static_cast<int>(i), all[i]);
	EXPECT_EQ(120, vtt->nextSegmentIndex);
}

TEST_F(WebVTTDocuments, StagesLetGoDuringAHandOverLiveUntilTheLockIsFree)
{
	// The live transcoder's list of stages; a seek empties it while the
	// WebVTT stage hands a document over for a position report.
	List<AutoPtr<MuxerSegment> > stages;
	// With segments of 1 s, the position of 8 s reported below stands for 3 s and produces three
	// documents, so the list is emptied in the middle of the work.
	AutoPtr<WebVTTMuxerSegment> vtt = stage(1.0, 0);
	add(*vtt, 0, SECOND, "\nx");
	LiveSetup tsSetup("ts", 1, 1.0);
	stages.push_back(AutoPtr<MuxerSegment>(make<TsMuxerSegment>(tsSetup)));
	stages.push_back(AutoPtr<MuxerSegment>(vtt));
	WeakPtr<WebVTTMuxerSegment> watchVtt(vtt.get());
	// Leaves the list as the holder of the strong reference; the weak pointer watches without
	// keeping the stage alive.
	vtt = nullptr;
	delegate->onData = [&]
	{
		// Drops the list's references while the stage's own method is still running and while
		// advancePipeline is still going through the list.
		stages.clear();
	};
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		LiveMuxerSegment::advancePipeline(stages, 8 * SECOND);
		EXPECT_EQ(3u, delegate->chunks().size()); // 3 s: documents 0 to 2
		EXPECT_TRUE(stages.empty());
		// Not torn down on this thread, which holds the lock the stages'
		// own streaming threads may be waiting for.
		AutoPtr<WebVTTMuxerSegment> alive = watchVtt.get();
		ASSERT_TRUE(alive);
		// The stage has finished its work: the position was recorded although the list let go of
		// it on the way.
		EXPECT_EQ(8 * SECOND, alive->pipelinePosition);
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// The stage is released on another thread at a time of its own choosing, so this polls, and
	// gives up after ten seconds rather than hang.
	while (watchVtt.get() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_FALSE(watchVtt.get()); // gone on an executor thread
}

TEST_F(WebVTTDocuments, PositionsReachEachStageOnlyWhenLarger)
{
	List<AutoPtr<MuxerSegment> > stages;
	AutoPtr<WebVTTMuxerSegment> vtt = stage(3.0, 0);
	stages.push_back(AutoPtr<MuxerSegment>(vtt));
	add(*vtt, 500000000UL, SECOND, "\nHi");
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	LiveMuxerSegment::advancePipeline(stages, 9200000000UL);
	EXPECT_EQ(std::vector<int>{0}, indexes());
	// 11.1 s would stand for 6.1 s and complete document 1. Since it is below the 20 s recorded
	// here, the stage is passed over and its position stays as it was.
	vtt->pipelinePosition = 20 * SECOND; // as if reported already
	LiveMuxerSegment::advancePipeline(stages, 11100000000UL);
	EXPECT_EQ(std::vector<int>{0}, indexes());
	EXPECT_EQ(20 * SECOND, vtt->pipelinePosition);
}

// The first output carries the file header, here without a timestamp map, and the next one holds
// just the cue, so that the chunks joined together form one document. Unlike the segmented stage,
// this one does report the end of the stream.
TEST_F(LiveMuxers, SimpleWebVTTGrowsOneDocument)
{
	LiveSetup setup("vtt", 1, 0.0, LiveTopology::SIMPLE);
	AutoPtr<SimpleWebVTTMuxerSegment> vtt = make<SimpleWebVTTMuxerSegment>(setup);
	GstPad* sink = vtt->requestMuxerSinkPad(nullptr);
	CueFeed feed(pipeline, sink);
	gst_object_unref(sink);
	ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	feed.push(1.0, 2.0, "\nOne");
	// 3661.5 s is 1 h, 1 min and 1.5 s, so this cue's times are written with hours. Its settings
	// line goes onto the timing line, and the markup in the text is passed on unchanged.
	feed.push(3661.5, 0.5, "align:start\n<b>Two</b>");
	feed.end();
	ASSERT_TRUE(delegate->waitForEos());
	const auto chunks = delegate->chunks();
	ASSERT_EQ(2u, chunks.size());
	EXPECT_EQ("WEBVTT\n\n00:01.000 --> 00:03.000 \nOne\n\n", chunks[0].bytes);
	EXPECT_EQ("01:01:01.500 --> 01:01:02.000 align:start\n<b>Two</b>\n\n", chunks[1].bytes);
	EXPECT_EQ(1, delegate->eosCount());
}
