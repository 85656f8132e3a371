#ifndef QuillonTest_LogCapture_INCLUDED
#define QuillonTest_LogCapture_INCLUDED

// A sink that keeps every message logged in the test process, with its
// category, priority, tag and text. Sinks cannot be removed, so one capture
// serves the whole process; take() hands over what came since the last take.

#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"

#include <mutex>
#include <string>
#include <vector>

namespace QuillonTest {

struct LoggedLine
{
	std::string category;
	int priority;
	std::string tagText;
	int tagValue;
	std::string text;
};

class LogCapture: public Vornex::Tindral::Logging::Sink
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

	void logMessage(const Vornex::Tindral::Logging::Category& category,
		const Vornex::Tindral::Logging::Message& message) override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_lines.push_back(LoggedLine{category.name(), static_cast<int>(message.priority()), message.tag().text(),
			message.tag().value(), message.text()});
	}

	std::vector<LoggedLine> take(const std::string& categoryPrefix = std::string())
		/// The lines whose category starts with the prefix; the others are
		/// dropped too.
	{
		std::lock_guard<std::mutex> lock(_mutex);
		std::vector<LoggedLine> result;
		for (LoggedLine& line : _lines)
		{
			if (line.category.compare(0, categoryPrefix.size(), categoryPrefix) == 0)
				result.push_back(line);
		}
		_lines.clear();
		return result;
	}

private:
	std::mutex _mutex;
	std::vector<LoggedLine> _lines;
};

} // namespace QuillonTest

#endif
