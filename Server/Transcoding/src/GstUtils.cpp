/*
 * Helpers for GStreamer objects: they classify elements and caps, walk pads upstream, install
 * probes, turn caps into text, read H.264 headers and tie bus watches to a removable guard. Pad
 * walks rest on getLinkedPad and nextUpstreamPad, which step from an element's pad across the link
 * to the element before it; getDecoder and getStreamName repeat that step until the klass of an
 * element matches. Pads handed out carry a reference that the receiver must drop. Two tables are
 * shared between threads, each under its own lock: stream names by pad, and bus watch guards by
 * source. A watch made by addBusWatch must be ended with removeBusWatch, which drops both its
 * table entry and its source reference.
 */
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include "Vornex/Foundation/Map.h"
#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/LoggingAdapter.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Transcoding/PipelineLoggingTagData.h"

#define GST_USE_UNSTABLE_API
#include <gst/codecparsers/gsth264parser.h>
#include <gst/pbutils/pbutils.h>


#include <cstring>
#include <memory>
#include <mutex>
#include <map>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::String;

const char* const GstUtils::LOGGING_TAG_KEY = "vornex.logging.group";

namespace {

Vornex::Platform::SpinLock streamNameMapLock;
// Keyed by the bare pad address, with no reference held. The weak reference set in getStreamName
// erases an entry when its pad goes, so a new pad at the same address does not inherit an old
// name.
Vornex::Foundation::Map<const void*, String> streamNameMap;

// The klass is lower-cased before the search but the word is not, so callers must pass it in lower
// case. Any part of the klass may match: "Codec/Decoder/Video" contains "decoder".
bool klassContains(GstElementFactory* factory, const char* word)
{
	if (!factory)
		return false;
	const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
	if (!klass)
		return false;
	return String(klass).toLowerCaseASCII().find(word) != std::string::npos;
}

GstElementFactory* factoryOf(GstElement* element)
{
	if (!element || !GST_IS_ELEMENT(element))
		return nullptr;
	// The factory is borrowed from the element; callers must not unref it.
	return gst_element_get_factory(element);
}

// Follows a pad through the element it belongs to, to the pad on the far
// side of the next link; null when the walk ends.
GstPad* nextUpstreamPad(GstPad* pad)
{
	// The caller keeps its reference to the pad passed in and gets a new one with the result, so a
	// loop has to drop the old pad after each step.
	GstPad* linked = GstUtils::getLinkedPad(pad);
	if (!linked)
		return nullptr;
	if (GST_IS_GHOST_PAD(linked))
	{
		gst_object_unref(linked);
		return nullptr;
	}
	GstPad* peer = gst_pad_get_peer(linked);
	gst_object_unref(linked);
	if (!peer)
		return nullptr;
	// The peer is the outer pad of a bin. Going on from its target takes the walk inside that bin;
	// a ghost pad without a target gives null and ends it.
	if (GST_IS_GHOST_PAD(peer))
	{
		GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(peer));
		gst_object_unref(peer);
		return target;
	}
	return peer;
}

// Expects the SPS without its NAL header byte, so that byte 1 holds the constraint flags and byte
// 2 the level. The result is a static string, or null for a level not known here. For example, 40
// gives "4" and 31 gives "3.1".
const char* levelFor(const guint8* sps, gsize length)
{
	if (length < 3)
		return nullptr;
	const bool constraintSet3 = (sps[1] & 0x10) != 0;
	const guint8 levelIdc = sps[2];
	static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
	// Must come before the switch: level 11 with constraint flag 3 set means "1b", and would
	// otherwise be taken for "1.1".
	if ((levelIdc == 11 && constraintSet3) || levelIdc == 9)
		return "1b";
	// The limit of 100 keeps the index inside the ten digits: 90 reads the last entry, while 100
	// would read past it.
	if (levelIdc % 10 == 0)
		return levelIdc < 100 ? digits[levelIdc / 10] : nullptr;
	switch (levelIdc)
	{
	case 11: return "1.1";
	case 12: return "1.2";
	case 13: return "1.3";
	case 21: return "2.1";
	case 22: return "2.2";
	case 31: return "3.1";
	case 32: return "3.2";
	case 41: return "4.1";
	case 42: return "4.2";
	case 51: return "5.1";
	case 52: return "5.2";
	default: return nullptr;
	}
}

