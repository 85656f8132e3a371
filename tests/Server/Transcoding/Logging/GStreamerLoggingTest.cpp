/*
 * Checks the bridge between GStreamer's debug log and the server's logging profiles, in both
 * directions. Profile thresholds must turn into GStreamer category thresholds, and GStreamer's
 * lines must come back through the sink with the tag of their pipeline. The suite sets up logging
 * once and its tests share the sink, the profile folder and GStreamer's process-wide thresholds,
 * so a test that changes thresholds has to restore them. LogCapture supplies the lines to compare,
 * while captureStderr shows what bypasses the sink.
 */
#include "Vornex/Tindral/Logging/GStreamerLogging.h"

#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/GStreamerLogginProfileSinkListener.h"
#include "Vornex/Tindral/Logging/PocoLoggingProfilesSink.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::PathManager;
using Vornex::Tindral::Logging::GStreamerLogginProfileSinkListener;
using Vornex::Tindral::Logging::Message;
using Vornex::Tindral::Logging::PocoLoggingProfilesSink;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Transcoding::Bootstrap;
using Vornex::Tindral::Transcoding::GstUtils;

namespace {

GST_DEBUG_CATEGORY_STATIC(quillon_bridge_test);

// The server's own start-up order, with a profile folder of the test's.
class GStreamerLogging: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		profiles = new QuillonTest::TempDir("profiles");
		// The gst entry sets GStreamer's default and a longer name sets one category: 1 shows up
		// as GST_LEVEL_ERROR and 6 as GST_LEVEL_LOG in the first test.
		QuillonTest::writeFile(profiles->file("bridge"),
			"name = bridge\nenabled = true\nthreshold = 2\nthreshold.gst = 1\nthreshold.gst.videotestsrc = 6\n");
		PathManager::instance()->setCustomPath(PathManager::PATH_RESOURCES, profiles->path());
		sink = new PocoLoggingProfilesSink;
		Vornex::Tindral::Logging::CategoryManager::instance().registerSink(sink);
		QuillonTest::LogCapture::instance();
		Bootstrap::preInit(sink, 0, nullptr);
		sink->reloadProfiles(profiles->path(), false);
		GST_DEBUG_CATEGORY_INIT(quillon_bridge_test, "quillonbridgetest", 0, "bridge test");
	}

	static QuillonTest::TempDir* profiles;
	static PocoLoggingProfilesSink* sink;
};

QuillonTest::TempDir* GStreamerLogging::profiles = nullptr;
PocoLoggingProfilesSink* GStreamerLogging::sink = nullptr;

// Redirects descriptor 2 rather than the stderr stream, so direct writes by libraries are caught
// as well. The flush before keeps earlier text out of the file; the one after gets the text of the
// work into it before the descriptor is restored.
std::string captureStderr(const std::function<void()>& work)
{
	QuillonTest::TempDir dir("stderr");
	const std::string path = dir.file("err");
	std::fflush(stderr);
	const int saved = ::dup(2);
	const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	::dup2(file, 2);
	::close(file);
	work();
	std::fflush(stderr);
	::dup2(saved, 2);
	::close(saved);
	return QuillonTest::readFile(path);
}

} // namespace

TEST_F(GStreamerLogging, ProfileThresholdsBecomeGStreamerThresholds)
{
	EXPECT_EQ(GST_LEVEL_ERROR, gst_debug_get_default_threshold());
	// Creating the element loads its plugin, which registers the category looked up next. The
	// element itself isn't needed, so its floating reference is sunk and released at once.
	gst_object_unref(gst_object_ref_sink(gst_element_factory_make("videotestsrc", nullptr)));
	GstDebugCategory* videotestsrc = _gst_debug_get_category("videotestsrc");
	ASSERT_NE(nullptr, videotestsrc);
	EXPECT_EQ(GST_LEVEL_LOG, gst_debug_category_get_threshold(videotestsrc));

	AutoPtr<GStreamerLogginProfileSinkListener> listener(new GStreamerLogginProfileSinkListener);
	listener->onBeginReadProfiles();
	// Several profiles may name the same category, and the most detailed request wins whatever the
	// order: DEBUG then WARNING leaves DEBUG, LOG then INFO leaves LOG.
	listener->onSetCategoryThreshold("gst", Message::PRIO_DEBUG);
	listener->onSetCategoryThreshold("gst", Message::PRIO_WARNING);
	listener->onSetCategoryThreshold("gst.quillonbridgetest", Message::PRIO_LOG);
	listener->onSetCategoryThreshold("gst.quillonbridgetest", Message::PRIO_INFO);
	// These four must be ignored: the name has to be exactly "gst", or "gst." followed by a
	// category, in lower case. If one were accepted, its TRACE would raise the default or add a
	// second entry to thresholds().
	listener->onSetCategoryThreshold("gstreamer", Message::PRIO_TRACE);
	listener->onSetCategoryThreshold("gst.", Message::PRIO_TRACE);
	listener->onSetCategoryThreshold("GST.other", Message::PRIO_TRACE);
	listener->onSetCategoryThreshold("", Message::PRIO_TRACE);
	listener->onEndReadProfiles();
	EXPECT_EQ(Message::PRIO_DEBUG, listener->defaultLevel());
	EXPECT_EQ(1u, listener->thresholds().size());
	EXPECT_EQ(GST_LEVEL_DEBUG, gst_debug_get_default_threshold());
	EXPECT_EQ(GST_LEVEL_LOG, gst_debug_category_get_threshold(quillon_bridge_test));

	// A later load without the name no longer keeps GStreamer producing it.
	listener->onBeginReadProfiles();
	// A new load starts from nothing, so the category no longer has a threshold of its own and
	// falls back to the new default, WARNING.
	listener->onSetCategoryThreshold("gst", Message::PRIO_WARNING);
	listener->onEndReadProfiles();
	EXPECT_EQ(GST_LEVEL_WARNING, gst_debug_category_get_threshold(quillon_bridge_test));

	// Back to what the profiles ask.
	sink->reloadProfiles(profiles->path(), false);
	EXPECT_EQ(GST_LEVEL_ERROR, gst_debug_category_get_threshold(quillon_bridge_test));
}

