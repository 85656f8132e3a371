/*
 * Keeps the process-wide name of the service host, tells placeholder names from others and reads
 * reply bodies up to a size limit. loadServiceHost() takes the name from the preferences; until a
 * name is set, the default, itself a placeholder, is in force. ServiceCall::connect() refuses
 * placeholder hosts, so such a name keeps calls from going out.
 */
#include "Vornex/Tindral/Network/ServiceSession.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

#include <Poco/Mutex.h>
#include <Poco/URI.h>
#include <Poco/String.h>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

const char* const ServiceSession::SETTING_SERVICE_HOST = "ServiceHost";
const char* const ServiceSession::DEFAULT_SERVICE_HOST = "service.invalid";

namespace {

Poco::FastMutex hostMutex;
String host(ServiceSession::DEFAULT_SERVICE_HOST);

} // namespace

String ServiceSession::serviceHost()
{
	Poco::FastMutex::ScopedLock lock(hostMutex);
	// The returned copy is made before the lock is released.
	return host;
}

void ServiceSession::setServiceHost(const String& newHost)
{
	Poco::FastMutex::ScopedLock lock(hostMutex);
	host = newHost;
}

void ServiceSession::loadServiceHost()
{
	Core::InfoUtil* info = Core::InfoUtil::instance();
	const String configured = info->preferencesDictionary()->getValue(SETTING_SERVICE_HOST, Model::Value(String(DEFAULT_SERVICE_HOST))).stringValue();
	setServiceHost(configured);
	if (isPlaceholderHost(configured))
		VXF_LOG_INFO_STATIC("External address look-up and connection test are off: no service host is set (setting \"%s\")", SETTING_SERVICE_HOST);
}

bool ServiceSession::isPlaceholderHost(const std::string& name)
{
	std::string host = Poco::toLower(Poco::trim(name));
	// Trailing dots go, so " Service.Invalid. " is compared as "service.invalid".
	while (!host.empty() && host.back() == '.')
		host.pop_back();
	// The size test keeps size() - 8 from wrapping. "a.invalid" matches from index 1; "notinvalid"
	// does not, as its last eight characters lack the dot.
	return host.empty() || host == "invalid" || (host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0);
}

bool ServiceSession::isPlaceholderUrl(const std::string& url)
{
	try
	{
		return isPlaceholderHost(Poco::URI(Poco::trim(url)).getHost());
	}
	catch (Poco::Exception&)
	{
		// A URL that cannot be parsed counts as a placeholder.
		return true;
	}
}

std::string ServiceSession::readBody(std::istream& in, std::size_t limit)
{
	std::string body;
	char buffer[8192];
	try
	{
		// The last, short read fails the stream but still has bytes in gcount(). With a limit of
		// 10000 a second full buffer makes 16384 and ends the loop; the test after it then throws.
		while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
		{
			body.append(buffer, static_cast<std::size_t>(in.gcount()));
			if (body.size() > limit)
				break;
		}
	}
	catch (Poco::Exception&)
	{
		// A body cut short counts as far as it came.
	}
	if (body.size() > limit)
		throw Poco::DataFormatException("reply body larger than " + std::to_string(limit) + " bytes");
	return body;
}

bool ServiceSession::readTypedBody(const Poco::Net::HTTPResponse& response, std::istream& in,
	const std::string& contentType, std::string& body, std::string& error)
{
	// Only the start is compared, so "text/plain; charset=utf-8" passes for "text/plain".
	if (response.getContentType().compare(0, contentType.size(), contentType) != 0)
	{
		error = "wrong content type, expected '" + contentType + "'";
		return false;
	}
	try
	{
		body = readBody(in);
	}
	catch (Poco::DataFormatException&)
	{
		error = "Error while parsing response from the server (reply too large)";
		return false;
	}
	return true;
}

} } } // namespace Vornex::Tindral::Network
