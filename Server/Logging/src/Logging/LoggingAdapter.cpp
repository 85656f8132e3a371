#include "Vornex/Tindral/Logging/LoggingAdapter.h"

#include "Vornex/Tindral/Logging/Category.h"

#include <cstdarg>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Logging {

LoggingAdapter::LoggingAdapter(const Category& category, Message::Priority priority, const char* file, std::int32_t line,
	const char* function, const char* prettyFunction, const void* object, const Tag& tag):
	_category(category),
	_priority(priority),
	_file(file ? file : ""),
	_line(line),
	_function(function ? function : ""),
	_prettyFunction(prettyFunction ? prettyFunction : ""),
	_object(object),
	_tag(tag)
{
}

void LoggingAdapter::operator()(const char* format, ...) const
{
	// Most debug lines go nowhere: they are not made at all.
	if (!_category.wants(_priority))
		return;
	va_list args;
	va_start(args, format);
	Message message = Message::withVaList(_priority, String(_file), _line, String(_function),
		String(_prettyFunction), _object, _tag, format, args);
	_category.log(message);
	va_end(args);
}

} } } // namespace Vornex::Tindral::Logging
