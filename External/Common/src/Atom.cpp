/*
 * Turns the messages exchanged by the two programs into frame bodies and back. Writing starts with
 * the type and stream name, and each derived class appends its own fields; readAtom takes the
 * type, creates the matching class and lets its read consume the rest in the same order. Data
 * atoms send their payload as a handle into shared memory. On arrival they keep only a pointer
 * into the peer's segment, and the bytes are copied when the buffer is first asked for or
 * copyPayload is called. Ids come from one process-wide counter on first use.
 */
#include "Vornex/Tindral/External/Atom.h"

#include "Vornex/Tindral/External/Logging.h"
#include "Vornex/Tindral/External/SharedMemoryAllocator.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include <Poco/Format.h>

#include <cstring>
#include <limits>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace External {

namespace {

std::mutex idMutex;
// Last id handed out, shared by the atoms of all streams. The counter is raised before use, so the
// first id is 1.
Poco::UInt64 lastId = 0;

// Tells the reader what follows the payload size: a shared-memory handle or the bytes themselves.
// writeCapsAndBuffer emits only the shared kind; readCapsAndBuffer takes both.
const Poco::UInt8 PAYLOAD_SHARED = 'S';
const Poco::UInt8 PAYLOAD_INLINE = 'I';

} // namespace

// Atom

Atom::Atom(Type type, const std::string& streamName): _type(type), _streamName(streamName)
{
}

Atom::~Atom() = default;

std::string Atom::toString() const
{
	return "Invalid Atom";
}

bool Atom::hasAtomId() const
{
	return false;
}

Poco::Int64 Atom::atomId() const
{
	return -1;
}

void Atom::write(Writer& writer) const
{
	writer.writeUInt32(_type);
	writer.writeString(_streamName);
}

void Atom::read(Reader& reader)
{
	// The type is not read here: readAtom has already consumed it to choose the class.
	_streamName = reader.readString();
}

// Returns null both for an unknown type, silently, and for a malformed body, with a warning. A
// Poco or standard exception therefore does not reach the caller, and the AutoPtr frees an atom
// that was only partly read.
Poco::AutoPtr<Atom> Atom::readAtom(Reader& reader)
{
	// Declared outside the try because the handlers log it; it is still 0 when the body ends
	// before the type.
	Poco::UInt32 type = 0;
	try
	{
		type = reader.readUInt32();
		Poco::AutoPtr<Atom> atom;
		switch (type)
		{
		case TYPE_INPUT_DATA: atom = new InputDataAtom; break;
		case TYPE_INPUT_ACCEPTED: atom = new InputAcceptedAtom; break;
		case TYPE_FORCE_KEY_FRAME: atom = new ForceKeyFrameAtom; break;
		case TYPE_OUTPUT_DATA: atom = new OutputDataAtom; break;
		case TYPE_OUTPUT_ACCEPTED: atom = new OutputAcceptedAtom; break;
		case TYPE_END_OF_STREAM: atom = new EndOfStreamAtom; break;
		case TYPE_CLOSE_STREAM: atom = new CloseStreamAtom; break;
		default: return Poco::AutoPtr<Atom>();
		}
		atom->read(reader);
		return atom;
	}
	catch (const Poco::Exception& e)
	{
		Logging::getLogger("atom").warning(Poco::format("Dropped malformed atom of type %u: %s", type, e.displayText()));
	}
	catch (const std::exception& e)
	{
		Logging::getLogger("atom").warning(Poco::format("Dropped malformed atom of type %u: %s", type,
			std::string(e.what())));
	}
	return Poco::AutoPtr<Atom>();
}

// AtomWithId

AtomWithId::AtomWithId(Type type, const std::string& streamName, Poco::Int64 id): Atom(type, streamName), _id(id)
{
}

// An id of -1 means none yet. The first call draws the next number and stores it, so the counting
// pass, the real write and later comparisons see the same id. Numbers follow the order of first
// asking, not of construction. The lock also keeps two threads from numbering one atom twice.
Poco::Int64 AtomWithId::atomId() const
{
	std::lock_guard<std::mutex> lock(idMutex);
	if (_id == -1)
		_id = static_cast<Poco::Int64>(++lastId);
	return _id;
}

