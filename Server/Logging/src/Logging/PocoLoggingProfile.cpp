/*
 * Writes log messages to one Poco channel, a console or a rotating file, picked by the profile's
 * name. processThrottledMessage() receives what the base class lets through. Simple profiles write
 * the bare text; others get a prefix on the left and the text, line by line, in a column on the
 * right. A banner precedes a record whose date differs from the last one.
 */
#include "Vornex/Tindral/Logging/PocoLoggingProfile.h"

#include "Vornex/Tindral/Core/ApplicationInfo.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/ConsoleChannel2.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Platform/RotatingFileChannel.h"

#include <Poco/Message.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

using Vornex::Foundation::String;
using Vornex::Platform::SpinLockGuard;

namespace Vornex {
namespace Tindral {
namespace Logging {

namespace {

bool isConsoleName(const String& name)
{
	// The dot matters: "console.net" counts, while "console2" gets a file.
	return name == "console" || name.compare(0, 8, "console.") == 0;
}

String localSortableTime(const Poco::Timestamp& timestamp)
	// "YYYY-MM-DD HH:MM:SS" in local time, or 19 blanks when the time cannot
	// be converted.
{
	std::time_t seconds = static_cast<std::time_t>(timestamp.epochTime());
	struct tm local;
	char buffer[64];
	// A result other than 19 characters, such as one with a five-digit year, counts as failure,
	// because the caller cuts date and time at fixed positions.
	if (!localtime_r(&seconds, &local) || std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local) != 19)
		return String(19, ' ');
	return String(buffer);
}

void send(Poco::Channel& channel, const std::string& text)
{
	Poco::Message message;
	message.setText(text);
	channel.log(message);
}

} // namespace

PocoLoggingProfile::PocoLoggingProfile(const String& name):
	ThrottledLoggingProfile(name)
{
	if (isConsoleName(name))
	{
		_channel = new ConsoleChannel2;
	}
	else
	{
		String path = PathManager::instance()->getPath(PathManager::PATH_LOGS,
			Core::ApplicationInfo::logFilePrefix() + name + ".log", true);
		_channel = new Vornex::Platform::RotatingFileChannel(path, 3);
	}
}

PocoLoggingProfile::~PocoLoggingProfile()
{
	// An exception leaving a destructor would end the process, so a failing close is swallowed.
	try
	{
		_channel->close();
	}
	catch (...)
	{
	}
}

Poco::Channel* PocoLoggingProfile::channel()
{
	return _channel.get();
}

void PocoLoggingProfile::processThrottledMessage(const Category& category, const Message& message)
{
	try
	{
		const String& text = message.text();
		if (text.empty())
			return;
		if (isSimple())
		{
			send(*_channel, text);
			return;
		}

		String stamp = localSortableTime(message.timestamp());
		// A blank stamp has no '-', so it writes no banner, and its eight blanks keep the prefix
		// aligned.
		String date = stamp.substr(0, 10);
		String time = stamp.substr(11);
		if (date.find('-') != String::npos)
			checkNewDate(date);

		std::ostringstream prefix;
		writePrefix(prefix, category, message, time);
		std::istringstream prefixLines(prefix.str());
		// A 40-character prefix gives 67, one of 80 gives 81; merge() then rounds up to 68 and 82.
		int column = std::max(67, maxLineLength(prefixLines) + 1);

		std::istringstream left(prefix.str());
		std::istringstream right(text);
		std::ostringstream record;
		merge(record, left, right, column);
		send(*_channel, record.str());
	}
	catch (...)
	{
		std::fputs("Unexpected exception caught while logging message.\n", stderr);
	}
}

void PocoLoggingProfile::checkNewDate(const String& date)
{
	// Sending under the lock makes other threads with the new date wait until the banner is out.
	// If sending throws, _lastDate is unchanged and the next message tries again.
	SpinLockGuard guard(_dateLock);
	if (date != _lastDate)
	{
		send(*_channel, "\n>>>>> " + date + " <<<<<\n");
		_lastDate = date;
	}
}

void PocoLoggingProfile::writePrefix(std::ostream& out, const Category& category, const Message& message, const String& time)
{
	out << time << ' ' << priorityAsText(message.priority()) << ' '
		<< String::numberHex(static_cast<unsigned int>(message.tag().value()), 2) << ' '
		<< category.name() << ' ' << message.file() << ':' << message.line();
}

String PocoLoggingProfile::priorityAsText(Message::Priority priority)
{
	// The texts are five characters wide, blanks included, so what follows lines up.
	switch (priority)
	{
	case Message::PRIO_ERROR:
		return "ERROR";
	case Message::PRIO_WARNING:
		return "WARN ";
	case Message::PRIO_FIXME:
		return "FIXME";
	case Message::PRIO_INFO:
		return "INFO ";
	case Message::PRIO_DEBUG:
		return "DEBUG";
	case Message::PRIO_LOG:
		return "LOG  ";
	case Message::PRIO_TRACE:
		return "TRACE";
	default:
		return "     ";
	}
}

int PocoLoggingProfile::maxLineLength(std::istream& in)
{
	std::string line;
	std::string::size_type longest = 0;
	while (std::getline(in, line))
		longest = std::max(longest, line.size());
	return static_cast<int>(longest);
}

void PocoLoggingProfile::merge(std::ostream& out, std::istream& left, std::istream& right, int column)
{
	auto readLine = [](std::istream& in, std::string& line)
	{
		// getline() leaves the string alone on a stream already at its end; without the clear the
		// shorter side would repeat its last line.
		line.clear();
		if (in.good())
			std::getline(in, line);
	};

	std::string leftLine;
	std::string rightLine;
	bool first = true;
	while (left.good() || right.good())
	{
		readLine(left, leftLine);
		readLine(right, rightLine);

		leftLine += ' ';
		// With an even start the two-character "- " pairs fall into the same columns from record
		// to record. A 40-character prefix becomes 42, and 13 pairs reach 68.
		if (leftLine.size() % 2 == 1)
			leftLine += ' ';
		out << leftLine;

		int position = static_cast<int>(leftLine.size());
		if (first)
		{
			for (; position < column; position += 2)
				out << "- ";
			column = position;
			first = false;
		}
		else
		{
			for (; position < column; ++position)
				out << ' ';
		}

		out << rightLine;
		if (left.good() || right.good())
			out << '\n';
	}
}

} } } // namespace Vornex::Tindral::Logging
