#ifndef Vornex_Tindral_External_SharedMemoryHandle_INCLUDED
#define Vornex_Tindral_External_SharedMemoryHandle_INCLUDED

#include <Poco/Types.h>

#include <string>

namespace Vornex {
namespace Tindral {
namespace External {

class SharedMemoryHandle
	/// Names one buffer in a shared-memory segment: its offset, the
	/// segment's name and the segment's size. The default handle is empty.
	/// Handles are equal when offset and name are.
{
public:
	SharedMemoryHandle(): _offset(0), _segmentSize(0) {}
	SharedMemoryHandle(Poco::UInt32 offset, const std::string& name, Poco::UInt32 segmentSize):
		_offset(offset), _name(name), _segmentSize(segmentSize) {}

	Poco::UInt32 offset() const { return _offset; }
	const std::string& name() const { return _name; }
	Poco::UInt32 segmentSize() const { return _segmentSize; }
	bool isEmpty() const { return _name.empty() && _offset == 0; }

	bool operator==(const SharedMemoryHandle& other) const
	{
		return _offset == other._offset && _name == other._name;
	}
	bool operator!=(const SharedMemoryHandle& other) const { return !(*this == other); }

private:
	Poco::UInt32 _offset;
	std::string _name;
	Poco::UInt32 _segmentSize;
};

} } } // namespace Vornex::Tindral::External

#endif
