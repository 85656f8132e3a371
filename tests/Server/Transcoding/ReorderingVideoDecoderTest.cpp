// The reordering decoder base with a fake subclass that keeps the frames
// it is handed and finishes them when the test says: frames leave in
// presentation order, the queue size sets when the subclass sees a frame,
// and the queue never holds more than 30 frames.

#include "VideoDecoderBase/reorderingvideodecoder.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct FakeDecoder
{
	ReorderingVideoDecoder parent;
	std::vector<GstVideoCodecFrame*>* handed;
	int handedAtFinish;
	int flushes;
};

struct FakeDecoderClass
{
	ReorderingVideoDecoderClass parent_class;
};

GstStaticPadTemplate fakeSink = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("video/x-fake"));
GstStaticPadTemplate fakeSrc = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("video/x-raw,format=GRAY8,width=4,height=4"));

GstFlowReturn fakeHandleFrame(ReorderingVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
	reinterpret_cast<FakeDecoder*>(decoder)->handed->push_back(frame);
	return GST_FLOW_OK;
}

GstFlowReturn fakeFinish(ReorderingVideoDecoder* decoder)
{
	FakeDecoder* self = reinterpret_cast<FakeDecoder*>(decoder);
	self->handedAtFinish = static_cast<int>(self->handed->size());
	return GST_FLOW_OK;
}

gboolean fakeFlush(ReorderingVideoDecoder* decoder)
{
	FakeDecoder* self = reinterpret_cast<FakeDecoder*>(decoder);
	// The frames it still holds go back through the base class.
	for (GstVideoCodecFrame* frame : *self->handed)
		if (frame)
			reordering_video_decoder_drop_frame(decoder, frame);
	self->handed->clear();
	self->flushes++;
	return TRUE;
}

gboolean fakeSetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state)
{
	GstVideoCodecState* output = gst_video_decoder_set_output_state(decoder, GST_VIDEO_FORMAT_GRAY8, 4, 4, state);
	gst_video_codec_state_unref(output);
	return TRUE;
}

void fakeFinalize(GObject* object)
{
	FakeDecoder* self = reinterpret_cast<FakeDecoder*>(object);
	GObjectClass* parent = G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)));
	parent->finalize(object);
	delete self->handed;
}

void fakeClassInit(gpointer klass, gpointer)
{
	GstElementClass* element = GST_ELEMENT_CLASS(klass);
	gst_element_class_add_static_pad_template(element, &fakeSink);
	gst_element_class_add_static_pad_template(element, &fakeSrc);
	gst_element_class_set_static_metadata(element, "Fake", "Codec/Decoder/Video", "Test decoder", "Quillon tests");
	G_OBJECT_CLASS(klass)->finalize = fakeFinalize;
	GST_VIDEO_DECODER_CLASS(klass)->set_format = fakeSetFormat;
	ReorderingVideoDecoderClass* reordering = REORDERING_VIDEO_DECODER_CLASS(klass);
	reordering->handle_frame = fakeHandleFrame;
	reordering->finish = fakeFinish;
	reordering->flush = fakeFlush;
}

void fakeInit(GTypeInstance* instance, gpointer)
{
	FakeDecoder* self = reinterpret_cast<FakeDecoder*>(instance);
	self->handed = new std::vector<GstVideoCodecFrame*>();
	self->handedAtFinish = -1;
	self->flushes = 0;
	gst_video_decoder_set_packetized(GST_VIDEO_DECODER(instance), TRUE);
}

GType fakeDecoderType()
{
	static GType type = 0;
	if (!type)
		type = g_type_register_static_simple(REORDERING_TYPE_VIDEO_DECODER, "QuillonTestFakeReorderingDecoder",
			sizeof(FakeDecoderClass), fakeClassInit, sizeof(FakeDecoder), fakeInit, GTypeFlags(0));
	return type;
}

class ReorderingVideoDecoderTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		_element = GST_ELEMENT(g_object_new(fakeDecoderType(), nullptr));
		_harness = gst_harness_new_with_element(_element, "sink", "src");
		gst_harness_set_src_caps_str(_harness, "video/x-fake");
	}

	void TearDown() override
	{
		gst_harness_teardown(_harness);
		gst_object_unref(_element);
	}

	FakeDecoder* fake() const { return reinterpret_cast<FakeDecoder*>(_element); }
	ReorderingVideoDecoder* decoder() const { return REORDERING_VIDEO_DECODER(_element); }

	void pushFrame(GstClockTime pts)
	{
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 8, nullptr);
		GST_BUFFER_PTS(buffer) = pts;
		GST_BUFFER_DURATION(buffer) = GST_SECOND;
		ASSERT_EQ(GST_FLOW_OK, gst_harness_push(_harness, buffer));
	}

	// The subclass "decodes" its n-th frame.
	GstFlowReturn decode(std::size_t index)
	{
		GstVideoCodecFrame* frame = fake()->handed->at(index);
		fake()->handed->at(index) = nullptr;
		frame->output_buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
		return reordering_video_decoder_finish_frame(decoder(), frame);
	}

	std::vector<GstClockTime> pulledTimes()
	{
		std::vector<GstClockTime> times;
		while (GstBuffer* buffer = gst_harness_try_pull(_harness))
		{
			times.push_back(GST_BUFFER_PTS(buffer));
			gst_buffer_unref(buffer);
		}
		return times;
	}

	GstElement* _element = nullptr;
	GstHarness* _harness = nullptr;
};

} // namespace

TEST_F(ReorderingVideoDecoderTest, DecodedFramesLeaveInPresentationOrder)
{
	reordering_video_decoder_set_queue_size(decoder(), 0);
	const GstClockTime s = GST_SECOND;
	// Decode order 3, 1, 2 by presentation time; all three still queued.
	pushFrame(3 * s);
	pushFrame(1 * s);
	pushFrame(2 * s);
	ASSERT_EQ(3u, fake()->handed->size());

	EXPECT_EQ(GST_FLOW_OK, decode(0));
	EXPECT_TRUE(pulledTimes().empty()) << "frames 1 and 2 come first";
	EXPECT_EQ(GST_FLOW_OK, decode(1));
	EXPECT_EQ(std::vector<GstClockTime>({1 * s}), pulledTimes());
	EXPECT_EQ(GST_FLOW_OK, decode(2));
	EXPECT_EQ(std::vector<GstClockTime>({2 * s, 3 * s}), pulledTimes());
}

TEST_F(ReorderingVideoDecoderTest, TheQueueSizeSetsWhenTheSubclassSeesAFrame)
{
	// Ten frames wait by default: the first reaches the subclass with the eleventh.
	for (int i = 0; i < 10; ++i)
		pushFrame(i * GST_SECOND);
	EXPECT_EQ(0u, fake()->handed->size());
	pushFrame(10 * GST_SECOND);
	ASSERT_EQ(1u, fake()->handed->size());
	EXPECT_EQ(0u, fake()->handed->at(0)->pts);

	// With size 1 each frame goes on when the next one arrives.
	reordering_video_decoder_set_queue_size(decoder(), 1);
	gst_harness_push_event(_harness, gst_event_new_flush_start());
	gst_harness_push_event(_harness, gst_event_new_flush_stop(TRUE));
	gst_harness_set_src_caps_str(_harness, "video/x-fake");
	EXPECT_EQ(0u, fake()->handed->size());
	EXPECT_EQ(1, fake()->flushes);
	EXPECT_EQ(0u, g_queue_get_length(decoder()->frame_queue));
	pushFrame(0);
	EXPECT_EQ(0u, fake()->handed->size());
	pushFrame(GST_SECOND);
	EXPECT_EQ(1u, fake()->handed->size());
	pushFrame(2 * GST_SECOND);
	EXPECT_EQ(2u, fake()->handed->size());
}

