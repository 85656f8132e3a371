// The muxer stages on real encoded streams (x264enc and avenc_aac as test
// sources), their output judged by ffprobe and GStreamer's decodebin.

#include "LiveMuxerDelegate.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Transcoding/AudioMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/MatroskaMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/OfflineMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/TsMuxerSegment.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::WeakPtr;
using namespace Vornex::Tindral::Transcoding;
using QuillonTest::CommandResult;
using QuillonTest::LiveMuxerDelegate;
using QuillonTest::LiveSetup;
using QuillonTest::runCommand;

namespace {

// The two numbers are the frame count and the largest key frame distance: 150 and 25 give 6 s with
// a key frame at least every second. The capsfilter makes h264parse put out start codes and one
// whole picture per buffer.
const char* const VIDEO_SOURCE = "videotestsrc num-buffers=%d ! video/x-raw,width=160,height=120,framerate=25/1 ! "
	"x264enc speed-preset=ultrafast key-int-max=%d ! h264parse ! "
	"capsfilter caps=video/x-h264,stream-format=byte-stream,alignment=au";
// What the file containers take.
const char* const AVC_VIDEO_SOURCE = "videotestsrc num-buffers=%d ! video/x-raw,width=160,height=120,framerate=25/1 ! "
	"x264enc speed-preset=ultrafast key-int-max=%d ! h264parse ! capsfilter caps=video/x-h264,stream-format=avc,alignment=au";
// Real time, so that a test can act while the stream is on its way.
const char* const LIVE_VIDEO_SOURCE = "videotestsrc is-live=true num-buffers=%d ! "
	"video/x-raw,width=160,height=120,framerate=50/1 ! x264enc speed-preset=ultrafast tune=zerolatency key-int-max=%d ! "
	"h264parse ! capsfilter caps=video/x-h264,stream-format=avc,alignment=au";
// A buffer of 1024 samples lasts about 23.2 ms at 44100 Hz, so 86 buffers make 2 s, 130 make 3 s,
// 259 make 6 s and 302 make 7 s.
const char* const AUDIO_SOURCE = "audiotestsrc num-buffers=%d samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! "
	"audioconvert ! avenc_aac ! aacparse";

// A pattern with a single %d ignores b. Text beyond 511 characters would be cut off, so a longer
// pipeline description needs a larger array.
std::string format(const char* pattern, int a, int b = 0)
{
	char text[512];
	std::snprintf(text, sizeof(text), pattern, a, b);
	return text;
}

// The stream is closed on return, so the whole content is in the file before another program opens
// it. Returning the path lets the call stand where a path is wanted.
std::string writeFile(const std::string& path, const std::string& bytes)
{
	std::ofstream out(path, std::ios::binary);
	out << bytes;
	return path;
}

std::string streams(const std::string& path)
	/// ffprobe's codec names, one per stream, joined by "," (of the first
	/// program, for a transport stream).
{
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
	std::string joined;
	// For a transport stream ffprobe lists the streams again after a blank line, so the text is
	// cut there. Without a blank line find gives npos and all of it is used.
	for (char c : r.out.substr(0, r.out.find("\n\n")))
		joined += c == '\n' ? ',' : c;
	// The cut can take the last newline away. Adding the comma makes the result end alike for each
	// container, as in "h264,aac,"; empty output stays empty.
	if (!joined.empty() && joined.back() != ',')
		joined += ',';
	return joined;
}

// Skips the four header bytes, an adaptation field if its flag 0x20 is set, and the pointer byte
// with the bytes it counts. A packet with neither adaptation field nor pointer offset has its
// section at byte 5; an adaptation field of length 10 moves it to byte 16. The packet must be one
// in which a section starts, which is not checked here.
std::size_t sectionStart(const std::string& ts, std::size_t packet)
	/// Offset of the table section that starts in this packet.
{
	const std::size_t base = packet * 188;
	std::size_t payload = base + 4;
	if (static_cast<unsigned char>(ts[base + 3]) & 0x20)
		payload += 1 + static_cast<unsigned char>(ts[base + 4]);
	return payload + 1 + static_cast<unsigned char>(ts[payload]);
}

// Output that is not a number gives 0, so a failed probe shows up as a wrong value in the caller's
// comparison.
double probeDouble(const std::string& path, const std::string& entry)
{
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-show_entries", entry, "-of", "csv=p=0", path});
	return std::atof(r.out.c_str());
}

// Each test builds a muxer on the fixture's pipeline, connects its sources, starts the pipeline
// and then waits for the end. The muxers are locals of the test body and so are gone before
// TearDown drops the pipeline.
class MuxerSegmentsPeerTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		pipeline = gst_pipeline_new(nullptr);
		delegate = new LiveMuxerDelegate;
	}

	void TearDown() override
	{
		// Stopping comes first: elements must be in the NULL state, with their streaming threads
		// ended, before the last reference goes.
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);
	}

	GstPad* source(const std::string& description)
		/// A source bin in the pipeline; its output pad (a new reference).
	{
		GError* error = nullptr;
		// TRUE turns the unlinked output of the last element into a ghost pad on the bin, which is
		// the "src" pad returned below.
		GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
		EXPECT_EQ(nullptr, error) << (error ? error->message : "") << " in " << description;
		gst_bin_add(GST_BIN(pipeline), bin);
		return gst_element_get_static_pad(bin, "src");
	}

	// The caps name just the media type. They are passed by hand because the pad has negotiated
	// none while the pipeline is not yet running.
	void connect(MuxerSegment& muxer, const std::string& description, const char* caps)
	{
		GstPad* pad = source(description);
		GstCaps* padCaps = gst_caps_from_string(caps);
		muxer.connect(pad, padCaps);
		gst_caps_unref(padCaps);
		gst_object_unref(pad);
	}

	void play()
	{
		// Live and prerolling pipelines answer with other values than SUCCESS, so only FAILURE
		// counts as an error. The ASSERT leaves this helper, not the test.
		ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	}

	template <class Segment>
	AutoPtr<Segment> make(const LiveSetup& setup)
	{
		return AutoPtr<Segment>(new Segment(GST_BIN(pipeline), setup.muxer,
			WeakPtr<Transcoder::Delegate>(delegate.get()), mutex, 0));
	}

	GstElement* pipeline;
	// Segments from make() get this as a WeakPtr, so it is the fixture's reference that keeps the
	// delegate alive.
	AutoPtr<LiveMuxerDelegate> delegate;
	TranscodingMutex mutex;
	QuillonTest::TempDir dir;
};