// One SPS entry: fills the copy and tells whether level and profile were found.
bool applySps(GstCaps* copy, const guint8* nal, gsize nalLength)
{
	GstStructure* structure = gst_caps_get_structure(copy, 0);
	// The parser normally gets a unit from its own start code scan. An entry in codec_data has no
	// start code, so the unit is described by hand: it starts at offset 0 and has a one byte
	// header.
	GstH264NalUnit unit;
	std::memset(&unit, 0, sizeof(unit));
	unit.data = const_cast<guint8*>(nal);
	unit.size = static_cast<guint>(nalLength);
	unit.offset = 0;
	unit.sc_offset = 0;
	unit.header_bytes = 1;
	unit.type = GST_H264_NAL_SPS;
	GstH264SPS sps;
	if (nalLength > 1 && gst_h264_parse_sps(&unit, &sps) == GST_H264_PARSER_OK)
	{
		// Set as soon as the SPS parses, so it stays in the copy even when this method returns
		// false for want of a level or profile.
		gst_structure_set(structure, "num-ref-frames", G_TYPE_INT, static_cast<int>(sps.num_ref_frames), nullptr);
		gst_h264_sps_clear(&sps);
	}
	if (nalLength <= 1)
		return false;
	if (gst_caps_get_size(copy) != 1)
	{
		g_critical("%s: assertion '%s' failed", "_codec_utils_h264_caps_set_level_and_profile", "GST_CAPS_IS_SIMPLE (caps)");
		return false;
	}
	// Skips the NAL header byte; levelFor and the profile lookup both count from the byte after
	// it.
	const guint8* s = nal + 1;
	const gsize length = nalLength - 1;
	GST_MEMDUMP("SPS", s, length);
	const char* level = levelFor(s, length);
	if (level)
		gst_structure_set(structure, "level", G_TYPE_STRING, level, nullptr);
	const char* profile = gst_codec_utils_h264_get_profile(s, static_cast<guint>(length));
	if (profile)
		gst_structure_set(structure, "profile", G_TYPE_STRING, profile, nullptr);
	GST_LOG("profile : %s", profile ? profile : "---");
	GST_LOG("level   : %s", level ? level : "---");
	// False makes fixH264Caps try the next SPS. A field already set here stays unless a later
	// entry replaces it.
	return level && profile;
}

struct ShortName
{
	const char* longName;
	const char* shortName;
};

// Compared whole and with case by getShortCodecDescription, so an entry must match the long
// description exactly.
const ShortName SHORT_NAMES[] = {
	{"Audio Video Interleave (AVI)", "AVI"}, {"Quicktime", "MP4"}, {"Matroska", "MKV"},
	{"XVID MPEG-4", "MPEG-4 (XVID)"}, {"DivX MPEG-4 Version 4", "DivX 4"}, {"DivX MPEG-4 Version 5", "DivX 5"},
	{"MPEG-4 AAC", "AAC"}, {"MPEG Audio", "AAC"}, {"MPEG-1 Layer 3 (MP3)", "MP3"}, {"MPEG-1 Layer 2 (MP2)", "MP2"},
	{"AC-3 (ATSC A/52)", "AC3"}, {"DVD AC-3 (ATSC A/52)", "AC3"}, {"E-AC-3 (ATSC A/52B)", "E-AC3"},
	{"DivX MPEG-4 Version 3", "DivX 3"}, {"Windows Media Video 7", "WMV 7"}, {"Windows Media Video 8", "WMV 8"},
	{"Windows Media Video 9", "WMV 9"}, {"Windows Media Video 9 Screen", "WMV 9 Screen"},
	{"Windows Media Audio 7", "WMA 7"}, {"Windows Media Audio 8", "WMA 8"}, {"Windows Media Audio 9", "WMA 9"},
	{"Windows Media Speech", "WMA Speech"}, {"Free Lossless Audio Codec (FLAC)", "FLAC"},
	{"audio/x-private-ts-lpcm", "BD LPCM"}, {"audio/x-private1-lpcm", "DVD LPCM"},
	{"TechSmith Screen Capture 2", "TSCC 2"}, {"video/x-apple-intermediate-codec", "Apple Intermediate"}};