TEST_F(ReorderingVideoDecoderTest, TheQueueHoldsAtMostThirtyFrames)
{
	// A queue size above the limit: the 31st frame pushes out the oldest,
	// which was never processed. The next-to-process position moves on
	// before that link goes (the sanitizer tree catches a dangling one).
	for (int size : {30, 40})
	{
		SCOPED_TRACE(size);
		gst_harness_push_event(_harness, gst_event_new_flush_start());
		gst_harness_push_event(_harness, gst_event_new_flush_stop(TRUE));
		gst_harness_set_src_caps_str(_harness, "video/x-fake");
		reordering_video_decoder_set_queue_size(decoder(), size);
		for (int i = 0; i < 35; ++i)
			pushFrame(i * GST_SECOND);
		EXPECT_EQ(30u, g_queue_get_length(decoder()->frame_queue));
		EXPECT_EQ(0u, fake()->handed->size());
		ASSERT_NE(nullptr, decoder()->next_to_process);
		EXPECT_EQ(5 * GST_SECOND, static_cast<GstVideoCodecFrame*>(decoder()->next_to_process->data)->pts);
	}

	// Draining hands every queued frame over before the subclass finishes.
	gst_harness_push_event(_harness, gst_event_new_eos());
	EXPECT_EQ(30, fake()->handedAtFinish);
	ASSERT_EQ(30u, fake()->handed->size());
	EXPECT_EQ(5 * GST_SECOND, fake()->handed->front()->pts);
	EXPECT_EQ(34 * GST_SECOND, fake()->handed->back()->pts);
}

TEST_F(ReorderingVideoDecoderTest, AFrameWithoutTimeLeavesAtOnce)
{
	reordering_video_decoder_set_queue_size(decoder(), 0);
	const GstClockTime s = GST_SECOND;
	pushFrame(2 * s);
	pushFrame(1 * s);
	pushFrame(3 * s);
	EXPECT_EQ(GST_FLOW_OK, decode(0));
	EXPECT_TRUE(pulledTimes().empty());

	// The third frame loses its time: it leaves ahead of frame 2 waiting.
	GstVideoCodecFrame* untimed = fake()->handed->at(2);
	untimed->pts = GST_CLOCK_TIME_NONE;
	EXPECT_EQ(GST_FLOW_OK, decode(2));
	// (The base class gives it a time of its own on the way out.)
	EXPECT_EQ(1u, pulledTimes().size());
	EXPECT_EQ(1u, g_slist_length(decoder()->pending_output)) << "frame 2 still waits";

	EXPECT_EQ(GST_FLOW_OK, decode(1));
	EXPECT_EQ(std::vector<GstClockTime>({1 * s, 2 * s}), pulledTimes());
}

TEST_F(ReorderingVideoDecoderTest, DroppedFramesLeaveTheQueue)
{
	reordering_video_decoder_set_queue_size(decoder(), 0);
	const GstClockTime s = GST_SECOND;
	pushFrame(2 * s);
	pushFrame(1 * s);
	EXPECT_EQ(GST_FLOW_OK, decode(0));
	EXPECT_TRUE(pulledTimes().empty());
	// Frame 1 is dropped: frame 2 no longer waits for it.
	GstVideoCodecFrame* dropped = fake()->handed->at(1);
	fake()->handed->at(1) = nullptr;
	EXPECT_EQ(GST_FLOW_OK, reordering_video_decoder_drop_frame(decoder(), dropped));
	EXPECT_EQ(1u, g_queue_get_length(decoder()->frame_queue));
	pushFrame(3 * s);
	EXPECT_EQ(GST_FLOW_OK, decode(2));
	EXPECT_EQ(std::vector<GstClockTime>({2 * s, 3 * s}), pulledTimes());
}
