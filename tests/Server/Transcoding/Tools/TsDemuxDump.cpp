// quillon-tsdemux-dump --ours|--stock --pull|--push FILE DIR
//
// Demuxes FILE with tsdemux (ours registered, or the stock one) and writes
// per source pad DIR/<pad>.caps (the caps), DIR/<pad>.txt (one line per
// buffer: PTS DTS size flags, times in ns or -1) and DIR/<pad>.bin (the
// payload bytes). Exit status 0 on end of stream,
// 1 on an error message, 2 on bad arguments, 3 on the time-out.

#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {

// Both files are opened together at the pad's first buffer, so a null text means that neither is
// open yet. main closes them.
struct PadDump
{
	FILE* text = nullptr;
	FILE* bytes = nullptr;
};

// Held through the whole of each probe call, so one streaming thread at a time touches the map and
// the files in it.
std::mutex lock;
std::map<std::string, PadDump> dumps;
std::string outDir;
// Counted on streaming threads and read by waitForEnd without the mutex, hence atomic.
std::atomic<int> padsAdded{0};
std::atomic<int> padsEnded{0};

PadDump& dumpFor(GstPad* pad)
{
	gchar* name = gst_pad_get_name(pad);
	std::string key(name);
	g_free(name);
	PadDump& d = dumps[key];
	if (!d.text)
	{
		d.text = std::fopen((outDir + "/" + key + ".txt").c_str(), "w");
		d.bytes = std::fopen((outDir + "/" + key + ".bin").c_str(), "wb");
	}
	return d;
}

// The invalid time is the largest unsigned 64-bit value, so it needs its own case to print as -1.
// One second prints as 1000000000.
long long timeOf(GstClockTime t)
{
	return GST_CLOCK_TIME_IS_VALID(t) ? static_cast<long long>(t) : -1;
}

GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer)
{
	std::lock_guard<std::mutex> guard(lock);
	if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
	{
		GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		PadDump& d = dumpFor(pad);
		std::fprintf(d.text, "%lld %lld %zu %u\n", timeOf(GST_BUFFER_PTS(buffer)), timeOf(GST_BUFFER_DTS(buffer)),
			gst_buffer_get_size(buffer), static_cast<unsigned>(GST_BUFFER_FLAGS(buffer)));
		GstMapInfo map;
		// Mapping gives one contiguous view even if the buffer consists of several memory blocks.
		// If it fails, the text line is already written but no bytes follow.
		if (gst_buffer_map(buffer, &map, GST_MAP_READ))
		{
			std::fwrite(map.data, 1, map.size, d.bytes);
			gst_buffer_unmap(buffer, &map);
		}
	}
	else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		if (GST_EVENT_TYPE(event) == GST_EVENT_EOS)
			++padsEnded;
		if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
		{
			GstCaps* caps = nullptr;
			gst_event_parse_caps(event, &caps);
			gchar* text = gst_caps_to_string(caps);
			gchar* name = gst_pad_get_name(pad);
			// Each caps event rewrites the file, so after a change of format only the last caps
			// remain. The parsed caps belong to the event and are not released here.
			if (FILE* f = std::fopen((outDir + "/" + name + ".caps").c_str(), "w"))
			{
				std::fprintf(f, "%s\n", text);
				std::fclose(f);
			}
			g_free(name);
			g_free(text);
		}
	}
	return GST_PAD_PROBE_OK;
}

// Runs while the demuxer is streaming, once per new source pad. The probe goes on before the pad
// is linked, so it sees the data from the first event on.
void onPadAdded(GstElement* demux, GstPad* pad, gpointer pipeline)
{
	(void) demux;
	GstElement* sink = gst_element_factory_make("fakesink", nullptr);
	// Without sync the sink does not wait for the clock, so the dump runs as fast as the file is
	// read. Without async a sink added late does not make the pipeline wait for its first buffer.
	g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
	gst_bin_add(GST_BIN(pipeline), sink);
	gst_pad_add_probe(pad,
		static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), onData,
		nullptr, nullptr);
	GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
	gst_pad_link(pad, sinkPad);
	gst_object_unref(sinkPad);
	// A new element starts in the NULL state and would refuse data until it is brought up to the
	// state of the pipeline.
	gst_element_sync_state_with_parent(sink);
	++padsAdded;
}

