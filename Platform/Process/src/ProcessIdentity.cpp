#include "Vornex/Platform/ProcessIdentity.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Vornex {
namespace Platform {

namespace {

enum class Read
{
	FOUND,
	MISSING,
	UNREADABLE
};

Read readStat(pid_t pid, char& state, std::uint64_t& startTime)
	/// The state letter and start time from /proc/<pid>/stat.
{
	const std::string path = "/proc/" + std::to_string(pid) + "/stat";
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno == ENOENT || errno == ESRCH ? Read::MISSING : Read::UNREADABLE;
	char buffer[4096];
	ssize_t n;
	do
		n = ::read(fd, buffer, sizeof(buffer));
	while (n < 0 && errno == EINTR);
	const int error = errno;
	::close(fd);
	if (n <= 0)
		return n < 0 && error == ESRCH ? Read::MISSING : Read::UNREADABLE;
	const std::string text(buffer, static_cast<std::size_t>(n));
	// The command name may hold spaces and parentheses: fields follow the
	// last ')'. State is the first of them, the start time the twentieth.
	const std::string::size_type close = text.rfind(')');
	if (close == std::string::npos)
		return Read::UNREADABLE;
	std::istringstream fields(text.substr(close + 1));
	std::string field;
	for (int i = 0; i < 20; ++i)
	{
		if (!(fields >> field))
			return Read::UNREADABLE;
		if (i == 0)
			state = field[0];
	}
	try
	{
		startTime = std::stoull(field);
	}
	catch (const std::exception&)
	{
		return Read::UNREADABLE;
	}
	return Read::FOUND;
}

} // namespace

ProcessIdentity::ProcessIdentity(pid_t pid, std::uint64_t startTime): _pid(pid), _startTime(startTime)
{
}

ProcessIdentity ProcessIdentity::self()
{
	return of(::getpid());
}

ProcessIdentity ProcessIdentity::of(pid_t pid)
{
	char state = 0;
	std::uint64_t startTime = 0;
	if (readStat(pid, state, startTime) != Read::FOUND)
		startTime = 0;
	return ProcessIdentity(pid, startTime);
}

ProcessIdentity::State ProcessIdentity::state() const
{
	if (_pid <= 0)
		return ENDED;
	// Without a readable /proc every process would look gone.
	if (::access("/proc/self/stat", R_OK) != 0)
		return UNKNOWN;
	char state = 0;
	std::uint64_t startTime = 0;
	switch (readStat(_pid, state, startTime))
	{
	case Read::MISSING:
		return ENDED;
	case Read::UNREADABLE:
		return UNKNOWN;
	case Read::FOUND:
		break;
	}
	if (startTime != _startTime || state == 'Z' || state == 'X' || state == 'x')
		return ENDED;
	return RUNNING;
}

std::uint64_t ProcessIdentity::ticksSinceBoot()
{
	std::ifstream file("/proc/uptime");
	double seconds = 0;
	const long ticks = ::sysconf(_SC_CLK_TCK);
	if (!(file >> seconds) || seconds < 0 || ticks <= 0)
		return 0;
	return static_cast<std::uint64_t>(seconds * static_cast<double>(ticks));
}

} } // namespace Vornex::Platform