TEST_F(MuxerSegmentsPeerTest, TransportStreamChunksHoldH264AndAacFromTheLiveTimeBase)
{
	LiveSetup setup("ts", 2, 5.0);
	AutoPtr<TsMuxerSegment> ts = make<TsMuxerSegment>(setup);
	connect(*ts, format(VIDEO_SOURCE, 150, 25), "video/x-h264");
	connect(*ts, format(AUDIO_SOURCE, 259), "audio/mpeg");
	play();
	ASSERT_TRUE(delegate->waitForEos(60000));
	const auto chunks = delegate->chunks();
	ASSERT_GT(chunks.size(), 10u);
	std::map<int, int> perSegment;
	for (const auto& chunk : chunks)
	{
		// Each chunk must hold whole packets of 188 bytes and begin with the sync byte 0x47, so
		// that chunks can be cut apart and joined without splitting a packet.
		EXPECT_EQ(0u, chunk.bytes.size() % 188);
		EXPECT_EQ('\x47', chunk.bytes[0]);
		EXPECT_EQ(std::set<std::string>{"mx0-pl0"}, chunk.playlists);
		++perSegment[chunk.filedUnder];
	}
	// 6 s of media in 5-second segments.
	EXPECT_EQ(2u, perSegment.size());
	EXPECT_EQ(1, perSegment.count(0));
	EXPECT_EQ(1, perSegment.count(1));

	const std::string file = writeFile(dir.file("out.ts"), delegate->joined());
	EXPECT_EQ("h264,aac,", streams(file));
	// Stream time 0 is one hour on the transport stream's clock.
	EXPECT_NEAR(3600.0, probeDouble(file, "format=start_time"), 0.2);
	EXPECT_NEAR(6.0, probeDouble(file, "format=duration"), 0.3);
}