int waitForEnd(GstElement* pipeline, GstClockTime timeout)
{
	// A program replaced by a new PMT ends its pads before the new
	// program's pads come: the dump ends once every pad has had its end of
	// stream and no new pad followed within half a second.
	GstBus* bus = gst_element_get_bus(pipeline);
	// The timeout is in nanoseconds and the monotonic clock in microseconds: 60 s comes in as
	// 60000000000 and is added as 60000000.
	const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout / 1000);
	int rc = 3;
	gint64 quietSince = -1;
	int padsSeen = -1;
	while (g_get_monotonic_time() < deadline)
	{
		// The wait of up to 50 ms also paces the loop.
		GstMessage* msg = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND, GST_MESSAGE_ERROR);
		if (msg)
		{
			GError* error = nullptr;
			gchar* debug = nullptr;
			gst_message_parse_error(msg, &error, &debug);
			std::fprintf(stderr, "error: %s (%s)\n", error->message, debug ? debug : "");
			g_error_free(error);
			g_free(debug);
			gst_message_unref(msg);
			rc = 1;
			break;
		}
		const int added = padsAdded;
		// With two pads added and ended, one pass records the count 2, the next starts the quiet
		// time, and a pass more than 500000 microseconds later returns 0. A third pad in between
		// starts this over.
		if (added == 0 || padsEnded < added || added != padsSeen)
		{
			padsSeen = added;
			quietSince = -1;
			continue;
		}
		if (quietSince < 0)
			quietSince = g_get_monotonic_time();
		else if (g_get_monotonic_time() - quietSince > G_USEC_PER_SEC / 2)
		{
			rc = 0;
			break;
		}
	}
	gst_object_unref(bus);
	return rc;
}

} // namespace

int main(int argc, char** argv)
{
	// Takes GStreamer's own options out of argv, so the loop below does not mistake them for FILE
	// or DIR.
	gst_init(&argc, &argv);
	bool ours = false, push = false, haveOurs = false, haveMode = false;
	std::string file;
	for (int i = 1; i < argc; ++i)
	{
		if (!std::strcmp(argv[i], "--ours") || !std::strcmp(argv[i], "--stock"))
		{
			ours = !std::strcmp(argv[i], "--ours");
			haveOurs = true;
		}
		else if (!std::strcmp(argv[i], "--push") || !std::strcmp(argv[i], "--pull"))
		{
			push = !std::strcmp(argv[i], "--push");
			haveMode = true;
		}
		else if (file.empty())
			file = argv[i];
		else
			outDir = argv[i];
	}
	if (!haveOurs || !haveMode || file.empty() || outDir.empty())
	{
		std::fprintf(stderr, "usage: quillon-tsdemux-dump --ours|--stock --pull|--push FILE DIR\n");
		return 2;
	}
	if (ours)
		Vornex::Tindral::Transcoding::Bootstrap::registerComponents();

	GstElement* pipeline = gst_pipeline_new(nullptr);
	GstElement* src = gst_element_factory_make("filesrc", nullptr);
	GstElement* demux = gst_element_factory_make("tsdemux", nullptr);
	if (!src || !demux)
		return 2;
	g_object_set(src, "location", file.c_str(), nullptr);
	gst_bin_add_many(GST_BIN(pipeline), src, demux, nullptr);
	if (push)
	{
		// A queue hands data on only by pushing, so the demuxer behind it cannot pull from
		// filesrc. Linked directly, as in the other branch, it can.
		GstElement* queue = gst_element_factory_make("queue", nullptr);
		gst_bin_add(GST_BIN(pipeline), queue);
		gst_element_link_many(src, queue, demux, nullptr);
	}
	else
	{
		gst_element_link(src, demux);
	}
	g_signal_connect(demux, "pad-added", G_CALLBACK(onPadAdded), pipeline);
	std::fprintf(stderr, "tsdemux type: %s\n", G_OBJECT_TYPE_NAME(demux));

	int rc;
	gst_element_set_state(pipeline, GST_STATE_PLAYING);
	rc = waitForEnd(pipeline, 60 * GST_SECOND);
	// Stops the streaming threads, so no probe can still be writing when the files are closed
	// below.
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(pipeline);
	for (auto& entry : dumps)
	{
		std::fclose(entry.second.text);
		std::fclose(entry.second.bytes);
	}
	return rc;
}
