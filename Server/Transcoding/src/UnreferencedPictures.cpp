/*
 * Drops H.264 pictures that no other picture refers to when they end before the segment starts,
 * which saves decoding them for nothing. attach puts a probe on the decoder's sink pad. The probe
 * learns the stream's layout and frame rate from caps events and the start from segment events,
 * then checks each buffer's flags and times before isUnreferenced reads its NAL units. Whatever is
 * in doubt goes on to the decoder, since losing a reference would spoil later pictures.
 */
#include "Vornex/Tindral/Transcoding/UnreferencedPictures.h"

#include <gst/video/video.h>

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

// Key of the mark left on the pad, so that a second attach does not add a second probe.
const char* const ATTACHED = "vornex-unreferenced-pictures";

/// One NAL unit's header: 1 for a slice that no picture refers to, 0 for
/// a unit that may go with it, -1 for anything that must be decoded.
int judge(guint8 header)
{
	// This bit is zero in a valid header; damaged data is left to the decoder.
	if (header & 0x80)
		return -1;
	// 0x01 gives type 1 and referenceIdc 0, so the verdict is 1; 0x41 has the same type but
	// referenceIdc 2, so it is -1.
	const guint type = header & 0x1F;
	const guint referenceIdc = (header >> 5) & 0x3;
	switch (type)
	{
	case 1: // a slice, or the partitions of one
	case 2:
	case 3:
	case 4:
		return referenceIdc == 0 ? 1 : -1;
	case 6: // supplemental information, access unit delimiter, filler
	case 9:
	case 12:
		return 0;
	// Includes IDR slices and parameter sets, which later pictures depend on.
	default:
		return -1;
	}
}

} // namespace

struct UnreferencedPictures::State
{
	// 0 means start codes, 1 to 4 the bytes of a length prefix, and G_MAXUINT a layout in which
	// nothing is dropped.
	guint lengthSize;
	GstClockTime frameDuration;
	/// The segment's start while its stream begins before it.
	GstClockTime start;
};

bool UnreferencedPictures::attach(GstElement* decoder)
{
	if (!decoder || !GST_IS_VIDEO_DECODER(decoder))
		return false;
	GstPad* sink = gst_element_get_static_pad(decoder, "sink");
	if (!sink)
		return false;
	if (!g_object_get_data(G_OBJECT(sink), ATTACHED))
	{
		g_object_set_data(G_OBJECT(sink), ATTACHED, GINT_TO_POINTER(1));
		// Nothing is known yet, so buffers pass until both caps and a segment have arrived. The
		// probe owns this object and hands it to freeState when it is removed.
		State* state = new State{G_MAXUINT, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE};
		// Flush events must be asked for by name; the downstream event mask does not include them.
		gst_pad_add_probe(sink, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER
			| GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH), probe, state, freeState);
	}
	gst_object_unref(sink);
	return true;
}

// True needs at least one unreferenced slice and no unit that judge rejects. A buffer holding only
// supplemental units therefore stays.
bool UnreferencedPictures::isUnreferenced(const guint8* data, gsize size, guint lengthSize)
{
	if (!data || lengthSize > 4)
		return false;
	bool slice = false;
	auto take = [&slice](guint8 header)
	{
		const int verdict = judge(header);
		slice = slice || verdict > 0;
		return verdict >= 0;
	};
	if (lengthSize > 0)
	{
		gsize position = 0;
		while (position < size)
		{
			if (size - position < lengthSize)
				return false;
			gsize length = 0;
			// The prefix is big-endian: with lengthSize 4, the bytes 0 0 0 5 give 5, the header is
			// at offset 4 and the next unit's prefix at 9.
			for (guint i = 0; i < lengthSize; ++i)
				length = (length << 8) | data[position + i];
			position += lengthSize;
			// The order matters: the length is checked before the header byte is read. Comparing
			// with the bytes left also avoids an overflowing sum.
			if (length == 0 || length > size - position || !take(data[position]))
				return false;
			position += length;
		}
		return slice;
	}
	// Start codes: the access unit begins with one, and emulation
	// prevention keeps them out of the units themselves.
	gsize position = 0;
	while (position < size && data[position] == 0)
		++position;
	// At least two zeros and a 1 are required, which accepts both three-byte and four-byte start
	// codes.
	if (position < 2 || position >= size || data[position] != 1)
		return false;
	const guint8* const end = data + size;
	for (;;)
	{
		const guint8* header = data + position + 1;
		if (header >= end || !take(*header))
			return false;
		const guint8* next = nullptr;
		for (const guint8* at = header + 1; at < end && !next;)
		{
			const guint8* one = static_cast<const guint8*>(std::memchr(at, 1, static_cast<std::size_t>(end - at)));
			if (!one)
				break;
			// The distance of 3 keeps the header out of the start code: with the header at offset
			// 4, the earliest 1 is at 7, after zeros at 5 and 6.
			if (one >= header + 3 && one[-1] == 0 && one[-2] == 0)
				next = one;
			at = one + 1;
		}
		if (!next)
			return slice;
		position = static_cast<gsize>(next - data);
	}
}