void AtomWithId::write(Writer& writer) const
{
	Atom::write(writer);
	writer.writeUInt64(static_cast<Poco::UInt64>(atomId()));
}

void AtomWithId::read(Reader& reader)
{
	Atom::read(reader);
	_id = static_cast<Poco::Int64>(reader.readUInt64());
}

// Asks for the id through atomId, so merely describing an atom that has none assigns it one.
std::string AtomWithId::describe(const char* className) const
{
	return Poco::format("%s (stream: %s, atomId: %?u)", std::string(className), streamName(),
		static_cast<Poco::UInt64>(atomId()));
}

// AtomWithIdCapsSegmentAndBuffer

AtomWithIdCapsSegmentAndBuffer::AtomWithIdCapsSegmentAndBuffer(Type type, const std::string& streamName,
	GstCaps* caps, const GstSegment* segment, GstBuffer* buffer):
	AtomWithId(type, streamName),
	_caps(caps),
	_buffer(buffer),
	_ownsHandle(false),
	_peerData(nullptr),
	_peerSize(0)
{
	// The segment is copied, whereas the caps and buffer references are taken over without adding
	// one: the destructor drops them. Without a segment the atom gets a default one in time
	// format.
	if (segment)
		gst_segment_copy_into(segment, &_segment);
	else
		gst_segment_init(&_segment, GST_FORMAT_TIME);
}

AtomWithIdCapsSegmentAndBuffer::~AtomWithIdCapsSegmentAndBuffer()
{
	if (_caps)
		gst_caps_unref(_caps);
	if (_buffer)
		gst_buffer_unref(_buffer);
	// Only a block that storePayload allocated is released here. A handle borrowed from the
	// buffer's own memory goes back when that memory is freed.
	if (_ownsHandle)
		SharedMemoryManager::instance().releaseBuffer(_handle);
}

GstBuffer* AtomWithIdCapsSegmentAndBuffer::buffer() const
{
	copyPayload();
	return _buffer;
}

// Hands the atom's reference to the caller. The atom has no buffer afterwards: a second call
// returns null and writing it throws.
GstBuffer* AtomWithIdCapsSegmentAndBuffer::takeBuffer()
{
	copyPayload();
	GstBuffer* buffer = _buffer;
	_buffer = nullptr;
	return buffer;
}

// Does nothing unless a peer payload is pending, so repeated calls copy once. Const because it
// only completes what the atom already stands for; the members it changes are the pending payload
// and the buffer.
void AtomWithIdCapsSegmentAndBuffer::copyPayload(const Allocate& allocate) const
{
	if (!_peerData)
		return;
	GstBuffer* copy = allocate ? allocate(_peerSize) : nullptr;
	// A buffer from allocate that is too small is dropped in favour of a plain one. A larger one
	// is kept and trimmed below: for a payload of 1000 bytes, a 4096-byte buffer ends up with size
	// 1000.
	if (copy && gst_buffer_get_size(copy) < _peerSize)
	{
		gst_buffer_unref(copy);
		copy = nullptr;
	}
	if (!copy)
		copy = gst_buffer_new_allocate(nullptr, _peerSize, nullptr);
	gst_buffer_fill(copy, 0, _peerData, _peerSize);
	gst_buffer_set_size(copy, _peerSize);
	// _buffer holds the metadata until the bytes come.
	gst_buffer_copy_into(copy, _buffer, static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS),
		0, 0);
	GST_BUFFER_OFFSET(copy) = GST_BUFFER_OFFSET(_buffer);
	GST_BUFFER_OFFSET_END(copy) = GST_BUFFER_OFFSET_END(_buffer);
	gst_buffer_unref(_buffer);
	_buffer = copy;
	_peerData = nullptr;
	_peerSize = 0;
	// Let go only after the copy, since the mapping is what keeps the source bytes mapped.
	_peerMapping.reset();
}

