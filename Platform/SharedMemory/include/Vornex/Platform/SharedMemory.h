#ifndef Vornex_Platform_SharedMemory_INCLUDED
#define Vornex_Platform_SharedMemory_INCLUDED

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vornex {
namespace Platform {

class SharedMemory
	/// One named POSIX shared-memory segment (shm_open, mmap), mapped for
	/// the life of the object. The owner creates it read-write; the peer
	/// opens it read-only at the object's real size, so no read past the
	/// end of the object can fault.
	///
	///     auto own = SharedMemory::create("0123...", 8 << 20);
	///     auto peer = SharedMemory::openReadOnly("0123...");
	///     SharedMemory::unlink("0123...");
{
public:
	static std::unique_ptr<SharedMemory> create(const std::string& name, std::size_t size);
		/// A new segment of that size; throws std::system_error when the name
		/// is taken or the system refuses it.

	static std::unique_ptr<SharedMemory> openReadOnly(const std::string& name);
		/// An existing segment, mapped read-only at its real size; throws
		/// std::system_error when it cannot be opened or mapped.

	static bool unlink(const std::string& name);
		/// Removes the name from the system; mappings stay usable.

	static std::vector<std::string> ownedNames();
		/// The names of the segments in the system that belong to this user.

	static std::set<std::string> mappedNames();
		/// The names of the segments that processes map, as far as their
		/// mappings can be read (this user's processes).

	~SharedMemory();
	SharedMemory(const SharedMemory&) = delete;
	SharedMemory& operator=(const SharedMemory&) = delete;

	char* begin() const { return _address; }
	std::size_t size() const { return _size; }
	const std::string& name() const { return _name; }

private:
	SharedMemory(const std::string& name, char* address, std::size_t size);

	std::string _name;
	char* _address;
	std::size_t _size;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_SharedMemory_INCLUDED