guint UnreferencedPictures::lengthSizeOf(const GstCaps* caps)
{
	if (!caps || gst_caps_get_size(caps) != 1)
		return G_MAXUINT;
	const GstStructure* structure = gst_caps_get_structure(caps, 0);
	const gchar* alignment = gst_structure_get_string(structure, "alignment");
	const gchar* format = gst_structure_get_string(structure, "stream-format");
	// With "au" alignment a buffer holds one whole access unit, so dropping it cannot leave part
	// of a picture behind.
	if (!gst_structure_has_name(structure, "video/x-h264") || !alignment || std::strcmp(alignment, "au") != 0 || !format)
		return G_MAXUINT;
	if (std::strcmp(format, "byte-stream") == 0)
		return 0;
	if (std::strcmp(format, "avc") != 0 && std::strcmp(format, "avc3") != 0)
		return G_MAXUINT;
	const GValue* value = gst_structure_get_value(structure, "codec_data");
	if (!value || !GST_VALUE_HOLDS_BUFFER(value))
		return G_MAXUINT;
	guint8 record[5] = {0, 0, 0, 0, 0};
	if (gst_buffer_extract(gst_value_get_buffer(value), 0, record, sizeof record) != sizeof record || record[0] != 1)
		return G_MAXUINT;
	// The low two bits of the fifth byte store the prefix size minus one: 0xFF gives 3, hence 4
	// bytes.
	return (record[4] & 0x3) + 1;
}

void UnreferencedPictures::_elementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
	attach(element);
}

GstPadProbeReturn UnreferencedPictures::probe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
	State& state = *static_cast<State*>(data);
	if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH))
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
		{
			GstCaps* caps = nullptr;
			gst_event_parse_caps(event, &caps);
			state.lengthSize = lengthSizeOf(caps);
			state.frameDuration = GST_CLOCK_TIME_NONE;
			gint numerator = 0;
			gint denominator = 0;
			// 25/1 gives 40 ms; a rate of 0/1, used for variable rates, leaves the duration
			// unknown.
			if (caps && gst_caps_get_size(caps) == 1
				&& gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &numerator, &denominator)
				&& numerator > 0 && denominator > 0)
				state.frameDuration = gst_util_uint64_scale_int(GST_SECOND, denominator, numerator);
		}
		else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
		{
			const GstSegment* segment = nullptr;
			gst_event_parse_segment(event, &segment);
			// A start of 0 has nothing before it to skip, and in reverse playback the comparison
			// with the start would not hold.
			const bool ahead = segment && segment->format == GST_FORMAT_TIME && segment->rate > 0
				&& GST_CLOCK_TIME_IS_VALID(segment->start) && segment->start > 0;
			state.start = ahead ? segment->start : GST_CLOCK_TIME_NONE;
		}
		else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
		{
			// The old start no longer applies after a flush; nothing is dropped until a new
			// segment sets one.
			state.start = GST_CLOCK_TIME_NONE;
		}
		return GST_PAD_PROBE_OK;
	}

	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!buffer || !GST_CLOCK_TIME_IS_VALID(state.start) || state.lengthSize == G_MAXUINT
		|| !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)
		|| GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER)
		|| !GST_BUFFER_PTS_IS_VALID(buffer))
		return GST_PAD_PROBE_OK;
	// The decoder keeps a picture that reaches into the segment; the longer
	// of the two durations keeps it here too.
	GstClockTime duration = GST_BUFFER_DURATION(buffer);
	if (GST_CLOCK_TIME_IS_VALID(state.frameDuration)
		&& (!GST_CLOCK_TIME_IS_VALID(duration) || state.frameDuration > duration))
		duration = state.frameDuration;
	// With a start at 10 s and 40 ms frames, a picture at 9.92 s ends at 9.96 s and is examined;
	// one at 9.98 s reaches 10.02 s and stays.
	if (!GST_CLOCK_TIME_IS_VALID(duration) || GST_BUFFER_PTS(buffer) + duration > state.start)
		return GST_PAD_PROBE_OK;
	GstMapInfo map;
	if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
		return GST_PAD_PROBE_OK;
	const bool unreferenced = isUnreferenced(map.data, map.size, state.lengthSize);
	gst_buffer_unmap(buffer, &map);
	// Upstream sees a dropped buffer as a successful push, so the stream carries on.
	return unreferenced ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void UnreferencedPictures::freeState(gpointer state)
{
	delete static_cast<State*>(state);
}

} } } // namespace Vornex::Tindral::Transcoding