struct BusWatchGuard
	/// Between a bus watch's calls and its removal: a removal waits for a
	/// call under way, and no call starts after it.
{
	// Recursive because the watched function may remove its own watch: removeBusWatch then locks
	// again on the thread that already holds it.
	std::recursive_mutex mutex;
	GstBusFunc function = nullptr;
	gpointer target = nullptr;
};

// Shared by the table and the source's callback data, so the guard lives until both have let go,
// whichever is first.
typedef std::shared_ptr<BusWatchGuard> BusWatchGuardPtr;

// Covers only the table. It is released before a guard's mutex is taken, so a removal waiting for
// a long call does not hold up other watches.
std::mutex busWatchGuardsMutex;
std::map<GSource*, BusWatchGuardPtr> busWatchGuards;

gboolean guardedBusCall(GstBus* bus, GstMessage* message, gpointer data)
{
	const BusWatchGuardPtr& guard = *static_cast<BusWatchGuardPtr*>(data);
	std::lock_guard<std::recursive_mutex> lock(guard->mutex);
	// The watch was removed after this dispatch had begun. FALSE tells GLib to drop the source.
	if (!guard->function)
		return FALSE;
	return guard->function(bus, message, guard->target);
}

void deleteGuardHolder(gpointer data)
{
	delete static_cast<BusWatchGuardPtr*>(data);
}

} // namespace

bool GstUtils::isDemuxer(GstElement* element)
{
	return klassContains(factoryOf(element), "demuxer");
}

bool GstUtils::isDecoder(GstElementFactory* factory)
{
	return klassContains(factory, "decoder");
}

bool GstUtils::isDecoder(GstElement* element)
{
	return isDecoder(factoryOf(element));
}

bool GstUtils::isParser(GstElementFactory* factory)
{
	return klassContains(factory, "parser");
}

bool GstUtils::isHardwareAcceleratedDecoder(GstElementFactory* factory)
{
	// Also turns away a null factory, whose name is read next.
	if (!isDecoder(factory))
		return false;
	if (g_str_has_suffix(GST_OBJECT_NAME(factory), "_hw"))
		return true;
	// This platform's hardware decoders (VA-API and the like) say so in their klass.
	const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
	return klass && g_strstr_len(klass, -1, "Hardware");
}

// Gives a new reference in every case but null. A ghost pad with no target is returned itself, so
// a caller may still receive a ghost pad.
GstPad* GstUtils::getRealPad(GstPad* pad)
{
	if (!pad)
		return nullptr;
	if (GST_IS_GHOST_PAD(pad))
	{
		GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
		if (target)
			return target;
	}
	return GST_PAD(gst_object_ref(pad));
}

GstPad* GstUtils::getLinkedPad(GstPad* pad)
{
	if (!pad)
		return nullptr;
	GstPad* result = nullptr;
	// Takes the first internal link and stops. The pad is duplicated out of the value because
	// forEach resets the value after the visit, which drops the value's own reference.
	forEach(gst_pad_iterate_internal_links(pad), [&result](const GValue* item)
	{
		result = GST_PAD(g_value_dup_object(item));
		return false;
	});
	return result;
}

// The caller keeps pending between calls. A flush stop sets it and the next segment clears it:
// after a flush stop followed by segments A and B, only A is returned. Starting with true also
// reports the first segment of all. The segment belongs to the event and must not be used after
// it. The probe's mask has to name EVENT_FLUSH, since GStreamer does not pass flushes to a probe
// that asks for downstream events alone.
const GstSegment* GstUtils::firstSegmentSinceFlush(GstPadProbeInfo* info, bool& pending)
{
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	if (!event || !(info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM))
		return nullptr;
	if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
		pending = true;
	if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT || !pending)
		return nullptr;
	pending = false;
	const GstSegment* segment = nullptr;
	gst_event_parse_segment(event, &segment);
	return segment;
}

void GstUtils::dropBuffersEndingBy(GstPad* pad, GstClockTime time)
{
	// The time is copied to the heap because the probe outlives this call; the destroy callback
	// frees it when the probe is removed.
	gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
		dropBuffersEndingByProbe, new GstClockTime(time), [](gpointer data) { delete static_cast<GstClockTime*>(data); });
}

