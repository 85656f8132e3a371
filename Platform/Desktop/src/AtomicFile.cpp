#include "Vornex/Platform/AtomicFile.h"

#include <glib.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vornex {
namespace Platform {

bool AtomicFile::write(const std::string& path, const std::string& content)
{
	gchar* folder = g_path_get_dirname(path.c_str());
	const bool folderOk = g_mkdir_with_parents(folder, 0700) == 0;
	g_free(folder);
	if (!folderOk)
		return false;
	std::string temporary = path + ".XXXXXX";
	const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0)
		return false;
	bool ok = ::fchmod(fd, 0600) == 0;
	const char* data = content.data();
	size_t left = content.size();
	while (ok && left > 0)
	{
		const ssize_t n = ::write(fd, data, left);
		if (n < 0 && errno == EINTR)
			continue;
		ok = n > 0;
		if (ok)
		{
			data += n;
			left -= static_cast<size_t>(n);
		}
	}
	ok = ::fsync(fd) == 0 && ok;
	ok = ::close(fd) == 0 && ok;
	if (ok)
		ok = ::rename(temporary.c_str(), path.c_str()) == 0;
	if (!ok)
		::unlink(temporary.c_str());
	return ok;
}

} } // namespace Vornex::Platform