TEST_F(MuxerSegmentsPeerTest, IFrameChunksStartWithPatAndPmt)
{
	LiveSetup setup("ts", 1, 3.0, LiveTopology::IFRAME);
	AutoPtr<TsMuxerSegment> ts = make<TsMuxerSegment>(setup);
	// A key frame distance of 1 makes each of the ten pictures a key frame, hence the ten chunks
	// expected below.
	connect(*ts, format(VIDEO_SOURCE, 10, 1), "video/x-h264");
	play();
	ASSERT_TRUE(delegate->waitForEos(30000));
	const auto chunks = delegate->chunks();
	ASSERT_EQ(10u, chunks.size());
	for (const auto& chunk : chunks)
	{
		const std::string& b = chunk.bytes;
		// Room for the PAT, the PMT and at least one packet of video. These two checks must stay
		// fatal, as the code below reads at fixed offsets.
		ASSERT_GE(b.size(), 3u * 188);
		ASSERT_EQ(0u, b.size() % 188);
		auto pid = [&b](std::size_t packet)
		{
			// The PID has 13 bits, the low five of byte 1 and all of byte 2; the mask removes the
			// flags above them. Bytes 0x41 0x00 give 256.
			return ((static_cast<unsigned char>(b[packet * 188 + 1]) & 0x1F) << 8) | static_cast<unsigned char>(b[packet * 188 + 2]);
		};
		EXPECT_EQ(0, pid(0));
		// The PAT names the PMT's PID; the second packet is that PMT (table 2).
		const unsigned char* pat = reinterpret_cast<const unsigned char*>(b.data()) + sectionStart(b, 0);
		EXPECT_EQ(0x00, pat[0]);
		// The PAT's first entry follows eight header bytes: two bytes of program number, then the
		// PID at bytes 10 and 11.
		const int pmtPid = ((pat[10] & 0x1F) << 8) | pat[11];
		EXPECT_EQ(pmtPid, pid(1));
		EXPECT_EQ(0x02, b[sectionStart(b, 1)]);
		// PID 0 belongs to the PAT, so this shows that it is not repeated further on in the chunk.
		for (std::size_t packet = 2; packet < b.size() / 188; ++packet)
			EXPECT_NE(0, pid(packet));
	}
	// A chunk from the middle, on its own, must be enough for ffprobe to recognise the video.
	const std::string file = writeFile(dir.file("iframe.ts"), chunks[3].bytes);
	EXPECT_EQ("h264,", streams(file));
}

TEST_F(MuxerSegmentsPeerTest, MatroskaChunksMakeOnePlayableStream)
{
	LiveSetup setup("mkv", 2, 0.0, LiveTopology::SIMPLE);
	AutoPtr<MatroskaMuxerSegment> mkv = make<MatroskaMuxerSegment>(setup);
	connect(*mkv, format(AVC_VIDEO_SOURCE, 50, 25), "video/x-h264");
	connect(*mkv, format(AUDIO_SOURCE, 86), "audio/mpeg");
	play();
	ASSERT_TRUE(delegate->waitForEos(30000));
	const std::string file = writeFile(dir.file("out.mkv"), delegate->joined());
	EXPECT_EQ("h264,aac,", streams(file));
	// Naming the codecs needs only the headers. This run reads the joined file to its end, and
	// gst-launch exits with 0 only if no element reported an error.
	EXPECT_EQ(0, runCommand("gst-launch-1.0", {"-q", "filesrc", "location=" + file, "!", "decodebin", "!", "fakesink"}).exitCode);
}