GstPadProbeReturn GstUtils::dropBuffersEndingByProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
	// After a flush the data starts from a new position, to which the old time does not apply, so
	// the probe retires.
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_FLUSH)
		return GST_PAD_PROBE_REMOVE;
	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	// Without a timestamp there is nothing to compare: the buffer passes and the probe stays.
	if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
		return GST_PAD_PROBE_OK;
	const GstClockTime time = *static_cast<GstClockTime*>(data);
	const GstClockTime pts = GST_BUFFER_PTS(buffer);
	const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
	// With a time of 1000, a buffer at 900 lasting 100 ends at 1000 and is dropped; one at 950
	// lasting 100 ends at 1050 and is kept whole. Without a duration only the start counts, so a
	// buffer at 1000 is kept. The first one kept removes the probe, and later buffers are not
	// checked.
	if (duration > 0 ? pts + duration <= time : pts < time)
		return GST_PAD_PROBE_DROP;
	return GST_PAD_PROBE_REMOVE;
}

void GstUtils::dropStream(GstPad* pad, bool passEos)
{
	// The flag travels inside the pointer itself, so there is nothing to free. The mask leaves out
	// flushes, which therefore pass untouched.
	if (pad)
		gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, dropStreamProbe, GINT_TO_POINTER(passEos ? 1 : 0),
			nullptr);
}

GstPadProbeReturn GstUtils::dropStreamProbe(GstPad*, GstPadProbeInfo* info, gpointer passEos)
{
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)))
		{
		case GST_EVENT_STREAM_START:
		case GST_EVENT_CAPS:
		case GST_EVENT_SEGMENT:
			// The events that describe the stream still go through, so downstream learns its
			// format though no data follows.
			return GST_PAD_PROBE_PASS;
		case GST_EVENT_EOS:
			if (GPOINTER_TO_INT(passEos))
				return GST_PAD_PROBE_PASS;
			break;
		default:
			break;
		}
	}
	// Buffers, buffer lists and all other events end here, including the end of stream unless
	// passEos was set.
	return GST_PAD_PROBE_DROP;
}

// Takes over the iterator and frees it. The visitor returns false to stop, and must take its own
// reference to anything it keeps, since the value is reset after each visit.
void GstUtils::forEach(GstIterator* iterator, const std::function<bool(const GValue*)>& visit)
{
	if (!iterator)
		return;
	GValue item = G_VALUE_INIT;
	bool done = false;
	while (!done)
	{
		switch (gst_iterator_next(iterator, &item))
		{
		case GST_ITERATOR_OK:
			done = !visit(&item);
			g_value_reset(&item);
			break;
		case GST_ITERATOR_RESYNC:
			// The list changed during the walk, which starts again from the beginning, so a
			// visitor may see the same item twice.
			gst_iterator_resync(iterator);
			break;
		default:
			done = true;
			break;
		}
	}
	g_value_unset(&item);
	gst_iterator_free(iterator);
}

// Checks the pad's own element first, then each one upstream. The element is returned without a
// reference, so it is valid only while something else, such as its bin, holds it.
GstElement* GstUtils::getDecoder(GstPad* pad)
{
	GstPad* current = getRealPad(pad);
	while (current)
	{
		GstElement* parent = GST_PAD_PARENT(current);
		if (parent && isDecoder(parent))
		{
			gst_object_unref(current);
			return parent;
		}
		GstPad* next = nextUpstreamPad(current);
		gst_object_unref(current);
		current = next;
	}
	return nullptr;
}

String GstUtils::_getStreamName(GstPad* pad)
{
	GstPad* current = getRealPad(pad);
	String name;
	while (current)
	{
		GstElement* parent = GST_PAD_PARENT(current);
		if (parent && isDemuxer(parent))
		{
			// Copied before the unref, as the name is stored in the pad. It is the name of the
			// demuxer's pad, not of the pad asked about; with no demuxer upstream the result stays
			// empty.
			name = GST_PAD_NAME(current);
			gst_object_unref(current);
			break;
		}
		GstPad* next = nextUpstreamPad(current);
		gst_object_unref(current);
		current = next;
	}
	return name;
}

// Runs while the pad is being disposed of, so the pointer serves only as a key and is not used as
// an object.
void GstUtils::padDeleted(gpointer, GObject* pad)
{
	Vornex::Platform::SpinLockGuard guard(streamNameMapLock);
	streamNameMap->erase(pad);
}

