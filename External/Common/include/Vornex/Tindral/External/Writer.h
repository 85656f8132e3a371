#ifndef Vornex_Tindral_External_Writer_INCLUDED
#define Vornex_Tindral_External_Writer_INCLUDED

#include <Poco/Types.h>

#include <gst/gst.h>

#include <cstddef>
#include <string>

namespace Vornex {
namespace Tindral {
namespace External {

class SharedMemoryHandle;

class Writer
	/// Writes the primitives of atoms in the host's byte order.
{
public:
	virtual ~Writer();
	virtual bool isCalculatingWriter() const = 0;
	virtual void writeData(const void* source, std::size_t count) = 0;
	virtual void writeUInt8(Poco::UInt8 value);
	virtual void writeUInt32(Poco::UInt32 value);
	virtual void writeUInt64(Poco::UInt64 value);
	virtual void writeNumber(Poco::UInt64 value);

	void writeString(const std::string& text);
	void writeStructure(const GstStructure* structure);
	void writeCaps(const GstCaps* caps);
	void writeSegment(const GstSegment& segment);
	void writeBufferMetadata(const GstBuffer* buffer);
	void writeSharedMemoryHandle(const SharedMemoryHandle& handle);
};

class BufferWriter: public Writer
	/// Copies into a frame buffer of known size; throws past its end.
{
public:
	BufferWriter(void* data, std::size_t size);
	bool isCalculatingWriter() const override { return false; }
	void writeData(const void* source, std::size_t count) override;
	std::size_t written() const { return _position; }

private:
	char* _data;
	std::size_t _size;
	std::size_t _position;
};

class CalculatingWriter: public Writer
	/// Counts the bytes an atom takes, copying nothing.
{
public:
	CalculatingWriter(): _count(0) {}
	bool isCalculatingWriter() const override { return true; }
	void writeData(const void* source, std::size_t count) override { _count += count; }
	std::size_t count() const { return _count; }

private:
	std::size_t _count;
};

} } } // namespace Vornex::Tindral::External

#endif
