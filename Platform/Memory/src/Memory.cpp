#include "Vornex/Platform/Memory.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Vornex {
namespace Platform {

namespace {

// The first is also the mark of a process that has started itself again.
const char* const TUNABLES[][2] = {
	{"glibc.pthread.stack_cache_size", "0"},
	{"glibc.malloc.tcache_count", "2"},
};

} // namespace

std::string Memory::threadMemoryTunables(const char* tunables)
{
	if (tunables && std::strstr(tunables, TUNABLES[0][0]))
		return std::string();
	std::string value = tunables ? std::string(tunables) : std::string();
	for (const auto& tunable : TUNABLES)
	{
		if (tunables && std::strstr(tunables, tunable[0]))
			continue;
		if (!value.empty())
			value += ':';
		value += std::string(tunable[0]) + "=" + tunable[1];
	}
	return value;
}

void Memory::returnThreadMemory(char** argv)
{
	::setenv("G_SLICE", "always-malloc", 0);
#if defined(__GLIBC__)
	const std::string tunables = threadMemoryTunables(std::getenv("GLIBC_TUNABLES"));
	if (!argv || !argv[0] || tunables.empty())
		return;
	char executable[4096];
	const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
	if (length <= 0)
		return;
	executable[length] = '\0';
	::setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
	// The real path keeps the process's name; on failure it runs on as it is.
	::execv(executable, argv);
#else
	(void) argv;
#endif
}

} } // namespace Vornex::Platform