// The first answer is kept for the pad's lifetime, even an empty one, so ask only once the pad is
// linked through to its demuxer.
String GstUtils::getStreamName(GstPad* pad)
{
	if (!pad)
		return String();
	{
		Vornex::Platform::SpinLockGuard guard(streamNameMapLock);
		auto found = streamNameMap->find(pad);
		if (found != streamNameMap->end())
			return found->second;
	}
	// Computed without the lock: the walk takes and drops pad references,
	// and a pad finalised on the way would take the lock in padDeleted.
	const String name = _getStreamName(pad);
	Vornex::Platform::SpinLockGuard guard(streamNameMapLock);
	// Another thread may have stored the name since the lookup. Its entry then wins, and only the
	// thread that inserted adds the weak reference, so each entry has one.
	auto inserted = streamNameMap->emplace(pad, name);
	if (inserted.second)
		g_object_weak_ref(G_OBJECT(pad), padDeleted, nullptr);
	return inserted.first->second;
}

String GstUtils::capsToStringDebug(GstPad* pad)
{
	if (!pad)
		return "no caps";
	// Before negotiation a pad has no current caps, and what it could accept is shown instead.
	// Both calls return a reference, dropped below.
	GstCaps* caps = gst_pad_get_current_caps(pad);
	if (!caps)
		caps = gst_pad_query_caps(pad, nullptr);
	if (!caps)
		return "no caps";
	const String text = capsToStringDebug(caps);
	gst_caps_unref(caps);
	return text;
}

String GstUtils::getCapsName(const GstCaps* caps)
{
	if (!caps || gst_caps_get_size(caps) == 0)
		return String();
	return gst_structure_get_name(gst_caps_get_structure(caps, 0));
}

bool GstUtils::isSubtitleType(const String& name)
{
	return Subtitles::isSubtitleType(name);
}

bool GstUtils::isVideo(const String& name)
{
	// Comes first so that a subtitle type with a "video/" prefix is not taken for video.
	if (isSubtitleType(name))
		return false;
	return name.compare(0, 6, "video/") == 0 || name == "image/jpeg";
}

bool GstUtils::isAudio(const String& name)
{
	return name.compare(0, 6, "audio/") == 0;
}

bool GstUtils::isVideo(const GstCaps* caps)
{
	return isVideo(getCapsName(caps));
}

bool GstUtils::isAudio(const GstCaps* caps)
{
	return isAudio(getCapsName(caps));
}

bool GstUtils::isSubtitle(const GstCaps* caps)
{
	return isSubtitleType(getCapsName(caps));
}

bool GstUtils::capsHasValidFrameRate(const GstCaps* caps)
{
	if (!caps || gst_caps_get_size(caps) == 0)
		return false;
	const GValue* rate = gst_structure_get_value(gst_caps_get_structure(caps, 0), "framerate");
	if (!rate || !GST_VALUE_HOLDS_FRACTION(rate))
		return false;
	// A variable rate, written 0/1, does not count as valid; nor does a range, which the check
	// above turns away as not being a fraction.
	return gst_value_get_fraction_numerator(rate) > 0 && gst_value_get_fraction_denominator(rate) > 0;
}

// The outputs may be written even when the result is false, as with 0/1, so use them only on true.
bool GstUtils::currentFrameRate(GstPad* pad, int& numerator, int& denominator)
{
	GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
	const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
	const bool found = s && gst_structure_get_fraction(s, "framerate", &numerator, &denominator) && numerator > 0
		&& denominator > 0;
	if (caps)
		gst_caps_unref(caps);
	return found;
}

String GstUtils::capsToString(const GstCaps* caps)
{
	if (!caps)
		return String();
	gchar* text = gst_caps_to_string(caps);
	String result(text ? text : "");
	g_free(text);
	return result;
}

