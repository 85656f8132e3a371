#include "Vornex/Platform/SystemLog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

namespace Vornex {
namespace Platform {

namespace {

std::string identityText;

struct Route
{
	int readEnd = -1;
	int previous = -1;
	std::atomic<bool> busy{false};
};

Route routes[2];

void writeAll(int fd, const char* data, size_t size)
{
	while (size > 0)
	{
		const ssize_t n = ::write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		data += n;
		size -= static_cast<size_t>(n);
	}
}

void pump()
{
	pollfd entries[2];
	std::string pending[2];
	int open = 2;
	for (int i = 0; i < 2; ++i)
		entries[i] = {routes[i].readEnd, POLLIN, 0};
	char buffer[4096];
	while (open > 0)
	{
		if (::poll(entries, 2, -1) < 0)
		{
			if (errno == EINTR)
				continue;
			return;
		}
		for (int i = 0; i < 2; ++i)
		{
			if (entries[i].fd < 0 || !(entries[i].revents & (POLLIN | POLLHUP | POLLERR)))
				continue;
			routes[i].busy = true;
			const ssize_t n = ::read(entries[i].fd, buffer, sizeof(buffer));
			if (n <= 0 && !(n < 0 && errno == EINTR))
			{
				entries[i].fd = -1;
				--open;
			}
			if (n > 0)
			{
				writeAll(routes[i].previous, buffer, static_cast<size_t>(n));
				pending[i].append(buffer, static_cast<size_t>(n));
				std::string::size_type end;
				while ((end = pending[i].find('\n')) != std::string::npos)
				{
					if (end > 0)
						::syslog(LOG_WARNING, "%.*s", static_cast<int>(end), pending[i].data());
					pending[i].erase(0, end + 1);
				}
			}
			routes[i].busy = false;
		}
	}
}

} // namespace

void SystemLog::open(const char* identity)
{
	if (identityText.empty())
	{
		identityText = identity ? identity : "Quillon";
		::openlog(identityText.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
	}
}

void SystemLog::write(const char* format, ...)
{
	char line[1024];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);
	if (identityText.empty())
		open("Quillon");
	::syslog(LOG_NOTICE, "%s", line);
	std::fprintf(stderr, "%s\n", line);
	std::fflush(stderr);
}

bool SystemLog::routeStandardStreams(const char* identity)
{
	static bool routed = false;
	if (routed)
		return false;
	open(identity);
	int pipes[2][2];
	for (int i = 0; i < 2; ++i)
	{
		if (::pipe2(pipes[i], O_CLOEXEC) != 0)
			return false;
	}
	std::fflush(stdout);
	std::fflush(stderr);
	for (int i = 0; i < 2; ++i)
	{
		const int fd = i + 1;
		routes[i].previous = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
		routes[i].readEnd = pipes[i][0];
		::dup2(pipes[i][1], fd);
		::close(pipes[i][1]);
	}
	routed = true;
	std::thread(pump).detach();
	return true;
}

void SystemLog::flush()
{
	std::fflush(stdout);
	std::fflush(stderr);
	for (int round = 0; round < 100; ++round)
	{
		bool empty = true;
		for (Route& route: routes)
		{
			int waiting = 0;
			if (route.readEnd >= 0 && (::ioctl(route.readEnd, FIONREAD, &waiting) != 0 || waiting > 0 || route.busy))
				empty = false;
		}
		if (empty)
			return;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

} } // namespace Vornex::Platform
