/*
 * Serializes numbers, strings and GStreamer metadata into a flat byte sequence. The typed methods
 * all end in writeData, which a subclass supplies; BufferWriter's version fills a fixed memory
 * block. Fields carry no tags, so a reader must take them in the same order and widths.
 */
#include "Vornex/Tindral/External/Writer.h"

#include "Vornex/Tindral/External/SharedMemoryHandle.h"

#include <Poco/Exception.h>

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace External {

Writer::~Writer() = default;

// Integers go out as they lie in memory, in the machine's byte order.
void Writer::writeUInt8(Poco::UInt8 value)
{
	writeData(&value, sizeof(value));
}

void Writer::writeUInt32(Poco::UInt32 value)
{
	writeData(&value, sizeof(value));
}

void Writer::writeUInt64(Poco::UInt64 value)
{
	writeData(&value, sizeof(value));
}

void Writer::writeNumber(Poco::UInt64 value)
{
	writeUInt64(value);
}

// Writes an 8-byte length without the NUL, then the text with it: "ab" takes 8 + 3 = 11 bytes.
// Taking the length from c_str() keeps the count and the bytes in step when the string holds an
// inner NUL.
void Writer::writeString(const std::string& text)
{
	// The text up to a NUL: readers stop there anyway.
	const std::size_t length = std::strlen(text.c_str());
	writeNumber(length);
	writeData(text.c_str(), length + 1);
}

// A null structure becomes an empty string, so the field is still present and the following ones
// keep their place.
void Writer::writeStructure(const GstStructure* structure)
{
	if (!structure)
	{
		writeString(std::string());
		return;
	}
	gchar* text = gst_structure_to_string(structure);
	writeString(text);
	g_free(text);
}

void Writer::writeCaps(const GstCaps* caps)
{
	if (!caps)
	{
		writeString(std::string());
		return;
	}
	gchar* text = gst_caps_to_string(caps);
	writeString(text);
	g_free(text);
}

// Goes through a temporary GstStructure, so the segment travels as named text fields and not as
// the struct's memory layout.
void Writer::writeSegment(const GstSegment& segment)
{
	GstStructure* structure = gst_structure_new("segment",
		"flags", G_TYPE_INT, static_cast<gint>(segment.flags),
		"rate", G_TYPE_DOUBLE, segment.rate,
		"applied_rate", G_TYPE_DOUBLE, segment.applied_rate,
		"format", G_TYPE_INT, static_cast<gint>(segment.format),
		"base", G_TYPE_UINT64, static_cast<guint64>(segment.base),
		"offset", G_TYPE_UINT64, static_cast<guint64>(segment.offset),
		"start", G_TYPE_UINT64, static_cast<guint64>(segment.start),
		"stop", G_TYPE_UINT64, static_cast<guint64>(segment.stop),
		"time", G_TYPE_UINT64, static_cast<guint64>(segment.time),
		"position", G_TYPE_UINT64, static_cast<guint64>(segment.position),
		"duration", G_TYPE_UINT64, static_cast<guint64>(segment.duration),
		nullptr);
	writeStructure(structure);
	gst_structure_free(structure);
}

// Six 64-bit numbers, 48 bytes. An unset timestamp, GST_CLOCK_TIME_NONE, passes as the largest
// 64-bit value.
void Writer::writeBufferMetadata(const GstBuffer* buffer)
{
	writeNumber(GST_BUFFER_FLAGS(buffer));
	writeNumber(GST_BUFFER_PTS(buffer));
	writeNumber(GST_BUFFER_DTS(buffer));
	writeNumber(GST_BUFFER_DURATION(buffer));
	writeNumber(GST_BUFFER_OFFSET(buffer));
	writeNumber(GST_BUFFER_OFFSET_END(buffer));
}

void Writer::writeSharedMemoryHandle(const SharedMemoryHandle& handle)
{
	// The length has a single byte; a longer name would be cut by the cast. A 28-character name
	// makes 1 + 28 + 4 + 4 = 37 bytes, with no NUL.
	if (handle.name().size() > 255)
		throw Poco::InvalidArgumentException("shared-memory name too long");
	writeUInt8(static_cast<Poco::UInt8>(handle.name().size()));
	writeData(handle.name().data(), handle.name().size());
	writeUInt32(handle.segmentSize());
	writeUInt32(handle.offset());
}

BufferWriter::BufferWriter(void* data, std::size_t size):
	_data(static_cast<char*>(data)),
	_size(size),
	_position(0)
{
}

void BufferWriter::writeData(const void* source, std::size_t count)
{
	// _position stays at or below _size, so the subtraction cannot wrap, as adding count to
	// _position could. With 100 bytes and position 90, a count of 11 throws before anything is
	// written.
	if (count > _size - _position)
		throw Poco::RangeException("frame buffer too small");
	if (count)
		std::memcpy(_data + _position, source, count);
	_position += count;
}

} } } // namespace Vornex::Tindral::External