String GstUtils::capsToStringDebug(const GstCaps* caps)
{
	if (!caps)
		return "no caps";
	GstCaps* copy = nullptr;
	if (gst_caps_get_size(caps) > 0)
	{
		const GstStructure* structure = gst_caps_get_structure(caps, 0);
		// These fields hold binary headers that would fill the log as hex. The caps are copied
		// only if one is present, and the caller's own are left unchanged.
		for (const char* field : {"codec_data", "streamheader"})
		{
			if (!gst_structure_has_field(structure, field))
				continue;
			if (!copy)
			{
				copy = gst_caps_copy(caps);
				structure = gst_caps_get_structure(copy, 0);
			}
			gst_structure_set(gst_caps_get_structure(copy, 0), field, G_TYPE_STRING, "buffer", nullptr);
		}
	}
	String text = capsToString(copy ? copy : caps);
	if (copy)
		gst_caps_unref(copy);
	// Applied in order to the whole text, so "video/x-raw, width=(int)1920,
	// framerate=(fraction)25/1" becomes "video/x-raw,w=1920,fps=25/1". The result is for reading
	// and cannot be parsed back into caps.
	static const char* const replacements[][2] = {{"(string)", ""}, {"(int)", ""}, {"(fraction)", ""},
		{"(boolean)", ""}, {"(bitmask)", ""}, {"width", "w"}, {"height", "h"}, {"pixel-aspect-ratio", "PAR"},
		{"interlace-mode", "interlace"}, {"framerate", "fps"}, {", ", ","}};
	for (const auto& replacement : replacements)
		text.replaceAll(replacement[0], replacement[1]);
	return text;
}

// Returns new caps that the caller must unref, with level, profile and reference frame count
// filled in from the SPS in codec_data. When there is no readable codec_data, it is a plain copy.
GstCaps* GstUtils::fixH264Caps(const GstCaps* caps)
{
	GstCaps* copy = gst_caps_copy(caps);
	if (gst_caps_get_size(caps) == 0)
		return copy;
	const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data");
	if (!value || !GST_VALUE_HOLDS_BUFFER(value))
		return copy;
	GstBuffer* buffer = gst_value_get_buffer(value);
	GstMapInfo map;
	if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
		return copy;
	const guint8* data = map.data;
	const gsize size = map.size;
	if (size >= 8)
	{
		// Looks for the byte whose top six bits are all set, which comes just before the SPS
		// count. In 01 64 00 28 FF E1 00 19 the search stops at index 4, E1 & 1F gives one SPS,
		// and its length is read from index 6.
		gsize position = 0;
		while (position < size && data[position] < 0xFC)
			++position;
		unsigned count = 0;
		if (position + 1 < size)
		{
			count = data[position + 1] & 0x1F;
			position += 2;
		}
		for (unsigned entry = 0; entry < count && position + 2 <= size; ++entry)
		{
			// Big-endian length of the SPS that follows: 00 19 is 25 bytes.
			const gsize length = (gsize(data[position]) << 8) | data[position + 1];
			// An entry that runs past codec_data ends the scan: nothing
			// outside the buffer is read or parsed.
			if (position + 2 + length > size)
				break;
			// Stops at the first SPS that gives both level and profile. An empty entry is stepped
			// over by its two length bytes.
			if (length > 0 && applySps(copy, data + position + 2, length))
				break;
			position += 2 + length;
		}
	}
	gst_buffer_unmap(buffer, &map);
	return copy;
}

String GstUtils::getLongCodecDescription(const GstCaps* caps)
{
	if (!caps || gst_caps_get_size(caps) == 0)
		return String();
	gchar* description = gst_pb_utils_get_codec_description(caps);
	String result(description ? description : "");
	g_free(description);
	return result;
}

String GstUtils::getShortCodecDescription(const String& longDescription)
{
	for (const ShortName& entry : SHORT_NAMES)
	{
		if (longDescription == entry.longName)
			return entry.shortName;
	}
	const String lower = longDescription.toLowerCase();
	// Both endings are six characters long with their space, hence the 6: "VP8 video" becomes
	// "VP8". Case is ignored for the test but kept in the result.
	if (lower.endsWith(" video") || lower.endsWith(" audio"))
		return longDescription.substr(0, longDescription.size() - 6);
	return longDescription;
}

Vornex::Foundation::Buffer GstUtils::extractBuffer(GstBuffer* buffer)
{
	if (!buffer)
		return Vornex::Foundation::Buffer(0);
	GstMapInfo map;
	if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
		return Vornex::Foundation::Buffer(0);
	// Copies the bytes, so the result stays valid after the unmap. A null or unmappable buffer
	// gives an empty one.
	Vornex::Foundation::Buffer result(map.data, map.data + map.size);
	gst_buffer_unmap(buffer, &map);
	return result;
}

