#include "Vornex/Platform/SharedMemory.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vornex {
namespace Platform {

namespace {

const char* const FOLDER = "/dev/shm";

std::string systemName(const std::string& name)
{
	return "/" + name;
}

[[noreturn]] void fail(const std::string& what, const std::string& name, int error)
{
	throw std::system_error(error, std::generic_category(), what + " " + name);
}

} // namespace

SharedMemory::SharedMemory(const std::string& name, char* address, std::size_t size):
	_name(name),
	_address(address),
	_size(size)
{
}

SharedMemory::~SharedMemory()
{
	::munmap(_address, _size);
}

std::unique_ptr<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size)
{
	if (size == 0)
		fail("empty shared memory", name, EINVAL);
	const int fd = ::shm_open(systemName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (fd < 0)
		fail("cannot create shared memory", name, errno);
	if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
	{
		const int error = errno;
		::close(fd);
		::shm_unlink(systemName(name).c_str());
		fail("cannot size shared memory", name, error);
	}
	void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	const int error = errno;
	::close(fd);
	if (address == MAP_FAILED)
	{
		::shm_unlink(systemName(name).c_str());
		fail("cannot map shared memory", name, error);
	}
	return std::unique_ptr<SharedMemory>(new SharedMemory(name, static_cast<char*>(address), size));
}

std::unique_ptr<SharedMemory> SharedMemory::openReadOnly(const std::string& name)
{
	const int fd = ::shm_open(systemName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
	if (fd < 0)
		fail("cannot open shared memory", name, errno);
	struct stat status;
	if (::fstat(fd, &status) != 0 || status.st_size <= 0)
	{
		const int error = errno ? errno : EINVAL;
		::close(fd);
		fail("cannot size shared memory", name, error);
	}
	const std::size_t size = static_cast<std::size_t>(status.st_size);
	void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
	const int error = errno;
	::close(fd);
	if (address == MAP_FAILED)
		fail("cannot map shared memory", name, error);
	return std::unique_ptr<SharedMemory>(new SharedMemory(name, static_cast<char*>(address), size));
}

bool SharedMemory::unlink(const std::string& name)
{
	return ::shm_unlink(systemName(name).c_str()) == 0;
}

std::vector<std::string> SharedMemory::ownedNames()
{
	std::vector<std::string> names;
	DIR* folder = ::opendir(FOLDER);
	if (!folder)
		return names;
	const uid_t user = ::geteuid();
	while (const dirent* entry = ::readdir(folder))
	{
		struct stat status;
		if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
			&& status.st_uid == user)
			names.push_back(entry->d_name);
	}
	::closedir(folder);
	return names;
}

std::set<std::string> SharedMemory::mappedNames()
{
	std::set<std::string> names;
	DIR* processes = ::opendir("/proc");
	if (!processes)
		return names;
	const std::string prefix = std::string(FOLDER) + "/";
	while (const dirent* entry = ::readdir(processes))
	{
		if (std::atoi(entry->d_name) <= 0)
			continue;
		std::ifstream maps(std::string("/proc/") + entry->d_name + "/maps");
		for (std::string line; std::getline(maps, line);)
		{
			// "address perms offset device inode   /dev/shm/<name>[ (deleted)]"
			const std::string::size_type at = line.find(prefix);
			if (at == std::string::npos)
				continue;
			const std::string::size_type start = at + prefix.size();
			names.insert(line.substr(start, line.find(' ', start) - start));
		}
	}
	::closedir(processes);
	return names;
}

} } // namespace Vornex::Platform
