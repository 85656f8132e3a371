#ifndef Vornex_Tindral_External_Reader_INCLUDED
#define Vornex_Tindral_External_Reader_INCLUDED

#include "Vornex/Tindral/External/SharedMemoryHandle.h"

#include <Poco/Exception.h>
#include <Poco/Types.h>

#include <gst/gst.h>

#include <cstddef>
#include <string>

namespace Vornex {
namespace Tindral {
namespace External {

POCO_DECLARE_EXCEPTION(, MalformedAtomException, Poco::DataException)
	/// A frame body that ends early, or a field that does not hold.

class Reader
	/// Reads the primitives of atoms. Every read stays inside the body:
	/// reading past its end throws MalformedAtomException.
{
public:
	virtual ~Reader();
	virtual void readData(void* destination, std::size_t count) = 0;
	virtual std::size_t remaining() const = 0;

	Poco::UInt8 readUInt8();
	Poco::UInt32 readUInt32();
	Poco::UInt64 readUInt64();
	Poco::UInt64 readNumber() { return readUInt64(); }
	std::string readString();
	GstStructure* readStructure();
		/// Null for the empty text; throws when the text does not parse.
	GstCaps* readCaps();
		/// Null for the empty text; throws when the text is not fixed caps.
	void readSegment(GstSegment& segment);
	void readBufferMetaData(GstBuffer* buffer);
	SharedMemoryHandle readSharedMemoryHandle();
		/// Throws unless the name is 28 hexadecimal digits.
};

class BufferReader: public Reader
	/// Reads one frame body held in memory.
{
public:
	BufferReader(const void* data, std::size_t size);
	void readData(void* destination, std::size_t count) override;
	std::size_t remaining() const override { return _size - _position; }

private:
	const char* _data;
	std::size_t _size;
	std::size_t _position;
};

} } } // namespace Vornex::Tindral::External

#endif