gboolean GstUtils::foreachFunc(GQuark field, const GValue* value, gpointer object)
{
	const char* name = g_quark_to_string(field);
	// Strings are parsed into the property's own type, so an enum can be given by name or a number
	// as text. Other values go to GObject as they are.
	if (G_VALUE_HOLDS_STRING(value))
		gst_util_set_object_arg(G_OBJECT(object), name, g_value_get_string(value));
	else
		g_object_set_property(G_OBJECT(object), name, value);
	return TRUE;
}

void GstUtils::applyStructure(const GstStructure* structure, GstObject* object)
{
	if (!structure || !object)
		return;
	gst_structure_foreach(structure, foreachFunc, object);
}

void GstUtils::requestMultiQueuePads(GstElement* multiqueue, GstPad*& sinkPad, GstPad*& srcPad)
{
	// Requesting a sink pad makes multiqueue create the matching source pad, found through the
	// internal link. The caller owns a reference to both; if the request fails, both are null.
	sinkPad = gst_element_request_pad_simple(multiqueue, "sink_%u");
	srcPad = sinkPad ? getLinkedPad(sinkPad) : nullptr;
}

GstElement* GstUtils::createEncoder(EncoderType)
{
	// The second encoder is tried only when the first is not installed. The element comes back
	// with a floating reference, or null if neither exists.
	GstElement* encoder = gst_element_factory_make("vlcaudioencoder_ac3", nullptr);
	if (!encoder)
		encoder = gst_element_factory_make("avenc_ac3", nullptr);
	return encoder;
}

bool GstUtils::encoderAvailable(EncoderType type)
{
	GstElement* encoder = createEncoder(type);
	if (!encoder)
		return false;
	// The new element's reference is floating; sinking it first makes it an ordinary one, which
	// the unref then drops.
	gst_object_unref(gst_object_ref_sink(encoder));
	return true;
}

void GstUtils::setLoggingTag(GstPipeline* pipeline, const Logging::Tag& tag)
{
	if (!pipeline)
		return;
	auto* data = static_cast<PipelineLoggingTagData*>(g_object_get_qdata(G_OBJECT(pipeline), PipelineLoggingTagData::quark()));
	// Only the first call attaches the data, which the pipeline then owns and deletes. Later calls
	// change the tag in that same data, so the signals are connected once.
	if (!data)
	{
		data = new PipelineLoggingTagData;
		g_object_set_qdata_full(G_OBJECT(pipeline), PipelineLoggingTagData::quark(), data,
			reinterpret_cast<GDestroyNotify>(PipelineLoggingTagData::deleteData));
		PipelineLoggingTagData::connectSignals(GST_ELEMENT(pipeline), data);
		PipelineLoggingTagData::processChildrenAdd(GST_BIN(pipeline), data);
	}
	data->setTag(tag);
}

// A pad is looked up through its parent element. The found flag tells an object with no tag data
// from one whose tag is empty.
Logging::Tag GstUtils::getLoggingTag(GstObject* object, bool* found)
{
	GstObject* element = nullptr;
	if (object && GST_IS_ELEMENT(object))
		element = object;
	else if (object && GST_IS_PAD(object))
		element = GST_OBJECT_PARENT(object);
	PipelineLoggingTagData* data = nullptr;
	if (element && GST_IS_ELEMENT(element))
		data = static_cast<PipelineLoggingTagData*>(g_object_get_qdata(G_OBJECT(element), PipelineLoggingTagData::quark()));
	if (found)
		*found = data != nullptr;
	return data ? data->tag() : Logging::Tag();
}

GSource* GstUtils::addBusWatch(GstPipeline* pipeline, GstBusFunc function, gpointer target)
{
	BusWatchGuardPtr guard = std::make_shared<BusWatchGuard>();
	guard->function = function;
	guard->target = target;
	GstBus* bus = gst_pipeline_get_bus(pipeline);
	// Kept as a source, not an id: the id of an ended watch may be reused.
	GSource* source = gst_bus_create_watch(bus);
	gst_object_unref(bus);
	g_source_set_callback(source, G_SOURCE_FUNC(guardedBusCall), new BusWatchGuardPtr(guard),
		deleteGuardHolder);
	{
		// Registered before the source is attached, so the guard is in place before the first call
		// can run.
		std::lock_guard<std::mutex> lock(busWatchGuardsMutex);
		busWatchGuards[source] = guard;
	}
	// Attached to the default main context: calls come on the thread that runs it, and none come
	// if no loop does. The caller owns the returned source reference.
	g_source_attach(source, nullptr);
	return source;
}

