#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"

#include <algorithm>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

XMPPLogger& XMPPLogger::instance()
{
	static XMPPLogger* logger = new XMPPLogger;
	return *logger;
}

void XMPPLogger::addSecret(const std::string& text)
{
	if (text.size() < 4)
		return;
	std::lock_guard<std::mutex> lock(_secretsMutex);
	for (const std::string& known: _secrets)
	{
		if (known == text)
			return;
	}
	if (_secrets.size() >= MAX_SECRETS)
		_secrets.erase(_secrets.begin());
	_secrets.push_back(text);
	// The longest first, so that one secret inside another is not cut
	// into pieces that still show the longer one.
	std::stable_sort(_secrets.begin(), _secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string XMPPLogger::maskSecrets(const std::string& text)
{
	std::string result = text;
	std::lock_guard<std::mutex> lock(_secretsMutex);
	for (const std::string& secret: _secrets)
	{
		const std::string masked = maskIdentifier(secret);
		for (std::string::size_type at = result.find(secret); at != std::string::npos; at = result.find(secret, at + masked.size()))
			result.replace(at, secret.size(), masked);
	}
	return result;
}

std::string XMPPLogger::maskIdentifier(const std::string& text)
{
	const std::string::size_type at = text.find('@');
	const std::string account = at == std::string::npos ? text : text.substr(0, at);
	const std::string rest = at == std::string::npos ? std::string() : text.substr(at);
	if (account.empty())
		return text;
	return account.substr(0, 2) + "***" + rest;
}

std::string XMPPLogger::maskCredentials(const std::string& text)
{
	static const char* const names[] = {"password", "auth", "response", "challenge", "success"};
	std::string result = text;
	for (const char* name: names)
	{
		const std::string open = std::string("<") + name;
		const std::string close = std::string("</") + name + ">";
		std::string::size_type position = 0;
		while ((position = result.find(open, position)) != std::string::npos)
		{
			const std::string::size_type after = position + open.size();
			// Only the element itself, not one whose name merely starts alike.
			if (after >= result.size() || (result[after] != '>' && result[after] != ' ' && result[after] != '/'))
			{
				position = after;
				continue;
			}
			const std::string::size_type contentStart = result.find('>', after);
			if (contentStart == std::string::npos)
				break;
			if (result[contentStart - 1] == '/')
			{
				position = contentStart;
				continue;
			}
			const std::string::size_type contentEnd = result.find(close, contentStart);
			if (contentEnd == std::string::npos)
			{
				result.replace(contentStart + 1, std::string::npos, "***");
				break;
			}
			result.replace(contentStart + 1, contentEnd - contentStart - 1, "***");
			position = contentStart + 4;
		}
	}
	return result;
}

void XMPPLogger::log(int level, const char* area, const char* message)
{
	Logging::Message::Priority priority = Logging::Message::PRIO_DEBUG;
	switch (level)
	{
	case 0: priority = Logging::Message::PRIO_DEBUG; break;
	case 1: priority = Logging::Message::PRIO_INFO; break;
	case 2: priority = Logging::Message::PRIO_WARNING; break;
	case 3: priority = Logging::Message::PRIO_ERROR; break;
	default: return;
	}
	const std::string masked = maskSecrets(maskCredentials(message ? message : ""));
	VXF_LOG(priority, "%s %s", area ? area : "", masked.c_str());
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement
