// The ASS renderer on GstHarness: font scale, event times, attachments,
// formats, burning a line into a frame, and a renderer libass cannot make.
#include "Subtitles/assrenderer.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "Vornex/Platform/FontList.h"
#include "Vornex/Tindral/Subtitles/ASSExporter.h"

#include <gst/check/gstharness.h>
#include <gst/tag/tag.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>

// A libass that cannot make a renderer, for one test: this definition in the
// test program stands in front of the library's and passes through unless
// told to fail.
static std::atomic<bool> failRendererInit{false};

// C linkage gives this function the very symbol name that callers of libass look for; with a C++
// mangled name it would not replace anything.
extern "C" ASS_Renderer* ass_renderer_init(ASS_Library* library)
{
	if (failRendererInit)
		return nullptr;
	typedef ASS_Renderer* (*RendererInit)(ASS_Library*);
	// RTLD_NEXT searches the objects loaded after this one and so finds libass's own function; an
	// ordinary lookup by name could return this one and recurse. The static keeps the result after
	// the first call.
	static RendererInit real = reinterpret_cast<RendererInit>(dlsym(RTLD_NEXT, "ass_renderer_init"));
	return real(library);
}

namespace {

// blackFrame and litPixels have the same 320x180 size written into them, and the frame duration
// there fits 25 frames a second, so these change together.
const char* const VIDEO_CAPS = "video/x-raw,format=I420,width=320,height=180,framerate=25/1";

// Both harnesses drive one element: the video harness creates it and the subtitle harness attaches
// to its second sink pad. Finished frames are pulled from the video harness.
class AssRendererTest: public QuillonTest::GStreamerTest
{
protected:
	// The null checks serve tests that use no harness, or the video one alone.
	void TearDown() override
	{
		if (subtitles)
			gst_harness_teardown(subtitles);
		if (video)
			gst_harness_teardown(video);
	}

	void start(const char* videoCaps = VIDEO_CAPS)
	{
		video = gst_harness_new_with_padnames("assrenderer", "video_sink", "src");
		gst_harness_set_src_caps_str(video, videoCaps);
		// No source pad is named because the video harness already holds it.
		subtitles = gst_harness_new_with_element(video->element, "subtitle_sink", nullptr);
		const std::string header = Vornex::Tindral::Subtitles::ASSExporter().getPrefix();
		// One byte more than the text, so that the terminating zero of c_str() is part of the
		// codec data.
		GstBuffer* codecData = gst_buffer_new_allocate(nullptr, header.size() + 1, nullptr);
		gst_buffer_fill(codecData, 0, header.c_str(), header.size() + 1);
		GstCaps* caps = gst_caps_new_simple("application/x-ass", "codec_data", GST_TYPE_BUFFER, codecData, nullptr);
		gst_buffer_unref(codecData);
		// The harness takes over the caps, so they are not released here. The codec buffer above
		// is, because the caps hold a reference of their own.
		gst_harness_set_src_caps(subtitles, caps);
	}

	// Gives the tests the element's own fields, such as its track, blitter and font names. Needs
	// the video harness.
	ASSSubRenderer* renderer() const { return ASS_SUB_RENDERER(video->element); }

	// The text is stored without a terminating zero; its length is the buffer's size.
	static GstBuffer* event(const std::string& line, GstClockTime pts, GstClockTime duration)
	{
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, line.size(), nullptr);
		gst_buffer_fill(buffer, 0, line.data(), line.size());
		GST_BUFFER_PTS(buffer) = pts;
		GST_BUFFER_DURATION(buffer) = duration;
		return buffer;
	}