// Once this returns, the target may be deleted, unless it was called from inside the watched
// function, whose call is then still under way. The pointer is set to null, so a second removal
// does nothing.
void GstUtils::removeBusWatch(GSource*& busWatch)
{
	if (!busWatch)
		return;
	BusWatchGuardPtr guard;
	{
		std::lock_guard<std::mutex> lock(busWatchGuardsMutex);
		auto found = busWatchGuards.find(busWatch);
		if (found != busWatchGuards.end())
		{
			guard = found->second;
			busWatchGuards.erase(found);
		}
	}
	if (guard)
	{
		// Waits for a call under way; later calls find no function.
		std::lock_guard<std::recursive_mutex> lock(guard->mutex);
		guard->function = nullptr;
		guard->target = nullptr;
	}
	g_source_destroy(busWatch);
	g_source_unref(busWatch);
	busWatch = nullptr;
}

bool GstUtils::BusMessage::headersUnreadable() const
{
	// Recognised by the debug text alone, so it depends on the exact wording the element uses.
	return type == GST_MESSAGE_WARNING && debug.find("Failed to finish reading headers") != String::npos;
}

// Within the stream and core domains only the listed codes count, so a demuxing error gives false.
// An error from any other domain, such as a resource error, gives true.
bool GstUtils::BusMessage::missingCodecMayCause() const
{
	if (domain == GST_STREAM_ERROR)
		return code == GST_STREAM_ERROR_FAILED || code == GST_STREAM_ERROR_CODEC_NOT_FOUND;
	if (domain == GST_CORE_ERROR)
		return code == GST_CORE_ERROR_MISSING_PLUGIN;
	return true;
}

// Copies what is needed out of the message, so the result can outlive it. Errors are returned but
// not logged here, while warnings and state changes are; reporting an error is left to the caller.
GstUtils::BusMessage GstUtils::readBusMessage(GstMessage* message, const Logging::Category& category,
	const Logging::Tag& tag, const void* owner)
{
	BusMessage bus;
	bus.type = GST_MESSAGE_TYPE(message);
	bus.source = GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "(NULL)";
	const auto log = [&](Logging::Message::Priority priority)
	{
		return Logging::LoggingAdapter(category, priority, __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__, owner,
			tag);
	};
	switch (bus.type)
	{
	case GST_MESSAGE_ERROR:
	case GST_MESSAGE_WARNING:
	{
		GError* error = nullptr;
		gchar* debug = nullptr;
		if (bus.type == GST_MESSAGE_ERROR)
			gst_message_parse_error(message, &error, &debug);
		else
			gst_message_parse_warning(message, &error, &debug);
		// The error and the debug text are allocated by the parse call and freed here after
		// copying; either may be null.
		if (error)
		{
			bus.text = error->message ? error->message : "";
			bus.domain = error->domain;
			bus.code = error->code;
			g_error_free(error);
		}
		bus.debug = debug ? debug : "";
		g_free(debug);
		if (bus.type == GST_MESSAGE_WARNING)
			log(Logging::Message::PRIO_WARNING)("Received warning from %s: %s (%s)", bus.source.c_str(),
				bus.text.c_str(), bus.debug.c_str());
		break;
	}
	case GST_MESSAGE_STATE_CHANGED:
		gst_message_parse_state_changed(message, &bus.oldState, &bus.newState, nullptr);
		log(Logging::Message::PRIO_TRACE)("Element %s changes state from %s to %s", bus.source.c_str(),
			gst_element_state_get_name(bus.oldState), gst_element_state_get_name(bus.newState));
		break;
	default:
		log(Logging::Message::PRIO_TRACE)("Received bus message '%s' from %s", GST_MESSAGE_TYPE_NAME(message),
			bus.source.c_str());
		break;
	}
	return bus;
}

void GstUtils::busMessageFailed(const char* what, const Logging::Category& category, const Logging::Tag& tag,
	const void* owner)
{
	Logging::LoggingAdapter(category, Logging::Message::PRIO_ERROR, __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__,
		owner, tag)("Handling a bus message failed: %s", what);
}

} } } // namespace Vornex::Tindral::Transcoding
