/*
 * Builds two tables on first use through instance() and keeps them until the process ends: decoder
 * entries drawn from the codec table, and encoder entries written out by hand. Each map owns its
 * entries as raw pointers and each entry owns its parsed caps, so freeing a map unrefs the caps
 * too. The constructors parse caps strings, so GStreamer must be initialised before the first
 * instance() call.
 */
#include "VLC/Codecs/CodecMaps.h"

#include "Vornex/Tindral/Transcoding/CodecTable.h"

#include <Poco/SingletonHolder.h>

namespace VLC {

namespace {

Poco::SingletonHolder<DecoderMap> decoderHolder;
Poco::SingletonHolder<EncoderMap> encoderHolder;

} // namespace

DecoderMap::Entry::Entry(Type type_, const char* caps_, const char* shortName_, std::uint32_t codec_,
	const char* module_):
	type(type_),
	caps(gst_caps_from_string(caps_)),
	shortName(shortName_),
	codec(codec_),
	module(module_ ? module_ : "")
{
}

DecoderMap::Entry::~Entry()
{
	if (caps)
		gst_caps_unref(caps);
}

DecoderMap& DecoderMap::instance()
{
	return *decoderHolder.get();
}

DecoderMap::DecoderMap()
{
	// The id list ends at its first 0; a null list gives an empty map.
	uint32_t* ids = vx_get_all_vlc_codec_ids();
	for (uint32_t* id = ids; id && *id; ++id)
	{
		const vx_codec_entry* row = vx_codec_entry_for_vlc_codec_id(*id);
		char* caps = vx_get_caps_for_vlc_codec_id(*id);
		char* shortName = vx_get_short_name_for_vlc_codec_id(*id);
		if (row && caps && shortName)
		{
			const Entry::Type type = row->kind == VX_CODEC_KIND_VIDEO ? Entry::VIDEO : Entry::AUDIO;
			Entry* entry = new Entry(type, caps, shortName, *id, *id == fourcc('m', 'p', '4', 'a') ? "ffmpeg" : "");
			// Caps that do not parse are null, and entryForCaps would pass that null on to
			// GStreamer, so such a row is left out.
			if (entry->caps)
				_entries.push_back(entry);
			else
				delete entry;
		}
		g_free(caps);
		g_free(shortName);
	}
	g_free(ids);
}

DecoderMap::~DecoderMap()
{
	for (Entry* entry : _entries)
		delete entry;
}

const DecoderMap::Entry* DecoderMap::entryForCaps(const GstCaps* caps) const
{
	if (!caps)
		return nullptr;
	// Table order decides: where two entries can intersect the caps, the earlier one wins.
	for (const Entry* entry : _entries)
	{
		if (gst_caps_can_intersect(entry->caps, caps))
			return entry;
	}
	return nullptr;
}

EncoderMap::Entry::Entry(Type type_, std::uint32_t codec_, const char* name_, const char* caps_, int frameSize_,
	const char* module_):
	type(type_),
	codec(codec_),
	name(name_),
	caps(gst_caps_from_string(caps_)),
	frameSize(frameSize_),
	module(module_)
{
}

EncoderMap::Entry::~Entry()
{
	if (caps)
		gst_caps_unref(caps);
}

EncoderMap& EncoderMap::instance()
{
	return *encoderHolder.get();
}

EncoderMap::EncoderMap()
{
	_entries.push_back(new Entry(Entry::AUDIO_ENCODER, fourcc('m', 'p', '4', 'a'), "mp4",
		"audio/mpeg,mpegversion=4,stream-format=(string)raw,channels={1,2}", 1024, "ffmpeg"));
	_entries.push_back(new Entry(Entry::AUDIO_ENCODER, fourcc('a', 'c', '-', '3'), "ac3", "audio/x-ac3,channels=6",
		1536, "ffmpeg"));
}

EncoderMap::~EncoderMap()
{
	for (Entry* entry : _entries)
		delete entry;
}

} // namespace VLC
