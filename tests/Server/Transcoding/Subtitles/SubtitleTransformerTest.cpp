// The subtitle transformer between GstHarness pads: which output it
// chooses for a peer, and the bytes it writes in each mode.
#include "Subtitles/subtitletransformer.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "Vornex/Tindral/Subtitles/ASSExporter.h"
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/WebVTTExporter.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Vornex::Tindral::Subtitles::ASSExporter;
using Vornex::Tindral::Subtitles::ASSStyle;
using Vornex::Tindral::Subtitles::AttributedText;
using Vornex::Tindral::Subtitles::TextAttributes;

namespace {

// Copies by the mapped size, so zero bytes inside or at the end survive, and the tests need them
// to see the closing zero. The buffer's reference stays with the caller.
std::string bytesOf(GstBuffer* buffer)
{
	GstMapInfo map;
	gst_buffer_map(buffer, &map, GST_MAP_READ);
	std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
	gst_buffer_unmap(buffer, &map);
	return bytes;
}

// Makes a buffer of exactly these bytes with no zero added, so an empty string gives a buffer of
// size 0. The caller owns the result until gst_harness_push takes it over, which is why pushed
// buffers are not unreferenced in the tests.
GstBuffer* textBuffer(const std::string& bytes, GstClockTime pts, GstClockTime duration = GST_SECOND)
{
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
	gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DURATION(buffer) = duration;
	return buffer;
}

// "Hello " plain, then "world" bold.
GstBuffer* attributedBuffer(GstClockTime pts)
{
	AttributedText text;
	TextAttributes bold;
	bold.fontWeight = 700;
	// The mask names the weight alone, and the first run keeps default attributes, so the ASS
	// tests expect an override before "world" and none before "Hello ".
	bold.setMask = TextAttributes::FONT_WEIGHT;
	text.runs.push_back(AttributedText::Run(TextAttributes(), "Hello "));
	text.runs.push_back(AttributedText::Run(bold, "world"));
	GstBuffer* buffer = Vornex::Tindral::Subtitles::attributedTextToBuffer(text);
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DURATION(buffer) = GST_SECOND;
	return buffer;
}

class SubtitleTransformerTest: public QuillonTest::GStreamerTest
{
protected:
	// Releases the harness a test leaves behind. A test that tears one down itself must then
	// assign a new one or null, or this would free it a second time.
	void TearDown() override
	{
		if (harness)
			gst_harness_teardown(harness);
	}

	// The peer's caps go in first because setting the input caps sends them into the element,
	// which picks its output by what the peer takes. The old pointer is overwritten, so a second
	// start in one test needs a teardown before it.
	void start(const char* inputCaps, const char* peerCaps)
	{
		harness = gst_harness_new("subtitletransformer");
		gst_harness_set_sink_caps_str(harness, peerCaps);
		gst_harness_set_src_caps_str(harness, inputCaps);
	}

	std::string outputCaps() const
	{
		// This is the harness's own pad behind the element, so its caps are those the element
		// sent. Before any arrive there are none, and the result is an empty string.
		GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
		if (!caps)
			return std::string();
		gchar* text = gst_caps_to_string(caps);
		std::string result(text);
		g_free(text);
		gst_caps_unref(caps);
		return result;
	}

	std::string pull()
	{
		// The pull waits for a buffer and gives null when its time runs out; the marker string
		// turns that into a failed comparison instead of a null access.
		GstBuffer* buffer = gst_harness_pull(harness);
		if (!buffer)
			return "<none>";
		std::string bytes = bytesOf(buffer);
		gst_buffer_unref(buffer);
		return bytes;
	}

	GstHarness* harness = nullptr;
};

TEST_F(SubtitleTransformerTest, AttributedTextBecomesASSWithTheHeaderAsCodecData)
{
	start("application/x-attributed-text", "application/x-ass");
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, attributedBuffer(GST_SECOND)));
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, attributedBuffer(3 * GST_SECOND)));

	GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
	ASSERT_NE(nullptr, caps);
	const GstStructure* structure = gst_caps_get_structure(caps, 0);
	EXPECT_STREQ("application/x-ass", gst_structure_get_name(structure));
	const GValue* codecData = gst_structure_get_value(structure, "codec_data");
	ASSERT_NE(nullptr, codecData);
	const std::string header = ASSExporter().getPrefix();
	EXPECT_EQ(header + std::string(1, '\0'), bytesOf(gst_value_get_buffer(codecData)));
	// Position 0 means that the header starts with this text, not merely that it contains it.
	EXPECT_EQ(0u, header.find("[Script Info]\nScriptType: v4.00\nPlayResX: 800\n\n[V4+ Styles]\nFormat:"));
	gst_caps_unref(caps);

	// The event counter starts at 0.
	GstBuffer* first = gst_harness_pull(harness);
	// The zero is added as a char because a string built from a literal alone would end before it.
	// The leading number counts events: 0 here, 1 for the second buffer.
	EXPECT_EQ(std::string("0,,Default,,0000,0000,0000,,Hello {\\b700}world") + '\0', bytesOf(first));
	EXPECT_EQ(GST_SECOND, GST_BUFFER_PTS(first));
	EXPECT_EQ(GST_SECOND, GST_BUFFER_DURATION(first));
	gst_buffer_unref(first);
	EXPECT_EQ(std::string("1,,Default,,0000,0000,0000,,Hello {\\b700}world") + '\0', pull());
}

