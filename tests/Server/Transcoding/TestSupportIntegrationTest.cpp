// The GStreamer test support itself: media made at test time is what the
// peers say it is, and the launcher program reports each way a launch line
// can end.

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets its own temporary directory, so the same file name can be used in several of
// them.
class GstTestSupport: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		// A skip in SetUp keeps the test body from running, so a machine without ffmpeg reports
		// skips and not failures.
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP() << "ffmpeg is not installed";
	}

	static std::string launcher()
	{
		return std::string(QUILLON_BINARY_DIR) + "/bin/quillon-gst-launch";
	}

	QuillonTest::TempDir dir{"gst-support"};
};

} // namespace

TEST_F(GstTestSupport, MadeMediaIsWhatThePeersSay)
{
	QuillonTest::MediaSpec spec;
	spec.seconds = 1;
	const std::string mkv = QuillonTest::MediaMaker::make(dir.file("a.mkv"), spec);
	QuillonTest::CommandResult probe = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries",
		"stream=codec_name,width", "-of", "csv=p=0", mkv});
	EXPECT_EQ(0, probe.exitCode);
	// Each stream prints one line; audio has no width, so its line holds the codec name alone. The
	// 320 comes from the spec's default, as the test sets only the duration.
	EXPECT_EQ("h264,320\naac\n", probe.out);

	const std::string ts = QuillonTest::MediaMaker::makeWithGstLaunch(dir.file("b.ts"),
		"videotestsrc num-buffers=10 ! x264enc ! h264parse ! mpegtsmux");
	probe = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", ts});
	EXPECT_EQ("mpegts\n", probe.out);
	EXPECT_THROW(QuillonTest::MediaMaker::make(dir.file("c.unknownextension"), spec), std::runtime_error);
}

TEST_F(GstTestSupport, LauncherExitStatus)
{
	QuillonTest::MediaSpec spec;
	spec.seconds = 1;
	const std::string mkv = QuillonTest::MediaMaker::make(dir.file("a.mkv"), spec);
	struct Case
	{
		std::vector<std::string> arguments;
		int status;
	};
	// The statuses: 0 for a line that plays to its end, 1 for an error while running, 2 for a line
	// that cannot be built or is empty, and 3 for a timeout, forced here by a live source with no
	// end. The launch line may come as separate words or as one argument.
	const Case cases[] = {
		{{"--timeout=30", "filesrc", "location=" + mkv, "!", "decodebin", "!", "fakesink"}, 0},
		{{"filesrc location=" + dir.file("missing.mkv") + " ! fakesink"}, 1},
		{{"videotestsrc ! no-such-element"}, 2},
		{{}, 2},
		{{"--timeout=1", "videotestsrc", "is-live=true", "!", "fakesink"}, 3},
	};
	for (const Case& c : cases)
	{
		const QuillonTest::CommandResult result = QuillonTest::runCommand(launcher(), c.arguments);
		// The last argument labels a failure; the empty case needs its own branch because back()
		// must not be called on an empty vector.
		EXPECT_EQ(c.status, result.exitCode) << (c.arguments.empty() ? "" : c.arguments.back()) << ": " << result.err;
	}
}

TEST_F(GstTestSupport, HarnessPushesAndCollects)
{
	QuillonTest::ElementHarness harness("identity");
	harness.setInputCaps("audio/x-raw,format=S16LE,rate=8000,channels=1,layout=interleaved");
	EXPECT_EQ(GST_FLOW_OK, harness.pushBytes({1, 2, 3, 4}, 0, GST_MSECOND));
	EXPECT_EQ(GST_FLOW_OK, harness.pushBytes({5, 6}, GST_MSECOND, GST_MSECOND));
	EXPECT_TRUE(harness.pushEos());
	// The caller owns the pulled buffers, so the bytes and time are read before unrefAll releases
	// them.
	std::vector<GstBuffer*> out = harness.pullAll();
	ASSERT_EQ(2u, out.size());
	EXPECT_EQ((std::vector<std::uint8_t>{5, 6}), QuillonTest::ElementHarness::bytesOf(out[1]));
	EXPECT_EQ(GST_MSECOND, GST_BUFFER_PTS(out[1]));
	QuillonTest::ElementHarness::unrefAll(out);
	EXPECT_NE(std::string::npos, harness.outputCaps().find("rate=(int)8000"));
	bool sawEos = false;
	// The loop goes through every event without stopping at the EOS, because each one has to be
	// released.
	for (GstEvent* event : harness.pullEvents())
	{
		sawEos |= GST_EVENT_TYPE(event) == GST_EVENT_EOS;
		gst_event_unref(event);
	}
	EXPECT_TRUE(sawEos);
}
