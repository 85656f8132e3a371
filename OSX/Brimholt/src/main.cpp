// The program Quillon: the restart guard and the relauncher, then the
// desktop application (status item and windows) when a display is there,
// else the server alone in the foreground.

#include "Application.h"
#include "Headless.h"
#include "QuillonVersion.h"
#include "UI/Desktop.h"

#include "Vornex/Platform/Memory.h"
#include "Vornex/Platform/SystemLog.h"
#include "Vornex/Tindral/Core/ConsoleLogPostProcessor.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <pthread.h>
#include <unistd.h>

namespace {

int argcStored = 0;
char** argvStored = nullptr;

bool hasArgument(int argc, char** argv, const char* wanted)
{
	for (int i = 1; i < argc; ++i)
	{
		if (std::strcmp(argv[i], wanted) == 0)
			return true;
	}
	return false;
}

const char* lastComponent(const char* path)
{
	const char* slash = std::strrchr(path, '/');
	return slash ? slash + 1 : path;
}

} // namespace

int main(int argc, char** argv)
{
	argcStored = argc;
	argvStored = argv;
	Vornex::Platform::Memory::returnThreadMemory(argv);
	Vornex::Platform::Memory::limitArenas();
	Vornex::Platform::Memory::mapLargeBlocks();

	// SIGINT and SIGTERM end the program in order; blocked before any thread
	// starts, so that only the loop that waits for them takes them.
	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGINT);
	sigaddset(&stopSignals, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
	std::signal(SIGPIPE, SIG_IGN);

	Quillon::saveStandardStreams();
	if (!::isatty(0) && !::isatty(1) && !::isatty(2))
		Quillon::setupASL(lastComponent(argc > 0 ? argv[0] : QUILLON_NAME));
	Vornex::Tindral::Core::ConsoleLogPostProcessor::init();
	std::set_terminate(Quillon::terminate);

	// setenv is unsafe once other threads run: environment first.
	Vornex::Tindral::Transcoding::Bootstrap::prepareEnvironment();
	// Avahi's DNS-SD library otherwise nags on standard error at each start.
	::setenv("AVAHI_COMPAT_NOWARN", "1", 0);

	bool headless = hasArgument(argc, argv, "--headless");
	if (headless)
	{
		// Restarts by the relauncher stay headless too.
		::unsetenv("DISPLAY");
		::unsetenv("WAYLAND_DISPLAY");
	}
	else if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
		headless = true;
	if (!headless && !Quillon::UI::Desktop::initialize(argcStored, argvStored))
		headless = true;

	const double now = Quillon::currentTime();
	const int count = Quillon::restartCount(Quillon::parseRestartArguments(argc, argv), now);
	if (count >= Quillon::MAX_RESTARTS)
	{
		const std::string message = Quillon::tooManyRestartsMessage();
		const std::string information = Quillon::tooManyRestartsInformation();
		if (headless)
			Quillon::reportHeadless(message.c_str(), information.c_str());
		else
			Quillon::UI::Desktop::alert(message, information);
		Vornex::Tindral::Core::ConsoleLogPostProcessor::flush();
		Vornex::Platform::SystemLog::flush();
		return 1;
	}
	Quillon::startLauncher(count, now);

	int result;
	if (headless)
		result = Quillon::runHeadless(argcStored, argvStored);
	else
		result = Quillon::UI::Desktop::run(argcStored, argvStored);
	Vornex::Tindral::Core::ConsoleLogPostProcessor::flush();
	Vornex::Platform::SystemLog::flush();
	return result;
}
