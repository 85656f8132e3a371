#include "Vornex/Platform/SystemVersion.h"

#include <fstream>

namespace Vornex {
namespace Platform {
namespace SystemVersion {

namespace {

std::string osReleaseKey(const std::string& key)
{
	if (key == "ProductName")
		return "NAME";
	if (key == "ProductVersion")
		return "VERSION_ID";
	if (key == "ProductBuildVersion")
		return "BUILD_ID";
	return std::string();
}

std::string unquote(const std::string& raw)
	/// os-release values are shell words: optionally quoted, with
	/// backslash escapes inside double quotes.
{
	if (raw.size() >= 2 && (raw[0] == '"' || raw[0] == '\'') && raw[raw.size() - 1] == raw[0])
	{
		const char quote = raw[0];
		std::string value;
		for (std::size_t i = 1; i + 1 < raw.size(); ++i)
		{
			if (quote == '"' && raw[i] == '\\' && i + 2 < raw.size())
				++i;
			value += raw[i];
		}
		return value;
	}
	return raw;
}

} // namespace

bool valueFromFile(const std::string& path, const std::string& key, std::string& result)
{
	const std::string variable = osReleaseKey(key);
	if (variable.empty())
		return false;
	std::ifstream in(path);
	if (!in)
		return false;
	std::string line;
	while (std::getline(in, line))
	{
		if (line.compare(0, variable.size() + 1, variable + "=") != 0)
			continue;
		result = unquote(line.substr(variable.size() + 1));
		return true;
	}
	return false;
}

bool value(const std::string& key, std::string& result)
{
	std::ifstream probe("/etc/os-release");
	if (probe)
		return valueFromFile("/etc/os-release", key, result);
	return valueFromFile("/usr/lib/os-release", key, result);
}

} } } // namespace Vornex::Platform::SystemVersion
