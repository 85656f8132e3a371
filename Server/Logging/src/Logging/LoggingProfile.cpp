#include "Vornex/Tindral/Logging/LoggingProfile.h"

#include "Vornex/Tindral/Logging/Category.h"

#include <algorithm>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;

namespace Vornex {
namespace Tindral {
namespace Logging {

namespace {

bool listed(const Vector<String>& tags, const String& tag)
{
	return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

} // namespace

LoggingProfile::LoggingProfile(const String& name):
	_name(name),
	_slow(false),
	_enabled(false),
	_simple(false),
	_threshold(0),
	_highest(0)
{
}

LoggingProfile::~LoggingProfile()
{
}

void LoggingProfile::log(const Category& category, const Message& message)
{
	const String& tag = message.tag().text();
	if (listed(_forbiddenTags, tag))
		return;
	if (!_allowedTags.empty() && !listed(_allowedTags, tag))
		return;
	if (mayPass(category, static_cast<int>(message.priority())))
		processMessage(category, message);
}

int LoggingProfile::thresholdFor(const Category* category) const
{
	for (; category; category = category->parent())
	{
		auto it = _thresholds->find(category->lowerCaseName());
		if (it != _thresholds->end())
			return it->second;
	}
	return _threshold;
}

void LoggingProfile::setThreshold(int threshold)
{
	_threshold = threshold;
	updateHighest();
}

void LoggingProfile::setCategoryThreshold(const String& categoryName, Message::Priority priority)
{
	_thresholds[categoryName.toLowerCaseASCII()] = priority;
	updateHighest();
}

void LoggingProfile::updateHighest()
{
	int highest = _threshold;
	for (const auto& entry: _thresholds)
		highest = std::max(highest, static_cast<int>(entry.second));
	_highest = highest;
}

} } } // namespace Vornex::Tindral::Logging