TEST_F(MuxerSegmentsPeerTest, PackedAudioSegmentsStartWithTheirTimestampTag)
{
	LiveSetup setup("aac", 1, 3.0);
	// The delegate has to divide the stream at the same length as the setup. With 3 s segments the
	// 7 s of audio fall into three: 0 to 3, 3 to 6 and 6 to 7.
	delegate->segmentSeconds = 3.0;
	AutoPtr<AudioMuxerSegment> aac = make<AudioMuxerSegment>(setup);
	connect(*aac, format(AUDIO_SOURCE, 302), "audio/mpeg"); // 7 s
	play();
	ASSERT_TRUE(delegate->waitForEos(30000));
	const auto chunks = delegate->chunks();
	std::map<int, std::string> segments;
	std::map<int, unsigned long> firstTimes;
	for (const auto& chunk : chunks)
	{
		// Keeps the time of the first chunk only, since that is the time the segment's tag must
		// carry.
		if (!segments.count(chunk.filedUnder))
			firstTimes[chunk.filedUnder] = chunk.timestamp;
		segments[chunk.filedUnder] += chunk.bytes;
	}
	ASSERT_EQ(3u, segments.size());
	for (const auto& segment : segments)
	{
		const std::string& bytes = segment.second;
		// The tag takes 74 bytes, 10 of header and the 64 (0x40) its size field states; an ADTS
		// header needs at least 7 more. The fixed offsets below depend on this check.
		ASSERT_GT(bytes.size(), 74u + 7u);
		// The length 14 is given because the text contains zero bytes, at which a plain C string
		// would end.
		EXPECT_EQ(std::string("ID3\x04\x00\x00\x00\x00\x00\x40PRIV", 14), bytes.substr(0, 14));
		EXPECT_EQ("com.apple.streaming.transportStreamTimestamp", bytes.substr(20, 44));
		// The time stands behind the owner name and its closing zero as eight bytes, highest
		// first.
		unsigned long long ticks = 0;
		for (int i = 65; i < 73; ++i)
			ticks = (ticks << 8) | static_cast<unsigned char>(bytes[i]);
		// Converts nanoseconds to ticks of a 90 kHz clock and adds one hour: 3 s is 270000 ticks,
		// so a segment starting there carries 324270000. The next check allows 0.05 s either way,
		// since a segment can only begin on an audio frame.
		EXPECT_EQ(firstTimes[segment.first] * 9 / 100000 + 324000000ULL, ticks);
		EXPECT_NEAR(324000000.0 + segment.first * 3 * 90000.0, static_cast<double>(ticks), 90000.0 * 0.05);
		// An ADTS frame right behind the tag, and no further tag.
		EXPECT_EQ('\xFF', bytes[74]);
		// The mask keeps the rest of the sync word and the layer bits, and ignores the MPEG
		// version and checksum bits: 0xF1 and 0xF9 both give 0xF0.
		EXPECT_EQ(0xF0, static_cast<unsigned char>(bytes[75]) & 0xF6);
		EXPECT_EQ(std::string::npos, bytes.find("ID3", 74));
	}
	const std::string file = writeFile(dir.file("segment1.aac"), segments[1]);
	EXPECT_EQ("aac,", streams(file));
}

// MP4 file muxer

class PositionRecorder: public OfflineMuxerSegment::Delegate
{
public:
	void updatePosition(unsigned long position) override
	{
		// Positions arrive while the test thread polls count(), so both take the lock. The vector
		// is read without it only after the pipeline has been stopped.
		std::lock_guard<std::mutex> lock(mutex);
		positions.push_back(position);
	}

	std::size_t count()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return positions.size();
	}

	std::mutex mutex;
	std::vector<unsigned long> positions;
};

