#include "Vornex/Platform/Memory.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Vornex {
namespace Platform {

namespace {

const char* const STACK_CACHE_TUNABLE = "glibc.pthread.stack_cache_size";

} // namespace

void Memory::returnThreadMemory(char** argv)
{
	::setenv("G_SLICE", "always-malloc", 0);
#if defined(__GLIBC__)
	const char* tunables = std::getenv("GLIBC_TUNABLES");
	if (!argv || !argv[0] || (tunables && std::strstr(tunables, STACK_CACHE_TUNABLE)))
		return;
	char executable[4096];
	const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
	if (length <= 0)
		return;
	executable[length] = '\0';
	std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
	value += STACK_CACHE_TUNABLE;
	value += "=0";
	::setenv("GLIBC_TUNABLES", value.c_str(), 1);
	// The real path keeps the process's name; on failure it runs on as it is.
	::execv(executable, argv);
#else
	(void) argv;
#endif
}

} } // namespace Vornex::Platform
