#ifndef QuillonTest_SettingsTestSupport_INCLUDED
#define QuillonTest_SettingsTestSupport_INCLUDED

// Helpers shared by the tests of the settings, the server identity and the
// certificate files.

#include "QuillonTest/Command.h"
#include "QuillonTest/PathScope.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/Mutex.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace SettingsTest {

struct LogLine
{
	std::string category;
	int priority;
	std::string text;
};

class LogCapture: public Vornex::Tindral::Logging::Sink
	/// Keeps the messages of the categories a test asks for. Sinks cannot be
	/// removed, so one capture serves the whole test process.
{
public:
	static LogCapture& instance()
	{
		static LogCapture* capture = []
		{
			LogCapture* sink = new LogCapture;
			Vornex::Tindral::Logging::CategoryManager::instance().registerSink(sink);
			return sink;
		}();
		return *capture;
	}

	void logMessage(const Vornex::Tindral::Logging::Category& category, const Vornex::Tindral::Logging::Message& message) override
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		_lines.push_back(LogLine{category.name(), static_cast<int>(message.priority()), message.text()});
	}

	std::vector<LogLine> take(const std::string& category)
		/// The lines of the category logged since the last take, in order.
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		std::vector<LogLine> result;
		std::vector<LogLine> rest;
		for (const LogLine& line : _lines)
			(line.category == category ? result : rest).push_back(line);
		_lines.swap(rest);
		return result;
	}

	std::vector<std::string> texts(const std::string& category)
	{
		std::vector<std::string> result;
		for (const LogLine& line : take(category))
			result.push_back(line.text);
		return result;
	}

	void clear()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		_lines.clear();
	}

private:
	Poco::FastMutex _mutex;
	std::vector<LogLine> _lines;
};

class AppSupportFolder
	/// A temporary application-support folder for one test.
{
public:
	AppSupportFolder():
		_dir("appsupport"),
		_path(Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT, _dir.path())
	{
	}

	std::string path() const { return _dir.path() + "/"; }
	std::string file(const std::string& relative) const { return path() + relative; }

private:
	QuillonTest::TempDir _dir;
	QuillonTest::PathScope _path;
};

inline bool fileExists(const std::string& path)
{
	struct stat st;
	return ::stat(path.c_str(), &st) == 0;
}

inline unsigned fileMode(const std::string& path)
{
	struct stat st;
	if (::stat(path.c_str(), &st) != 0)
		return 0;
	return st.st_mode & 07777;
}

inline std::string runProgram(const std::string& program, const std::vector<std::string>& arguments,
	const std::string& input = std::string(), int* exitCode = nullptr)
	/// Runs a program with an argument vector, feeds it input and returns
	/// its standard output.
{
	QuillonTest::CommandResult result = QuillonTest::runCommand(program, arguments, input);
	if (exitCode)
		*exitCode = result.exitCode;
	return result.out;
}

} // namespace SettingsTest

#endif // QuillonTest_SettingsTestSupport_INCLUDED