	static GstBuffer* blackFrame(GstClockTime pts)
	{
		GstVideoInfo info;
		gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 320, 180);
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
		// Black in video range is luma 16 with neutral chroma 128. The second fill starts at the
		// first chroma plane and runs to the end, which covers both planes.
		gst_buffer_memset(buffer, 0, 16, GST_VIDEO_INFO_COMP_OFFSET(&info, 1));
		gst_buffer_memset(buffer, GST_VIDEO_INFO_COMP_OFFSET(&info, 1), 128, info.size - GST_VIDEO_INFO_COMP_OFFSET(&info, 1));
		GST_BUFFER_PTS(buffer) = pts;
		GST_BUFFER_DURATION(buffer) = 40 * GST_MSECOND;
		return buffer;
	}

	// Luma bytes of the frame brighter than black.
	static int litPixels(GstBuffer* buffer)
	{
		GstMapInfo map;
		gst_buffer_map(buffer, &map, GST_MAP_READ);
		int lit = 0;
		// Reads luma as one run of 57600 bytes, which works because a width of 320 needs no row
		// padding and luma comes first. The threshold of 40 lies well above the black level of 16.
		for (std::size_t i = 0; i < 320u * 180u; ++i)
			lit += map.data[i] > 40 ? 1 : 0;
		gst_buffer_unmap(buffer, &map);
		return lit;
	}

	// Each pair is a media type and a file name; all files get the same bytes.
	static GstEvent* attachments(const std::vector<std::pair<std::string, std::string>>& files,
		const std::vector<guint8>& bytes)
	{
		GstTagList* tags = gst_tag_list_new_empty();
		for (const auto& file : files)
		{
			GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
			gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
			// The media type becomes the name of the structure and the file name a field in it.
			// The sample takes over this structure but adds its own reference to the buffer, hence
			// the unref of the buffer below.
			GstStructure* info = gst_structure_new(file.first.c_str(), "filename", G_TYPE_STRING, file.second.c_str(),
				nullptr);
			GstSample* sample = gst_sample_new(buffer, nullptr, nullptr, info);
			gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_ATTACHMENT, sample, nullptr);
			gst_sample_unref(sample);
			gst_buffer_unref(buffer);
		}
		return gst_event_new_tag(tags);
	}

	std::vector<std::string> fontNames() const
	{
		std::vector<std::string> names;
		for (GSList* item = renderer()->font_names; item; item = item->next)
			names.push_back(static_cast<const char*>(item->data));
		return names;
	}

	GstHarness* video = nullptr;
	GstHarness* subtitles = nullptr;
};

// Up to 16:9 the scale stays at 1.2, and wider pictures grow in proportion: 1920x800 is 2.4, which
// is 1.35 times 16:9, and 1.35 * 1.2 = 1.62. The 1440x1080 case reaches 16:9 through its 4:3
// pixels.
TEST_F(AssRendererTest, FontScaleFollowsTheDisplayAspectAgainstSixteenByNine)
{
	struct Case
	{
		int width, height, parN, parD;
		double scale;
	} cases[] = {
		{1920, 1080, 1, 1, 1.2},
		{1440, 1080, 4, 3, 1.2},
		{720, 576, 1, 1, 1.2},
		{1920, 800, 1, 1, 1.62},
	};
	for (const Case& c : cases)
		EXPECT_NEAR(c.scale, ass_sub_renderer_font_scale(c.width, c.height, c.parN, c.parD), 1e-9)
			<< c.width << "x" << c.height;
}

TEST_F(AssRendererTest, AnEventTakesItsTimesInWholeMillisecondsAndIsBurntIn)
{
	start();
	// The subtitle goes in first because both pushes run on this thread, and a frame still waiting
	// for subtitles would hang the test. The duration of 2000.4 ms must come out as 2000.
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(subtitles,
		event("0,,Default,,0000,0000,0000,,HELLO", 1500 * GST_MSECOND, 2000400 * GST_USECOND)));
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(video, blackFrame(1500 * GST_MSECOND)));
	ASSERT_NE(nullptr, renderer()->ass_track);
	ASSERT_EQ(1, renderer()->ass_track->n_events);
	EXPECT_EQ(1500, renderer()->ass_track->events[0].Start);
	EXPECT_EQ(2000, renderer()->ass_track->events[0].Duration);

	GstBuffer* out = gst_harness_pull(video);
	ASSERT_NE(nullptr, out);
	EXPECT_GT(litPixels(out), 50);
	gst_buffer_unref(out);

	// After the event's end (3.5 s) the frame stays black.
	ASSERT_TRUE(gst_harness_push_event(subtitles, gst_event_new_gap(1500 * GST_MSECOND, 3 * GST_SECOND)));
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(video, blackFrame(3600 * GST_MSECOND)));
	out = gst_harness_pull(video);
	ASSERT_NE(nullptr, out);
	EXPECT_EQ(0, litPixels(out));
	gst_buffer_unref(out);

	// A video flush empties the events and keeps the styles.
	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_flush_start()));
	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_flush_stop(TRUE)));
	EXPECT_EQ(0, renderer()->ass_track->n_events);
	EXPECT_GT(renderer()->ass_track->n_styles, 0);
}