void AtomWithIdCapsSegmentAndBuffer::storePayload() const
{
	// A handle already set means an earlier pass placed the payload, so writing an atom twice
	// neither allocates nor copies again.
	if (!_handle.isEmpty() || !_buffer)
		return;
	const gsize size = gst_buffer_get_size(_buffer);
	if (size > std::numeric_limits<Poco::UInt32>::max())
		throw Poco::RangeException("payload too large");
	// Memory an upstream element wrote into shared memory goes as it is;
	// the atom's buffer reference keeps it until the peer has taken it.
	SharedMemoryHandle handle;
	if (SharedMemoryAllocator::handleOf(_buffer, handle))
	{
		_handle = handle;
		_ownsHandle = false;
		return;
	}
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	handle = manager.allocateBuffer(static_cast<Poco::UInt32>(size));
	gst_buffer_extract(_buffer, 0, manager.getData(handle), size);
	// Stored only once the block is allocated and filled; if the allocation throws, the atom still
	// has no handle and the destructor releases nothing.
	_handle = handle;
	_ownsHandle = true;
}

// The order of fields here is the wire format and must match readCapsAndBuffer: caps, segment,
// buffer metadata, payload kind, size, handle.
void AtomWithIdCapsSegmentAndBuffer::writeCapsAndBuffer(Writer& writer) const
{
	if (!_buffer)
		throw Poco::InvalidArgumentException("data atom without buffer");
	writer.writeCaps(_caps);
	writer.writeSegment(_segment);
	writer.writeBufferMetadata(_buffer);
	const gsize size = gst_buffer_get_size(_buffer);
	if (size > std::numeric_limits<Poco::UInt32>::max())
		throw Poco::RangeException("payload too large");
	writer.writeUInt8(PAYLOAD_SHARED);
	writer.writeUInt32(static_cast<Poco::UInt32>(size));
	// The counting pass places the payload, so it is placed once.
	storePayload();
	writer.writeSharedMemoryHandle(_handle);
}

void AtomWithIdCapsSegmentAndBuffer::readCapsAndBuffer(Reader& reader)
{
	_caps = reader.readCaps();
	reader.readSegment(_segment);
	// Kept in a local until everything has been read, so the handler below can drop it on any
	// failure. The caps already belong to the atom and are freed by its destructor.
	GstBuffer* buffer = gst_buffer_new();
	try
	{
		reader.readBufferMetaData(buffer);
		const Poco::UInt8 kind = reader.readUInt8();
		const Poco::UInt32 size = reader.readUInt32();
		if (kind == PAYLOAD_INLINE)
		{
			// Checked before allocating, so the size field alone cannot cause a large allocation:
			// a size of 5000 with 1200 bytes left throws at once.
			if (size > reader.remaining())
				throw MalformedAtomException("inline payload runs past the frame");
			if (size)
			{
				GstMemory* memory = gst_allocator_alloc(nullptr, size, nullptr);
				GstMapInfo map;
				gst_memory_map(memory, &map, GST_MAP_WRITE);
				try
				{
					reader.readData(map.data, size);
				}
				catch (...)
				{
					// The memory is not yet part of the buffer, so the outer handler would not
					// free it.
					gst_memory_unmap(memory, &map);
					gst_memory_unref(memory);
					throw;
				}
				gst_memory_unmap(memory, &map);
				gst_buffer_append_memory(buffer, memory);
			}
		}
		else if (kind == PAYLOAD_SHARED)
		{
			const SharedMemoryHandle handle = reader.readSharedMemoryHandle();
			std::shared_ptr<const void> mapping;
			const char* data = SharedMemoryManager::instance().getReadOnlyData(handle, size, mapping);
			if (!data)
				throw MalformedAtomException("payload lies outside its shared-memory segment");
			// Copied later, on the thread that takes the atom (copyPayload),
			// so one reader does not copy the frames of every stream.
			if (size)
			{
				_peerMapping = mapping;
				_peerData = data;
				_peerSize = size;
			}
		}
		else
			throw MalformedAtomException(Poco::format("payload kind %u", static_cast<unsigned>(kind)));
	}
	catch (...)
	{
		gst_buffer_unref(buffer);
		throw;
	}
	_buffer = buffer;
}