TEST_F(SubtitleTransformerTest, TheASSStyleIsCopiedIntoTheHeader)
{
	harness = gst_harness_new("subtitletransformer");
	{
		// The style is gone at the end of this block, so the later reads find the font only if the
		// element made its own copy.
		ASSStyle style;
		style.fontName = "Liberation Serif";
		g_object_set(harness->element, "ass-style", &style, nullptr);
	}
	// Setting null must leave the earlier style in place, as the read that follows shows.
	g_object_set(harness->element, "ass-style", nullptr, nullptr);
	gpointer held = nullptr;
	g_object_get(harness->element, "ass-style", &held, nullptr);
	ASSERT_NE(nullptr, held);
	EXPECT_EQ("Liberation Serif", static_cast<ASSStyle*>(held)->fontName);

	// The caps are set by hand, after the property, because the style ends up in the header that
	// travels in the output caps.
	gst_harness_set_sink_caps_str(harness, "application/x-ass");
	gst_harness_set_src_caps_str(harness, "text/x-raw,format=utf8");
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, textBuffer("plain", 0)));
	GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
	const std::string header = bytesOf(gst_value_get_buffer(gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data")));
	EXPECT_NE(std::string::npos, header.find("Style:Default,Liberation Serif,"));
	gst_caps_unref(caps);
	EXPECT_EQ(std::string("0,,Default,,0000,0000,0000,,plain") + '\0', pull());
}

TEST_F(SubtitleTransformerTest, AnASSTrackBeforeTheRendererPassesUnchanged)
{
	start("application/x-ass,codec_data=(buffer)5b536372697074", "application/x-ass");
	// The event keeps its own number 7 and gets no closing zero, unlike converted text, which is
	// numbered from 0 and ends in one.
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, textBuffer("7,0,Default,,0,0,0,,{\\an8}Top", 0)));
	EXPECT_EQ("application/x-ass, codec_data=(buffer)5b536372697074", outputCaps());
	EXPECT_EQ("7,0,Default,,0,0,0,,{\\an8}Top", pull());
}

TEST_F(SubtitleTransformerTest, WebVTTAndUTF8PeersGetCueTextOrTheRunsJoined)
{
	start("application/x-attributed-text", "text/x-web-vtt");
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, attributedBuffer(0)));
	EXPECT_EQ("text/x-web-vtt", outputCaps());
	// The cue text of the WebVTT writer, and one zero byte.
	GstBuffer* input = attributedBuffer(0);
	const std::string cue = Vornex::Tindral::Subtitles::WebVTTExporter().attributedTextToString(
		Vornex::Tindral::Subtitles::attributedTextFromBuffer(input));
	gst_buffer_unref(input);
	EXPECT_EQ(0u, cue.find("\n&lrm;Hello <b>"));
	EXPECT_EQ(cue + '\0', pull());
	gst_harness_teardown(harness);

	start("application/x-attributed-text", "text/x-raw,format=utf8");
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, attributedBuffer(0)));
	EXPECT_EQ("text/x-raw, format=(string)utf8", outputCaps());
	EXPECT_EQ(std::string("Hello world") + '\0', pull());
}

TEST_F(SubtitleTransformerTest, TextIsReadUpToAZeroByteAndEmptyTextBecomesAGap)
{
	start("text/x-raw,format=pango-markup", "text/x-raw,format=utf8");
	// The length is given because the literal would otherwise stop at its inner zero: 11 bytes of
	// markup, the zero, 7 bytes of "dropped" and the terminator make 20. The plain text peer gets
	// "kept" without its tags.
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, textBuffer(std::string("<i>kept</i>\0dropped", 20), 0)));
	EXPECT_EQ(std::string("kept") + '\0', pull());

	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, textBuffer("", 5 * GST_SECOND, 2 * GST_SECOND)));
	EXPECT_EQ(0u, gst_harness_buffers_in_queue(harness));
	GstEvent* gap = nullptr;
	// Other events, such as caps and segment, are queued too. Each pulled event is released in the
	// loop, so the gap takes an extra reference to outlive it.
	while (GstEvent* event = gst_harness_try_pull_event(harness))
	{
		if (GST_EVENT_TYPE(event) == GST_EVENT_GAP)
			gap = gst_event_ref(event);
		gst_event_unref(event);
	}
	ASSERT_NE(nullptr, gap);
	GstClockTime start = 0, duration = 0;
	gst_event_parse_gap(gap, &start, &duration);
	EXPECT_EQ(5 * GST_SECOND, start);
	EXPECT_EQ(2 * GST_SECOND, duration);
	gst_event_unref(gap);
}