TEST_F(GStreamerLogging, ATaggedPipelineWritesTaggedLines)
{
	GstElement* pipeline = gst_parse_launch("videotestsrc num-buffers=3 ! fakesink", nullptr);
	ASSERT_NE(nullptr, pipeline);
	GstUtils::setLoggingTag(GST_PIPELINE(pipeline), Tag("live", 0x2A));
	// Discards lines captured so far, so that just those from the run are checked for the tag.
	QuillonTest::LogCapture::instance().take();
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 10000);
	EXPECT_TRUE(result.eos);
	gst_object_unref(pipeline);

	const auto lines = QuillonTest::LogCapture::instance().take("gst.videotestsrc");
	ASSERT_FALSE(lines.empty());
	for (const auto& line : lines)
	{
		EXPECT_EQ("live", line.tagText) << line.priority << " " << line.text;
		EXPECT_EQ(0x2A, line.tagValue);
	}

	// The profile's file has them, with the tag's value.
	sink->reloadProfiles(profiles->path(), false); // flush by reopening
	// The log is named after the profile, "bridge". The tag value 0x2A is written there in
	// hexadecimal, as 2A.
	const std::string file = PathManager::instance()->getPath(PathManager::PATH_LOGS, "bridge.log", false);
	const std::string text = QuillonTest::readFile(file);
	EXPECT_NE(std::string::npos, text.find(" 2A gst.videotestsrc ")) << text.substr(0, 400);

	// Nothing of GStreamer's goes to standard error by itself.
	const std::string err = captureStderr([]
	{
		// videotestsrc still logs at LOG level here, so there is output that GStreamer's default
		// handler would print if it were still active.
		GstElement* p = gst_parse_launch("videotestsrc num-buffers=2 ! fakesink", nullptr);
		QuillonTest::PipelineRunner::run(p, 10000);
		gst_object_unref(p);
	});
	EXPECT_EQ("", err);
}

TEST_F(GStreamerLogging, GLibCriticalsInShortForm)
{
	const std::string err = captureStderr([]
	{
		// A null domain is printed as "(null)". The GLib message about a GstSample must leave no
		// trace, so the expected text holds the first and third messages, each between line
		// breaks.
		g_log(nullptr, G_LOG_LEVEL_CRITICAL, "something %s", "broke");
		g_log("GLib", G_LOG_LEVEL_CRITICAL, "a GstSample went wrong");
		g_log("GStreamer", G_LOG_LEVEL_CRITICAL, "bad");
	});
	EXPECT_EQ("\n(null)-Critical: something broke\n\nGStreamer-Critical: bad\n", err);
}

TEST_F(GStreamerLogging, APoolThreadKeepsItsPipelinesTagForLinesWithoutObject)
{
	GstElement* pipeline = gst_parse_launch("audiotestsrc num-buffers=3 ! identity name=i signal-handoffs=true ! fakesink",
		nullptr);
	ASSERT_NE(nullptr, pipeline);
	GstElement* identity = gst_bin_get_by_name(GST_BIN(pipeline), "i");
	// identity emits handoff once per buffer, on the streaming thread. The line logged there names
	// no object, so its tag can't be found through an element and has to come from the thread.
	g_signal_connect(identity, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, gpointer)
	{
		GST_CAT_ERROR(quillon_bridge_test, "a line without object on the streaming thread");
	}), nullptr);
	// gst_bin_get_by_name returned a new reference. The pipeline keeps the element alive, and with
	// it the signal connection.
	gst_object_unref(identity);
	GstUtils::setLoggingTag(GST_PIPELINE(pipeline), Tag("offline", 0x11));
	QuillonTest::LogCapture::instance().take();
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 10000);
	EXPECT_TRUE(result.eos);
	gst_object_unref(pipeline);

	// On the test's own thread, no pipeline job runs: no tag.
	GST_CAT_ERROR(quillon_bridge_test, "a line of the main thread");
	const auto lines = QuillonTest::LogCapture::instance().take("gst.quillonbridgetest");
	// Three buffers give three lines, plus one from the main thread. The run has ended before that
	// one is logged, so it is the last.
	ASSERT_EQ(4u, lines.size());
	for (size_t i = 0; i < 3; ++i)
	{
		EXPECT_EQ("offline", lines[i].tagText);
		EXPECT_EQ(0x11, lines[i].tagValue);
	}
	EXPECT_EQ("", lines[3].tagText);
	EXPECT_EQ(0, lines[3].tagValue);
}
