#include "Vornex/Platform/SingleInstance.h"

#include <glib.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Vornex {
namespace Platform {

bool SingleInstance::acquire(const std::string& folder)
{
	static int held = -1;
	if (held >= 0)
		return true;
	if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
		return true;
	const std::string path = folder + "/Quillon.lock";
	const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0)
		return true;
	int rc;
	while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
	{
	}
	if (rc != 0)
	{
		const bool taken = errno == EWOULDBLOCK;
		::close(fd);
		return !taken;
	}
	held = fd;
	return true;
}

} } // namespace Vornex::Platform