TEST_F(SubtitleTransformerTest, BuffersAreClippedToTheSegment)
{
	start("text/x-raw,format=utf8", "text/x-web-vtt");
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	segment.start = 10 * GST_SECOND;
	// Replaces the segment that the harness sent with the input caps; from here on, time before 10
	// s lies outside.
	ASSERT_TRUE(gst_harness_push_event(harness, gst_event_new_segment(&segment)));
	// This buffer covers 0 to 1 s and is dropped whole, yet the push still reports success.
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, textBuffer("before", 0, GST_SECOND)));
	// This one covers 9 to 11 s; cutting it at 10 s leaves a start of 10 s and a duration of 1 s.
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(harness, textBuffer("across", 9 * GST_SECOND, 2 * GST_SECOND)));
	ASSERT_EQ(1u, gst_harness_buffers_in_queue(harness));
	GstBuffer* out = gst_harness_pull(harness);
	EXPECT_EQ(10 * GST_SECOND, GST_BUFFER_PTS(out));
	EXPECT_EQ(GST_SECOND, GST_BUFFER_DURATION(out));
	gst_buffer_unref(out);
}

TEST_F(SubtitleTransformerTest, InputThatCannotBeConvertedFailsInOrder)
{
	// Bitmaps: every buffer fails, nothing goes out.
	start("subpicture/x-pgs", "application/x-ass");
	EXPECT_EQ(GST_FLOW_ERROR, gst_harness_push(harness, textBuffer("pgs", 0)));
	EXPECT_EQ(GST_FLOW_ERROR, gst_harness_push(harness, textBuffer("pgs", GST_SECOND)));
	EXPECT_EQ(0u, gst_harness_buffers_in_queue(harness));
	gst_harness_teardown(harness);

	// WebVTT the peer does not take: one element error, every buffer fails.
	harness = gst_harness_new("subtitletransformer");
	// The element has no pipeline around it, so the test gives it a bus to collect its messages.
	// It is attached before the caps so that an error raised as early as that would be counted.
	GstBus* bus = gst_bus_new();
	gst_element_set_bus(harness->element, bus);
	gst_harness_set_sink_caps_str(harness, "application/x-ass");
	gst_harness_set_src_caps_str(harness, "text/x-web-vtt");
	EXPECT_EQ(GST_FLOW_ERROR, gst_harness_push(harness, textBuffer("\n&lrm;cue", 0)));
	EXPECT_EQ(GST_FLOW_ERROR, gst_harness_push(harness, textBuffer("\n&lrm;cue", GST_SECOND)));
	EXPECT_EQ(0u, gst_harness_buffers_in_queue(harness));
	int errors = 0;
	// Popping with a filter discards messages of other types, so the count covers errors alone.
	// Two failed buffers must still give one.
	while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR))
	{
		++errors;
		gst_message_unref(message);
	}
	EXPECT_EQ(1, errors);
	gst_element_set_bus(harness->element, nullptr);
	gst_object_unref(bus);
}

TEST_F(SubtitleTransformerTest, RandomBytesInEveryTextFormatNeverBreakTheStream)
{
	// Seeded: the same bytes on every run.
	std::mt19937 random(20240);
	// One generator runs through all the pairs, so adding or removing a pair changes the bytes
	// that later pairs get.
	for (const char* caps : {"application/x-attributed-text", "application/x-ass", "text/x-raw,format=pango-markup",
			 "text/x-raw,format=utf8"})
		for (const char* peer : {"application/x-ass", "text/x-web-vtt", "text/x-raw,format=utf8"})
		{
			// Equal caps are left out: ASS to ASS passes unchanged, so the closing zero checked
			// below would not be added. Of 12 pairs, 10 remain.
			if (std::string(caps) == peer)
				continue;
			start(caps, peer);
			for (int i = 0; i < 150; ++i)
			{
				std::string bytes(random() % 200, '\0');
				// About one byte in eight comes from the markup characters. The literal holds 8 of
				// them, and index 8 picks its terminator, so zero bytes are mixed in as well.
				for (char& byte : bytes)
					byte = static_cast<char>(random() % 8 == 0 ? "<>{}\\,&;"[random() % 9] : random() % 256);
				EXPECT_EQ(GST_FLOW_OK, gst_harness_push(harness, textBuffer(bytes, i * GST_SECOND)))
					<< caps << " to " << peer;
			}
			while (GstBuffer* out = gst_harness_try_pull(harness))
			{
				const std::string bytes = bytesOf(out);
				EXPECT_FALSE(bytes.empty());
				EXPECT_EQ('\0', bytes.back());
				gst_buffer_unref(out);
			}
			gst_harness_teardown(harness);
			// Without this, TearDown would free the last pair's harness again.
			harness = nullptr;
		}
}

} // namespace