// A missing file gives -1 and is thus told apart from an empty one.
long long fileSize(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

TEST_F(MuxerSegmentsPeerTest, Mp4FileReadableWithPositionsOnTheWay)
{
	LiveSetup setup("mp4", 2);
	// Declared before the muxer that reports to it, so it is destroyed after it. The other MP4
	// tests keep the same order.
	PositionRecorder recorder;
	const std::string file = dir.file("out.mp4");
	AutoPtr<OfflineMuxerSegment> mp4(new OfflineMuxerSegment(GST_BIN(pipeline), AutoPtr<Topology::Muxer>(setup.muxer),
		recorder, file));
	connect(*mp4, format(AVC_VIDEO_SOURCE, 75, 25), "video/x-h264");
	connect(*mp4, format(AUDIO_SOURCE, 130), "audio/mpeg");
	play();
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::waitForEnd(pipeline, 60000);
	ASSERT_TRUE(r.eos) << r.errorText;
	// Stops the file sink, which closes the file, before other programs read it.
	gst_element_set_state(pipeline, GST_STATE_NULL);

	EXPECT_EQ("h264,aac,", streams(file));
	EXPECT_NEAR(3.0, probeDouble(file, "format=duration"), 0.15);
	EXPECT_EQ(0, runCommand("gst-launch-1.0", {"-q", "filesrc", "location=" + file, "!", "decodebin", "!", "fakesink"}).exitCode);
	ASSERT_FALSE(recorder.positions.empty());
	unsigned long largest = 0;
	for (unsigned long position : recorder.positions)
		largest = std::max(largest, position);
	// Positions are in nanoseconds. Of the 3 s of media at least one report must lie beyond 2.5 s,
	// so reporting has to go on until near the end.
	EXPECT_GT(largest, 2500000000UL);
}

TEST_F(MuxerSegmentsPeerTest, Mp4PausedPipelineStillStops)
{
	LiveSetup setup("mp4", 1);
	PositionRecorder recorder;
	AutoPtr<OfflineMuxerSegment> mp4(new OfflineMuxerSegment(GST_BIN(pipeline), AutoPtr<Topology::Muxer>(setup.muxer),
		recorder, dir.file("stopped.mp4")));
	connect(*mp4, format(LIVE_VIDEO_SOURCE, 200, 50), "video/x-h264");
	play();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	// Three reports prove that data is reaching the file before the pause. The deadline keeps a
	// stream that never starts from blocking the test here.
	while (recorder.count() < 3 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	mp4->pause();
	// Leaves time for a buffer to run into the pause, so that the stop below meets a stream that
	// is really held.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	const auto start = std::chrono::steady_clock::now();
	gst_element_set_state(pipeline, GST_STATE_NULL);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	mp4 = nullptr; // the held probe goes with the file sink
}

TEST_F(MuxerSegmentsPeerTest, Mp4PauseHoldsTheFileUntilResume)
{
	LiveSetup setup("mp4", 1);
	PositionRecorder recorder;
	const std::string file = dir.file("paused.mp4");
	AutoPtr<OfflineMuxerSegment> mp4(new OfflineMuxerSegment(GST_BIN(pipeline), AutoPtr<Topology::Muxer>(setup.muxer),
		recorder, file));
	EXPECT_FALSE(mp4->paused());
	mp4->resume(); // nothing to resume
	EXPECT_FALSE(mp4->paused());
	connect(*mp4, format(LIVE_VIDEO_SOURCE, 200, 50), "video/x-h264"); // 4 s
	play();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (recorder.count() < 5 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	mp4->pause();
	mp4->pause(); // one probe only
	EXPECT_TRUE(mp4->paused());
	// Data already on its way when the pause began may still be written, so the count and size are
	// taken only after it has settled.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	const std::size_t positions = recorder.count();
	const long long size = fileSize(file);
	// At 50 frames per second this is time for 25 more frames, enough to change both figures if
	// the pause did not hold.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_EQ(positions, recorder.count());
	EXPECT_EQ(size, fileSize(file));
	{
		// Still playing: the pipeline is held, not stopped.
		GstState state = GST_STATE_NULL;
		// The timeout of 0 reads the state as it is now instead of waiting for a change to finish.
		gst_element_get_state(pipeline, &state, nullptr, 0);
		EXPECT_EQ(GST_STATE_PLAYING, state);
	}
	mp4->resume();
	mp4->resume();
	EXPECT_FALSE(mp4->paused());
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::waitForEnd(pipeline, 60000);
	ASSERT_TRUE(r.eos) << r.errorText;
	gst_element_set_state(pipeline, GST_STATE_NULL);
	EXPECT_GT(recorder.count(), positions);
	EXPECT_GT(fileSize(file), size);
	// All 200 frames must be there, at 4 s. Had the 0.7 s of pause entered the timestamps, the
	// duration would fall outside the tolerance.
	EXPECT_NEAR(4.0, probeDouble(file, "format=duration"), 0.15);
}

TEST_F(MuxerSegmentsPeerTest, Mp4InputsWaitUntilEveryTrackHasItsPad)
{
	// The audio flows for a while before the video is connected: mp4mux
	// must not start with the audio pad alone and then refuse the video's.
	LiveSetup setup("mp4", 2);
	PositionRecorder recorder;
	const std::string file = dir.file("late.mp4");
	AutoPtr<OfflineMuxerSegment> mp4(new OfflineMuxerSegment(GST_BIN(pipeline), AutoPtr<Topology::Muxer>(setup.muxer),
		recorder, file));
	connect(*mp4, format(AUDIO_SOURCE, 130), "audio/mpeg");
	play();
	std::this_thread::sleep_for(std::chrono::milliseconds(400));
	// The audio source is not live and could have delivered everything by now, so a count of 0
	// means that its input is being held.
	EXPECT_EQ(0u, recorder.count());
	GstPad* video = source(format(AVC_VIDEO_SOURCE, 75, 25));
	GstElement* bin = gst_pad_get_parent_element(video);
	GstCaps* caps = gst_caps_from_string("video/x-h264");
	mp4->connect(video, caps);
	gst_caps_unref(caps);
	// A bin added to a playing pipeline does not start by itself. It is started only after the
	// connection, as data sent to an unlinked pad would end the source with an error.
	gst_element_sync_state_with_parent(bin);
	gst_object_unref(bin);
	gst_object_unref(video);
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::waitForEnd(pipeline, 60000);
	ASSERT_TRUE(r.eos) << r.errorText;
	gst_element_set_state(pipeline, GST_STATE_NULL);
	// The tracks stand in the order of connection, here audio first.
	EXPECT_EQ("aac,h264,", streams(file));
	EXPECT_NEAR(3.0, probeDouble(file, "format=duration"), 0.15);
}

TEST_F(MuxerSegmentsPeerTest, Mp4ReleasedInputsGoOnWithoutAMissingTrack)
{
	// A track whose branch is never built must not hold the others for ever.
	LiveSetup setup("mp4", 2);
	PositionRecorder recorder;
	const std::string file = dir.file("alone.mp4");
	AutoPtr<OfflineMuxerSegment> mp4(new OfflineMuxerSegment(GST_BIN(pipeline), AutoPtr<Topology::Muxer>(setup.muxer),
		recorder, file));
	connect(*mp4, format(AUDIO_SOURCE, 130), "audio/mpeg");
	play();
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(0u, recorder.count());
	// Gives up waiting for the second track the setup announces. The audio then runs to its end
	// and becomes the only track in the file.
	mp4->releaseInputs();
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::waitForEnd(pipeline, 60000);
	ASSERT_TRUE(r.eos) << r.errorText;
	gst_element_set_state(pipeline, GST_STATE_NULL);
	EXPECT_EQ("aac,", streams(file));
}

TEST_F(MuxerSegmentsPeerTest, Mp4InputsAllEndingBeforeTheirCapsEndTheConversion)
{
	LiveSetup setup("mp4", 2);
	PositionRecorder recorder;
	AutoPtr<OfflineMuxerSegment> mp4(new OfflineMuxerSegment(GST_BIN(pipeline), AutoPtr<Topology::Muxer>(setup.muxer),
		recorder, dir.file("empty.mp4")));
	GstBus* bus = gst_element_get_bus(pipeline);
	// One short input (a subtitle cue) ending early leaves the others to go on.
	mp4->eosBeforeAnyData();
	// Nothing is connected and the pipeline never plays, so an EOS can only stem from the calls
	// here. With two tracks expected, the first call must post none; the timeout of 0 looks
	// without waiting.
	EXPECT_EQ(nullptr, gst_bus_timed_pop_filtered(bus, 0, GST_MESSAGE_EOS));
	mp4->eosBeforeAnyData();
	GstMessage* message = gst_bus_timed_pop_filtered(bus, 0, GST_MESSAGE_EOS);
	ASSERT_NE(nullptr, message);
	// The message names the bus itself as its source, which tells it apart from an ordinary end of
	// stream, posted by the pipeline once its sinks have finished.
	EXPECT_EQ(GST_OBJECT(bus), GST_MESSAGE_SRC(message));
	gst_message_unref(message);
	gst_object_unref(bus);
}

} // namespace
