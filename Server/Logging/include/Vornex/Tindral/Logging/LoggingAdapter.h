#ifndef Vornex_Tindral_Logging_LoggingAdapter_INCLUDED
#define Vornex_Tindral_Logging_LoggingAdapter_INCLUDED

#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Tag.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Logging {

class Category;

class LoggingAdapter
	/// The object each log statement builds: it carries the call site and
	/// makes the message when called with the format and its arguments.
{
public:
	LoggingAdapter(const Category& category, Message::Priority priority, const char* file, std::int32_t line,
		const char* function, const char* prettyFunction, const void* object, const Tag& tag);

	void operator()(const char* format, ...) const
#if defined(__GNUC__)
		__attribute__((format(printf, 2, 3)))
#endif
		;
		/// Makes the message (formatted lazily, as printf formats) and hands
		/// it to the category's sinks; returns when every sink has returned.

private:
	const Category& _category;
	Message::Priority _priority;
	const char* _file;
	std::int32_t _line;
	const char* _function;
	const char* _prettyFunction;
	const void* _object;
	Tag _tag;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_LoggingAdapter_INCLUDED
