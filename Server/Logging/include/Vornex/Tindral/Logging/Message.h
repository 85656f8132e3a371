#ifndef Vornex_Tindral_Logging_Message_INCLUDED
#define Vornex_Tindral_Logging_Message_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/Tag.h"

#include <Poco/Timestamp.h>

#include <cstdarg>
#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Logging {

Vornex::Foundation::String fileName(const Vornex::Foundation::String& path);
	/// The part of a path after its last "/"; without one, after its last
	/// backslash; without either, the whole path.

class Message
	/// One log record: when, how severe, where from (file, line, function,
	/// object), its tag and its text.
	///
	/// A message made by withVaList keeps its printf-style format and the
	/// caller's argument list and formats only when text() is first asked
	/// for, so that a message no profile accepts is never formatted. Such a
	/// message is valid only during the logging call that made it; copying
	/// formats first, so copies are always complete.
{
public:
	enum Priority: int
		/// The numbers of GStreamer's debug levels; lower is more severe.
	{
		PRIO_NONE = 0,
		PRIO_ERROR = 1,
		PRIO_WARNING = 2,
		PRIO_FIXME = 3,
		PRIO_INFO = 4,
		PRIO_DEBUG = 5,
		PRIO_LOG = 6,
		PRIO_TRACE = 7
	};

	Message();
		/// An empty message of priority 0, time stamp now, default tag.

	Message(const Message& other);
		/// Copies the finished text (formats other first).

	Message(Message&& other) noexcept;
		/// Takes other over, including a format still waiting.

	~Message();

	Message& operator=(const Message& other);
		/// Copies the finished text (formats other first).

	static Message withString(Priority priority, const Vornex::Foundation::String& file, std::int32_t line,
		const Vornex::Foundation::String& function, const Vornex::Foundation::String& prettyFunction,
		const void* object, const Tag& tag, const Vornex::Foundation::String& text);
		/// A message with its final text. file may be a full path; the
		/// message keeps its base name.

	static Message withVaList(Priority priority, const Vornex::Foundation::String& file, std::int32_t line,
		const Vornex::Foundation::String& function, const Vornex::Foundation::String& prettyFunction,
		const void* object, const Tag& tag, const char* format, va_list args);
		/// A message that formats later, on the first text().

	static Message withFormat(Priority priority, const Vornex::Foundation::String& file, std::int32_t line,
		const Vornex::Foundation::String& function, const Vornex::Foundation::String& prettyFunction,
		const void* object, const Tag& tag, const char* format, ...)
#if defined(__GNUC__)
		__attribute__((format(printf, 8, 9)))
#endif
		;
		/// A message formatted at once.

	static Vornex::Foundation::String escapeControls(const Vornex::Foundation::String& text);
		/// The text with CR and other control characters but tab and line
		/// feed written as \r and \xHH (the layouts indent continuation
		/// lines, so a line feed cannot start a forged line).

	const Vornex::Foundation::String& text() const;
		/// The finished text, formatting it first when needed.

	bool isFormatted() const;
		/// Whether the text is final (no format is waiting).

	bool operator==(const Message& other) const;
		/// Equal in priority, file, line, pretty function, text, object
		/// address and tag. The plain function name and the time stamp do
		/// not count.

	bool operator!=(const Message& other) const
	{
		return !(*this == other);
	}

	const Poco::Timestamp& timestamp() const { return _timestamp; }
	void setTimestamp(const Poco::Timestamp& timestamp) { _timestamp = timestamp; }
		/// Replaces the time stamp (for messages replayed or made in tests).
	Priority priority() const { return _priority; }
	const Vornex::Foundation::String& file() const { return _file; }
	std::int32_t line() const { return _line; }
	const Vornex::Foundation::String& function() const { return _function; }
	const Vornex::Foundation::String& prettyFunction() const { return _prettyFunction; }
	const void* object() const { return _object; }
	const Tag& tag() const { return _tag; }

private:
	void assignFields(const Message& other);

	Poco::Timestamp _timestamp;
	Priority _priority;
	Vornex::Foundation::String _file;
	std::int32_t _line;
	Vornex::Foundation::String _function;
	Vornex::Foundation::String _prettyFunction;
	const void* _object;
	Tag _tag;
	mutable Vornex::Foundation::String _text;
	mutable va_list _args;
	mutable bool _needsFormatting;
	mutable Vornex::Platform::SpinLock _lock;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_Message_INCLUDED
