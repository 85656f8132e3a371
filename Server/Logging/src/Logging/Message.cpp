#include "Vornex/Tindral/Logging/Message.h"

#include <glib.h>

#include <cstring>
#include <utility>

using Vornex::Foundation::String;
using Vornex::Platform::SpinLockGuard;

namespace Vornex {
namespace Tindral {
namespace Logging {

String fileName(const String& path)
{
	String::size_type pos = path.rfind('/');
	if (pos == String::npos)
		pos = path.rfind('\\');
	if (pos == String::npos)
		return path;
	return path.substr(pos + 1);
}

Message::Message():
	_priority(PRIO_NONE),
	_line(0),
	_object(nullptr),
	_needsFormatting(false)
{
}

Message::Message(const Message& other):
	_needsFormatting(false)
{
	assignFields(other);
}

Message::Message(Message&& other) noexcept:
	_timestamp(other._timestamp),
	_priority(other._priority),
	_file(std::move(other._file)),
	_line(other._line),
	_function(std::move(other._function)),
	_prettyFunction(std::move(other._prettyFunction)),
	_object(other._object),
	_tag(std::move(other._tag)),
	_needsFormatting(false)
{
	SpinLockGuard guard(other._lock);
	_text = std::move(other._text);
	if (other._needsFormatting)
	{
		va_copy(_args, other._args);
		va_end(other._args);
		other._needsFormatting = false;
		_needsFormatting = true;
	}
}

Message::~Message()
{
	if (_needsFormatting)
		va_end(_args);
}

Message& Message::operator=(const Message& other)
{
	if (this == &other)
		return *this;
	{
		// A format still waiting here is replaced by other's finished text.
		SpinLockGuard guard(_lock);
		if (_needsFormatting)
		{
			va_end(_args);
			_needsFormatting = false;
		}
	}
	assignFields(other);
	return *this;
}

void Message::assignFields(const Message& other)
{
	const String& text = other.text();
	_timestamp = other._timestamp;
	_priority = other._priority;
	_file = other._file;
	_line = other._line;
	_function = other._function;
	_prettyFunction = other._prettyFunction;
	_object = other._object;
	_tag = other._tag;
	_text = text;
}

Message Message::withString(Priority priority, const String& file, std::int32_t line,
	const String& function, const String& prettyFunction, const void* object, const Tag& tag, const String& text)
{
	Message message;
	message._priority = priority;
	message._file = fileName(file);
	message._line = line;
	message._function = function;
	message._prettyFunction = prettyFunction;
	message._object = object;
	message._tag = tag;
	message._text = escapeControls(text);
	return message;
}

String Message::escapeControls(const String& text)
{
	// Line feeds stay: the layouts indent continuation lines, so no text
	// can start a line of its own. A CR or another control character from
	// a client's text is written out instead.
	bool clean = true;
	for (std::string::size_type i = 0; clean && i < text.size(); ++i)
	{
		const unsigned char c = static_cast<unsigned char>(text[i]);
		clean = !(c < 0x20 && c != '\t' && c != '\n') && c != 0x7f;
	}
	if (clean)
		return text;
	String result;
	result.reserve(text.size() + 16);
	static const char HEX[] = "0123456789ABCDEF";
	for (std::string::size_type i = 0; i < text.size(); ++i)
	{
		const unsigned char c = static_cast<unsigned char>(text[i]);
		if (c == '\r')
			result += "\\r";
		else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
		{
			result += "\\x";
			result += HEX[c >> 4];
			result += HEX[c & 0xF];
		}
		else
			result += static_cast<char>(c);
	}
	return result;
}

Message Message::withVaList(Priority priority, const String& file, std::int32_t line,
	const String& function, const String& prettyFunction, const void* object, const Tag& tag,
	const char* format, va_list args)
{
	Message message = withString(priority, file, line, function, prettyFunction, object, tag, String());
	if (format && !std::strchr(format, '%'))
	{
		// Nothing to fill in: the format is the text.
		message._text = escapeControls(format);
	}
	else if (format)
	{
		message._text = format;
		va_copy(message._args, args);
		message._needsFormatting = true;
	}
	return message;
}

Message Message::withFormat(Priority priority, const String& file, std::int32_t line,
	const String& function, const String& prettyFunction, const void* object, const Tag& tag,
	const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Message message = withVaList(priority, file, line, function, prettyFunction, object, tag, format, args);
	message.text();
	va_end(args);
	return message;
}

const String& Message::text() const
{
	SpinLockGuard guard(_lock);
	if (_needsFormatting)
	{
		gchar* formatted = g_strdup_vprintf(_text.c_str(), _args);
		va_end(_args);
		_needsFormatting = false;
		_text = escapeControls(formatted ? formatted : "");
		g_free(formatted);
	}
	return _text;
}

bool Message::isFormatted() const
{
	SpinLockGuard guard(_lock);
	return !_needsFormatting;
}

bool Message::operator==(const Message& other) const
{
	if (this == &other)
		return true;
	return _priority == other._priority
		&& _file == other._file
		&& _line == other._line
		&& _prettyFunction == other._prettyFunction
		&& text() == other.text()
		&& _object == other._object
		&& _tag.text() == other._tag.text()
		&& _tag.value() == other._tag.value();
}

} } } // namespace Vornex::Tindral::Logging
