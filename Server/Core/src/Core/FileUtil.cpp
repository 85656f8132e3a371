#include "Vornex/Tindral/Core/FileUtil.h"

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Core {

namespace {

const std::string::size_type MIN_DIGITS = 6;

bool isBlank(char c)
{
	// Vertical tab is not among them; the final trim removes it only at the end.
	return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
	return c >= '0' && c <= '9';
}

} // namespace

String FileUtil::sortify(const String& name, bool removeArticles)
{
	const String lower = name.toLowerCase();

	std::string collapsed;
	collapsed.reserve(lower.size());
	for (std::string::size_type i = 0; i < lower.size(); ++i)
	{
		if (isBlank(lower[i]))
		{
			collapsed += ' ';
			while (i + 1 < lower.size() && isBlank(lower[i + 1]))
				++i;
		}
		else
		{
			collapsed += lower[i];
		}
	}

	std::string key;
	key.reserve(collapsed.size() + MIN_DIGITS);
	std::string::size_type pos = 0;
	while (pos < collapsed.size())
	{
		std::string::size_type end = pos;
		const bool digits = isDigit(collapsed[pos]);
		while (end < collapsed.size() && isDigit(collapsed[end]) == digits)
			++end;
		const std::string::size_type length = end - pos;
		if (digits && length < MIN_DIGITS)
			key.append(MIN_DIGITS - length, '0');
		key.append(collapsed, pos, length);
		pos = end;
	}

	if (removeArticles)
	{
		static const char* const ARTICLES[] = {"the ", "the.", "a ", "a.", "an ", "an."};
		for (const char* article: ARTICLES)
		{
			const std::string prefix(article);
			if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0)
				key.erase(0, prefix.size());
		}
	}

	return String(key).rtrim();
}

} } } // namespace Vornex::Tindral::Core
