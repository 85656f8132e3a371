/*
 * Packs attributed text into a GstBuffer and reads it back. The layout is little-endian: a run
 * count, then per run the set mask, all twenty attribute values whether set or not, and the text.
 * Writer and reader both walk the attributes through TextAttributes::forEachAttribute, so its
 * order and the member types define the format, and a change there changes both directions
 * together. Reading tolerates damaged data: it stops at the first incomplete run and keeps those
 * before it.
 */
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"

// The library's out-of-line byte reader and writer: the inline versions in
// the headers store unaligned words directly, which the sanitizer build
// reports as undefined behaviour.
#define GST_BYTE_READER_DISABLE_INLINES
#define GST_BYTE_WRITER_DISABLE_INLINES
#include <gst/base/gstbytereader.h>
#include <gst/base/gstbytewriter.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

// The smallest record: the mask, four empty strings (description, family,
// language, text), eleven int32 values, four colours and two booleans.
const guint MINIMUM_RECORD_SIZE = 78;

// The byte length goes first and no terminator follows, so text may contain zero bytes.
void serializeString(GstByteWriter& writer, const String& text)
{
	gst_byte_writer_put_uint32_le(&writer, static_cast<guint32>(text.size()));
	gst_byte_writer_put_data(&writer, reinterpret_cast<const guint8*>(text.data()), static_cast<guint>(text.size()));
}

void serializeColor(GstByteWriter& writer, const Color& color)
{
	gst_byte_writer_put_uint8(&writer, color.r);
	gst_byte_writer_put_uint8(&writer, color.g);
	gst_byte_writer_put_uint8(&writer, color.b);
}

void serializeBool(GstByteWriter& writer, bool value)
{
	gst_byte_writer_put_uint8(&writer, value ? 1 : 0);
}

// These overloads let the generic lambda in attributedTextToBuffer choose the encoding from the
// member's type; the deserialize overloads mirror them.
void serialize(GstByteWriter& writer, const String& value) { serializeString(writer, value); }
void serialize(GstByteWriter& writer, const Color& value) { serializeColor(writer, value); }
void serialize(GstByteWriter& writer, bool value) { serializeBool(writer, value); }
void serialize(GstByteWriter& writer, std::int32_t value) { gst_byte_writer_put_int32_le(&writer, value); }

bool deserializeString(GstByteReader& reader, String& text)
{
	guint32 length = 0;
	const guint8* data = nullptr;
	if (!gst_byte_reader_peek_uint32_le(&reader, &length))
		return false;
	// The length was only peeked, so its 4 bytes still count as remaining and the subtraction
	// cannot wrap. Adding 4 to a length near the 32-bit limit could.
	if (gst_byte_reader_get_remaining(&reader) - 4 < length)
		return false;
	gst_byte_reader_skip_unchecked(&reader, 4);
	gst_byte_reader_get_data(&reader, length, &data);
	text.assign(reinterpret_cast<const char*>(data), length);
	return true;
}

bool deserializeColor(GstByteReader& reader, Color& color)
{
	return gst_byte_reader_get_uint8(&reader, &color.r)
		&& gst_byte_reader_get_uint8(&reader, &color.g)
		&& gst_byte_reader_get_uint8(&reader, &color.b);
}

bool deserialize(GstByteReader& reader, String& value) { return deserializeString(reader, value); }
bool deserialize(GstByteReader& reader, Color& value) { return deserializeColor(reader, value); }

bool deserialize(GstByteReader& reader, bool& value)
{
	guint8 byte = 0;
	if (!gst_byte_reader_get_uint8(&reader, &byte))
		return false;
	value = byte != 0;
	return true;
}

bool deserialize(GstByteReader& reader, std::int32_t& value)
{
	gint32 number = 0;
	if (!gst_byte_reader_get_int32_le(&reader, &number))
		return false;
	value = number;
	return true;
}

bool readRun(GstByteReader& reader, AttributedText::Run& run)
{
	guint32 mask = 0;
	if (!gst_byte_reader_get_uint32_le(&reader, &mask))
		return false;
	bool complete = true;
	TextAttributes::forEachAttribute([&](TextAttributes::Attribute, const char*, auto member)
	{
		// The && skips further reads once one has failed, so later members keep their defaults;
		// readRun then returns false and the run is discarded.
		complete = complete && deserialize(reader, run.attributes.*member);
	});
	// Bits beyond the twenty known attributes are dropped.
	run.attributes.setMask = mask & TextAttributes::ALL_ATTRIBUTES;
	return complete && deserializeString(reader, run.text);
}

} // namespace


GstBuffer* attributedTextToBuffer(const AttributedText& text)
{
	GstByteWriter writer;
	gst_byte_writer_init(&writer);
	gst_byte_writer_put_int32_le(&writer, static_cast<gint32>(text.runs.size()));
	for (const AttributedText::Run& run : text.runs)
	{
		gst_byte_writer_put_uint32_le(&writer, run.attributes.setMask);
		TextAttributes::forEachAttribute([&](TextAttributes::Attribute, const char*, auto member)
		{
			serialize(writer, run.attributes.*member);
		});
		serializeString(writer, run.text);
	}
	// Hands the written bytes to a new buffer and clears the writer; the caller owns the returned
	// reference.
	return gst_byte_writer_reset_and_get_buffer(&writer);
}


AttributedText attributedTextFromBuffer(GstBuffer* buffer)
{
	AttributedText result;
	GstMapInfo map;
	if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
		return result;

	GstByteReader reader;
	gst_byte_reader_init(&reader, map.data, static_cast<guint>(map.size));
	gint32 count = 0;
	if (gst_byte_reader_get_int32_le(&reader, &count) && count > 0)
	{
		// Bounds the loop by what the data could hold, whatever the count claims. A record takes
		// at least 4 + 16 + 44 + 12 + 2 = 78 bytes, so with 800 bytes left a count of 1000 is cut
		// to 10.
		guint possible = gst_byte_reader_get_remaining(&reader) / MINIMUM_RECORD_SIZE;
		guint runs = static_cast<guint>(count) < possible ? static_cast<guint>(count) : possible;
		for (guint i = 0; i < runs; ++i)
		{
			AttributedText::Run run;
			if (!readRun(reader, run))
				break;
			result.runs.push_back(run);
		}
	}
	gst_buffer_unmap(buffer, &map);
	return result;
}

} } } // namespace Vornex::Tindral::Subtitles
