// Grallis <log-file-path> <gstreamer-registry-path>
//
// The encoder program: reads atoms on standard input, encodes each stream's
// raw video with x264enc, writes coded frames on standard output, and ends
// when its input ends. Exit status 42 means a restart cannot help (usage,
// log file); every other end is 0.

#include "Vornex/Tindral/External/Logging.h"
#include "Vornex/Tindral/External/Manager.h"

#include "Vornex/Platform/Memory.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using Vornex::Tindral::External::Logging;
using Vornex::Tindral::External::Server;

namespace {

const int EXIT_NO_RESTART = 42;

std::string unescapePath(const std::string& text)
{
	if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
		return text.substr(1, text.size() - 2);
	return text;
}

void startServer()
{
	Server server(0, 1);
	server.run();
}

} // namespace

int main(int argc, char** argv)
{
	Vornex::Platform::Memory::returnThreadMemory(argv);
	// Little is allocated while it encodes: one arena, whose end a trim reaches.
	Vornex::Platform::Memory::limitArenas(1);
	Vornex::Platform::Memory::mapLargeBlocks();
	if (argc < 3)
	{
		std::cerr << "Grallis, the H.264 encoder program of Quillon" << std::endl;
		std::cerr << "License: GNU General Public License" << std::endl;
		std::cerr << "Usage: " << argv[0] << " <log-file-path> <gstreamer-registry-path>" << std::endl;
		return EXIT_NO_RESTART;
	}
	// A vanished reader of our output ends the program through its input,
	// in order, not by a signal (the shared-memory names go at exit).
	std::signal(SIGPIPE, SIG_IGN);
	try
	{
		const std::string logPath = unescapePath(argv[1]);
		const std::string registryFolder = unescapePath(argv[2]);

		Poco::Path registry(registryFolder);
		registry.makeDirectory();
		registry.setFileName("GStreamerCache64.bin");
		const std::string registryVariable = "GST_REGISTRY=" + registry.toString();
		::putenv(strdup(registryVariable.c_str()));

		try
		{
			Poco::Path logFile(logPath);
			if (logFile.depth() > 0 || logFile.isAbsolute())
				Poco::File(logFile.parent()).createDirectories();
			Logging::init(logPath, true);
		}
		catch (const Poco::Exception&)
		{
			std::cerr << "Can't open log file. Please run this program under administrator privileges";
			std::cerr.flush();
			return EXIT_NO_RESTART;
		}

		Poco::Logger& server = Server::logger();
		server.information("Initializing GStreamer");
		gst_init(&argc, &argv);
		server.information("Starting Server");
		startServer();
		Logging::getLogger("bootstrap").information("Server Stopped");
	}
	catch (const Poco::Exception& e)
	{
		Logging::getLogger("bootstrap").critical("Caught Exception: " + e.displayText());
	}
	catch (const std::exception& e)
	{
		Logging::getLogger("bootstrap").critical(std::string("Caught Exception: ") + e.what());
	}
	return 0;
}
