#ifndef QuillonTest_Transcoding_DecoderOwner_INCLUDED
#define QuillonTest_Transcoding_DecoderOwner_INCLUDED

// Pipeline owners of a Decoder for its tests: filesrc and the Decoder;
// every announced chain gets a fresh fakesink whose first buffer is
// recorded.

#include "Vornex/Tindral/Transcoding/Decoder.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include "EngineLoops.h"

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace QuillonTest {

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Transcoding::Decoder;
using Vornex::Tindral::Transcoding::GstUtils;
using Vornex::Tindral::Transcoding::Topology;
using Vornex::Tindral::Transcoding::TranscodingMutex;

template <class Base>
class OwnerT: public Base
	/// A pipeline owner: filesrc and Decoder; every announced chain gets a
	/// fresh fakesink whose first buffer time is recorded.
{
public:
	explicit OwnerT(const std::string& path)
	{
		QuillonTest::startEngineLoops();
		pipeline = gst_pipeline_new("Test Pipeline");
		gst_object_ref_sink(pipeline);
		GstElement* source = gst_element_factory_make("filesrc", nullptr);
		g_object_set(source, "location", path.c_str(), nullptr);
		gst_bin_add(GST_BIN(pipeline), source);
		this->source = source;
	}

	~OwnerT()
	{
		gst_element_set_state(pipeline, GST_STATE_NULL);
		if (decoder)
			decoder->delegate = nullptr;
		decoder = nullptr;
		gst_object_unref(pipeline);
	}

	void create(AutoPtr<Topology> topology = AutoPtr<Topology>())
	{
		decoder = new Decoder(GST_BIN(pipeline), source, mutex, topology, *this, false);
	}

	void play()
	{
		gst_element_set_state(pipeline, GST_STATE_PLAYING);
	}

	bool waitNoMorePads(int count)
	{
		return QuillonTest::waitFor(lock, changed, [&] { return noMorePadsCount >= count; });
	}

	bool waitFirstBuffers(std::size_t count, int milliseconds = 20000)
	{
		return QuillonTest::waitFor(lock, changed, [&] { return firstPts.size() >= count; }, milliseconds);
	}

	std::string busError(int milliseconds)
	{
		GstBus* bus = gst_element_get_bus(pipeline);
		GstMessage* message = gst_bus_timed_pop_filtered(bus, milliseconds * GST_MSECOND, GST_MESSAGE_ERROR);
		gst_object_unref(bus);
		if (!message)
			return std::string();
		GError* error = nullptr;
		gst_message_parse_error(message, &error, nullptr);
		std::string text = error->message;
		g_error_free(error);
		gst_message_unref(message);
		return text;
	}

	void durationAvailable(GstClockTime d) override
	{
		duration = d;
	}

	void padAdded(GstPad* pad, AutoPtr<Topology::Branch>) override
	{
		GstElement* sink = gst_element_factory_make("fakesink", nullptr);
		g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
		gst_bin_add(GST_BIN(pipeline), sink);
		gst_element_sync_state_with_parent(sink);
		GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
		gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, _firstBuffer, this, nullptr);
		gst_pad_link(pad, sinkPad);
		gst_object_unref(sinkPad);
		sinks.push_back(sink);
		std::lock_guard<std::mutex> guard(lock);
		++padAddedCount;
		changed.notify_all();
	}

	void noMorePads() override
	{
		std::lock_guard<std::mutex> guard(lock);
		++noMorePadsCount;
		changed.notify_all();
	}

	void removeElements() override
	{
		for (GstElement* sink : sinks)
		{
			gst_element_set_state(sink, GST_STATE_NULL);
			gst_bin_remove(GST_BIN(pipeline), sink);
		}
		sinks.clear();
		std::lock_guard<std::mutex> guard(lock);
		++removeCount;
	}

	void unknownType(GstPad*, GstCaps*) override
	{
		++unknownCount;
	}

	void lastCompressedPad(GstPad*, AutoPtr<Topology::Stream>) override
	{
	}

	static GstPadProbeReturn _firstBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
		/// Records the stream time at which the first frame began. The decoder
		/// clips a frame's start to the segment, not its end: the start is
		/// the end less one frame (25 fps).
	{
		OwnerT* self = static_cast<OwnerT*>(data);
		GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		GstClockTime pts = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
		const GstClockTime stamp = GST_BUFFER_PTS(buffer);
		if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0))
		{
			const GstSegment* segment = nullptr;
			gst_event_parse_segment(event, &segment);
			pts = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts) - GST_SECOND / 25;
			gst_event_unref(event);
		}
		GstMapInfo map;
		std::string bytes;
		if (gst_buffer_map(buffer, &map, GST_MAP_READ))
		{
			bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
			gst_buffer_unmap(buffer, &map);
		}
		std::lock_guard<std::mutex> guard(self->lock);
		self->firstData.push_back(bytes);
		self->firstStamps.push_back(stamp);
		self->firstPts.push_back(pts);
		self->changed.notify_all();
		return GST_PAD_PROBE_REMOVE;
	}

	GstElement* pipeline;
	GstElement* source;
	TranscodingMutex mutex;
	AutoPtr<Decoder> decoder;
	std::vector<GstElement*> sinks;
	std::mutex lock;
	std::condition_variable changed;
	std::vector<GstClockTime> firstPts;
	std::vector<std::string> firstData; ///< the first buffer's bytes, one per entry of firstPts
	std::vector<GstClockTime> firstStamps; ///< its timestamp as the decoder stamped it, unclipped
	int padAddedCount = 0;
	int noMorePadsCount = 0;
	int removeCount = 0;
	std::atomic<int> unknownCount{0};
	GstClockTime duration = GST_CLOCK_TIME_NONE;
};

class VideoOnlyOwner: public OwnerT<Decoder::AutoPlugDelegate>
	/// Decodes the video stream only, as the snapshot does.
{
public:
	using OwnerT::OwnerT;

	int autoPlugSelect(GstPad*, GstCaps*, GstElementFactory*) override
	{
		return 0;
	}

	gboolean autoPlugContinue(GstPad* pad, GstCaps* caps) override
	{
		GstPad* real = GstUtils::getRealPad(pad);
		GstElement* parent = gst_pad_get_parent_element(real);
		const bool drop = parent && GstUtils::isDemuxer(parent) && !GstUtils::isVideo(caps);
		// The refused stream is exposed undecoded and unlinked: its data
		// must not reach decodebin's output (a not-linked error otherwise).
		if (drop)
			gst_pad_add_probe(real, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
				[](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
		if (parent)
			gst_object_unref(parent);
		gst_object_unref(real);
		return drop ? FALSE : TRUE;
	}

	bool shouldAddPad(GstPad* pad) override
	{
		GstCaps* caps = gst_pad_query_caps(pad, nullptr);
		const bool video = GstUtils::isVideo(caps);
		gst_caps_unref(caps);
		return video;
	}
};

typedef OwnerT<Decoder::Delegate> TopologyOwner;

} // namespace QuillonTest

#endif