TEST_F(AssRendererTest, FontAttachmentsAreAddedOnce)
{
	start();
	std::ifstream file(Vornex::Platform::FontList::instance().defaultFontFile(), std::ios::binary);
	// The extra parentheses keep this from being parsed as a function declaration.
	const std::vector<guint8> font((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	ASSERT_FALSE(font.empty());
	// The first and last are expected to be taken by media type, the second by its extension in
	// capitals. A bare "ttf" without a dot is no extension, and plain text is no font.
	const std::vector<std::pair<std::string, std::string>> files = {
		{"application/x-truetype-font", "Embedded.ttf"},
		{"application/octet-stream", "SHOUT.TTF"},
		{"application/octet-stream", "ttf"},
		{"text/plain", "notes.txt"},
		{"application/x-font-otf", "other"},
	};
	// A tag list keeps one attachment: one event per file, each sent twice.
	for (int round = 0; round < 2; ++round)
		for (const auto& file : files)
			ASSERT_TRUE(gst_harness_push_event(video, attachments({file}, font)));
	EXPECT_EQ((std::vector<std::string>{"Embedded.ttf", "SHOUT.TTF", "other"}), fontNames());

	// Switching the property off stops later fonts and leaves the three already added in place.
	g_object_set(video->element, "embedded-fonts", FALSE, nullptr);
	ASSERT_TRUE(gst_harness_push_event(video, attachments({{"application/x-font-ttf", "late.ttf"}}, font)));
	EXPECT_EQ(3u, fontNames().size());
}

TEST_F(AssRendererTest, EachFormatGetsItsBlitterAndOthersAreRefused)
{
	start("video/x-raw,format=YV12,width=320,height=180,framerate=25/1");
	EXPECT_EQ(Vornex::Tindral::Subtitles::ass_renderer_blit_yv12, renderer()->blit);
	// New caps on the running element must replace the blitter picked for the first ones.
	gst_harness_set_src_caps_str(video, "video/x-raw,format=BGRx,width=320,height=180,framerate=25/1");
	EXPECT_EQ(Vornex::Tindral::Subtitles::ass_renderer_blit_bgrx, renderer()->blit);

	GstCaps* ayuv = gst_caps_from_string("video/x-raw,format=AYUV,width=320,height=180,framerate=25/1");
	// Sent directly to the pad because its return value shows the refusal. The pad takes the
	// event, while the caps stay with this test.
	EXPECT_FALSE(gst_pad_send_event(BASE_SUB_RENDERER(video->element)->video_sinkpad, gst_event_new_caps(ayuv)));
	gst_caps_unref(ayuv);
}

TEST_F(AssRendererTest, FramesPassUnchangedBeforeSubtitleCaps)
{
	// Built without start(), so that the subtitle pad never gets a link or caps.
	video = gst_harness_new_with_padnames("assrenderer", "video_sink", "src");
	gst_harness_set_src_caps_str(video, VIDEO_CAPS);
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(video, blackFrame(0)));
	GstBuffer* out = gst_harness_pull(video);
	ASSERT_NE(nullptr, out);
	EXPECT_EQ(0, litPixels(out));
	gst_buffer_unref(out);
}

TEST_F(AssRendererTest, ARendererLibassCannotMakeFailsTheStateChangeWithAnElementError)
{
	GstElement* element = gst_element_factory_make("assrenderer", nullptr);
	ASSERT_NE(nullptr, element);
	GstBus* bus = gst_bus_new();
	gst_element_set_bus(element, bus);
	// Set around this one state change and cleared before any check, so that neither the second
	// attempt below nor a later test sees the failure.
	failRendererInit = true;
	const GstStateChangeReturn result = gst_element_set_state(element, GST_STATE_READY);
	failRendererInit = false;
	EXPECT_EQ(GST_STATE_CHANGE_FAILURE, result);
	// Does not wait, so the error must already be on the bus when the state change returns.
	GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
	ASSERT_NE(nullptr, message);
	GError* error = nullptr;
	gst_message_parse_error(message, &error, nullptr);
	EXPECT_STREQ("cannot create renderer instance", error->message);
	g_error_free(error);
	gst_message_unref(message);

	// A later attempt with a working libass succeeds.
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(element, GST_STATE_READY));
	// An element has to be back in the NULL state before its last reference goes.
	gst_element_set_state(element, GST_STATE_NULL);
	gst_element_set_bus(element, nullptr);
	gst_object_unref(bus);
	gst_object_unref(element);
}

} // namespace