// InputDataAtom

InputDataAtom::InputDataAtom(const std::string& streamName, GstCaps* caps, const GstSegment* segment,
	GstBuffer* buffer):
	AtomWithIdCapsSegmentAndBuffer(TYPE_INPUT_DATA, streamName, caps, segment, buffer),
	_settings(nullptr)
{
}

InputDataAtom::~InputDataAtom()
{
	if (_settings)
		gst_structure_free(_settings);
}

// Takes ownership of the structure and frees the one it replaces; null clears the settings.
void InputDataAtom::setSettings(GstStructure* settings)
{
	if (_settings)
		gst_structure_free(_settings);
	_settings = settings;
}

std::string InputDataAtom::toString() const
{
	return describe("InputDataAtom");
}

void InputDataAtom::write(Writer& writer) const
{
	AtomWithId::write(writer);
	// The settings sit between the id and the caps, and read must take them at the same place.
	// OutputDataAtom has no such field, so the two data atoms differ on the wire.
	writer.writeStructure(_settings);
	writeCapsAndBuffer(writer);
}

void InputDataAtom::read(Reader& reader)
{
	AtomWithId::read(reader);
	setSettings(reader.readStructure());
	readCapsAndBuffer(reader);
}

// OutputDataAtom

OutputDataAtom::OutputDataAtom(const std::string& streamName, GstCaps* caps, const GstSegment* segment,
	GstBuffer* buffer):
	AtomWithIdCapsSegmentAndBuffer(TYPE_OUTPUT_DATA, streamName, caps, segment, buffer)
{
}

std::string OutputDataAtom::toString() const
{
	return describe("OutputDataAtom");
}

void OutputDataAtom::write(Writer& writer) const
{
	AtomWithId::write(writer);
	writeCapsAndBuffer(writer);
}

void OutputDataAtom::read(Reader& reader)
{
	AtomWithId::read(reader);
	readCapsAndBuffer(reader);
}

// Acceptances

InputAcceptedAtom::InputAcceptedAtom(const std::string& streamName, Poco::Int64 id):
	AtomWithId(TYPE_INPUT_ACCEPTED, streamName, id)
{
}

std::string InputAcceptedAtom::toString() const
{
	return describe("InputAcceptedAtom");
}

OutputAcceptedAtom::OutputAcceptedAtom(const std::string& streamName, Poco::Int64 id):
	AtomWithId(TYPE_OUTPUT_ACCEPTED, streamName, id)
{
}

std::string OutputAcceptedAtom::toString() const
{
	return describe("OutputAcceptedAtom");
}

// ForceKeyFrameAtom

ForceKeyFrameAtom::ForceKeyFrameAtom(const std::string& streamName, Poco::UInt64 runningTime):
	Atom(TYPE_FORCE_KEY_FRAME, streamName),
	_runningTime(runningTime)
{
}

// Carries no atom id: the running time directly follows the stream name.
void ForceKeyFrameAtom::write(Writer& writer) const
{
	Atom::write(writer);
	writer.writeUInt64(_runningTime);
}

void ForceKeyFrameAtom::read(Reader& reader)
{
	Atom::read(reader);
	_runningTime = reader.readUInt64();
}

// EndOfStreamAtom, CloseStreamAtom

EndOfStreamAtom::EndOfStreamAtom(const std::string& streamName): Atom(TYPE_END_OF_STREAM, streamName)
{
}

std::string EndOfStreamAtom::toString() const
{
	return Poco::format("EndOfStreamAtom (stream: %s)", streamName());
}

CloseStreamAtom::CloseStreamAtom(const std::string& streamName): Atom(TYPE_CLOSE_STREAM, streamName)
{
}

std::string CloseStreamAtom::toString() const
{
	return Poco::format("CloseStreamAtom (stream: %s)", streamName());
}

} } } // namespace Vornex::Tindral::External
