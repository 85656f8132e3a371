/*
 * Turns the bytes of a frame body back into numbers, strings and GStreamer objects, checking what
 * the peer sent as it is taken. The readers draw on readData, which BufferReader serves from a
 * block of memory while moving one position forward, so fields must be read in the order they were
 * written. Input that does not hold ends in a MalformedAtomException.
 */
#include "Vornex/Tindral/External/Reader.h"

#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

namespace Vornex {
namespace Tindral {
namespace External {

POCO_IMPLEMENT_EXCEPTION(MalformedAtomException, Poco::DataException, "Malformed atom")

namespace {

// The buffer flags proper; the mini-object bits (locking, leak tracking)
// are never taken from the peer.
const guint64 BUFFER_FLAG_MASK = (static_cast<guint64>(GST_BUFFER_FLAG_LAST) - 1)
	& ~(static_cast<guint64>(GST_MINI_OBJECT_FLAG_LAST) - 1);

bool namesStartWithLetters(const std::string& text)
	/// Whether each structure of the text (';' apart, outside quotes) has a
	/// name that starts with a letter. GStreamer's parsers check that only
	/// after taking the name, with a critical warning of their own.
{
	bool atName = true;
	bool quoted = false;
	for (std::size_t i = 0; i < text.size(); ++i)
	{
		const char c = text[i];
		if (atName)
		{
			if (g_ascii_isspace(c))
				continue;
			if (!g_ascii_isalpha(c))
				return false;
			atName = false;
		}
		else if (quoted)
		{
			// Skips the escaped character, so that \" does not end the quotes.
			if (c == '\\')
				++i;
			else if (c == '"')
				quoted = false;
		}
		else if (c == '"')
			quoted = true;
		else if (c == ';')
			atName = true;
	}
	// Empty text, or text that ends after a ';', passes too: no name there breaks the rule.
	return true;
}

} // namespace

Reader::~Reader() = default;

Poco::UInt8 Reader::readUInt8()
{
	Poco::UInt8 value;
	readData(&value, sizeof(value));
	return value;
}

Poco::UInt32 Reader::readUInt32()
{
	Poco::UInt32 value;
	readData(&value, sizeof(value));
	return value;
}

Poco::UInt64 Reader::readUInt64()
{
	Poco::UInt64 value;
	readData(&value, sizeof(value));
	return value;
}

std::string Reader::readString()
{
	const Poco::UInt64 length = readNumber();
	// The length leaves out the closing zero byte, so with 5 bytes left the longest one accepted
	// is 4. Checking before the allocation keeps a huge length from asking for memory.
	if (length >= remaining())
		throw MalformedAtomException("string runs past the frame");
	std::string bytes(static_cast<std::size_t>(length) + 1, '\0');
	readData(&bytes[0], bytes.size());
	// Cuts at the first zero byte; bytes behind it are consumed but dropped.
	bytes.resize(std::strlen(bytes.c_str()));
	return bytes;
}

// Returns null for empty text; otherwise the caller owns the structure and must free it.
GstStructure* Reader::readStructure()
{
	const std::string text = readString();
	if (text.empty())
		return nullptr;
	gchar* end = nullptr;
	GstStructure* structure = namesStartWithLetters(text) ? gst_structure_from_string(text.c_str(), &end) : nullptr;
	// The structure is tested first, because end is still null when the parser was not called.
	while (structure && g_ascii_isspace(*end))
		++end;
	if (structure && *end != '\0')
	{
		// One structure, not the first of several.
		gst_structure_free(structure);
		structure = nullptr;
	}
	if (!structure)
		throw MalformedAtomException("structure text does not parse");
	return structure;
}

// Returns null for empty text; otherwise the caller owns the reference. Ranges and lists are
// refused, as fixed caps hold one value for each field.
GstCaps* Reader::readCaps()
{
	const std::string text = readString();
	if (text.empty())
		return nullptr;
	GstCaps* caps = namesStartWithLetters(text) ? gst_caps_from_string(text.c_str()) : nullptr;
	if (!caps || !gst_caps_is_fixed(caps))
	{
		if (caps)
			gst_caps_unref(caps);
		throw MalformedAtomException("caps text is not fixed caps");
	}
	return caps;
}

void Reader::readSegment(GstSegment& segment)
{
	std::memset(&segment, 0, sizeof(segment));
	GstStructure* structure = readStructure();
	if (!structure)
		throw MalformedAtomException("segment missing");
	gint flags = 0;
	gint format = 0;
	guint64 base, offset, start, stop, time, position, duration;
	// This succeeds only if every field is there with exactly the type named, so the variables
	// left unset above are used only when it does.
	const gboolean complete = gst_structure_has_name(structure, "segment") && gst_structure_get(structure,
		"flags", G_TYPE_INT, &flags,
		"rate", G_TYPE_DOUBLE, &segment.rate,
		"applied_rate", G_TYPE_DOUBLE, &segment.applied_rate,
		"format", G_TYPE_INT, &format,
		"base", G_TYPE_UINT64, &base,
		"offset", G_TYPE_UINT64, &offset,
		"start", G_TYPE_UINT64, &start,
		"stop", G_TYPE_UINT64, &stop,
		"time", G_TYPE_UINT64, &time,
		"position", G_TYPE_UINT64, &position,
		"duration", G_TYPE_UINT64, &duration,
		nullptr);
	// Freed before the checks, so the throw below leaks nothing; the values taken are plain
	// numbers.
	gst_structure_free(structure);
	// Values a segment event would refuse are refused here.
	if (!complete || format <= GST_FORMAT_UNDEFINED || !gst_format_get_details(static_cast<GstFormat>(format))
		|| !std::isfinite(segment.rate) || segment.rate == 0.0 || !std::isfinite(segment.applied_rate)
		|| segment.applied_rate == 0.0)
		throw MalformedAtomException("segment does not hold");
	segment.flags = static_cast<GstSegmentFlags>(flags);
	segment.format = static_cast<GstFormat>(format);
	segment.base = base;
	segment.offset = offset;
	segment.start = start;
	segment.stop = stop;
	segment.time = time;
	segment.position = position;
	segment.duration = duration;
}

void Reader::readBufferMetaData(GstBuffer* buffer)
{
	const guint64 flags = readNumber();
	// Bits outside the mask keep what the buffer already had.
	GST_BUFFER_FLAGS(buffer) = (GST_BUFFER_FLAGS(buffer) & ~BUFFER_FLAG_MASK) | (flags & BUFFER_FLAG_MASK);
	GST_BUFFER_PTS(buffer) = readNumber();
	GST_BUFFER_DTS(buffer) = readNumber();
	GST_BUFFER_DURATION(buffer) = readNumber();
	GST_BUFFER_OFFSET(buffer) = readNumber();
	GST_BUFFER_OFFSET_END(buffer) = readNumber();
}

SharedMemoryHandle Reader::readSharedMemoryHandle()
{
	const Poco::UInt8 length = readUInt8();
	std::string name(length, '\0');
	readData(&name[0], length);
	if (!SharedMemoryManager::isValidName(name))
		throw MalformedAtomException("shared-memory name is not 28 hexadecimal digits");
	// The segment size comes before the offset in the frame, while the handle's constructor takes
	// the offset first.
	const Poco::UInt32 segmentSize = readUInt32();
	const Poco::UInt32 offset = readUInt32();
	return SharedMemoryHandle(offset, name, segmentSize);
}

// The data is not copied: it must outlive the reader.
BufferReader::BufferReader(const void* data, std::size_t size):
	_data(static_cast<const char*>(data)),
	_size(size),
	_position(0)
{
}

void BufferReader::readData(void* destination, std::size_t count)
{
	// Subtracting avoids the overflow that adding count to the position could cause. With size 10
	// and position 8, a count of 2 passes and 3 throws, leaving the position where it was.
	if (count > _size - _position)
		throw MalformedAtomException("frame body ends early");
	if (count)
		std::memcpy(destination, _data + _position, count);
	_position += count;
}

} } } // namespace Vornex::Tindral::External
