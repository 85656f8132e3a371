#include "Vornex/Tindral/Networking/XMPPServerAddressRetriever.h"

#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"
#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "Vornex/Tindral/Network/ServiceCall.h"
#include "Vornex/Tindral/Network/ServiceSession.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Networking {

using Vornex::Foundation::List;
using Vornex::Foundation::String;

namespace {

const char* const TIME_FORMAT = "%e %b %Y %H:%M:%S";
const int GROUP_COUNT = 17;
const Poco::Timestamp::TimeDiff ONE_SECOND = 1000000;
const Poco::Timestamp::TimeDiff ONE_HOUR = 3600LL * 1000000;
const char* const WHITE_SPACE = " \t\n\v\f\r";

// Whether the last remote check on this thread was aborted (a stop), which
// is no failure worth an error.
thread_local bool checkAborted = false;

String ltrim(const std::string& text)
{
	const std::string::size_type start = text.find_first_not_of(WHITE_SPACE);
	return start == std::string::npos ? String() : String(text.substr(start));
}

String trim(const std::string& text)
{
	String left = ltrim(text);
	const std::string::size_type end = left.find_last_not_of(WHITE_SPACE);
	return end == std::string::npos ? String() : String(left.substr(0, end + 1));
}

std::vector<std::string> split(const std::string& text, char separator)
	/// Empty parts kept; an empty text gives none; a trailing separator
	/// gives a last, empty part.
{
	std::vector<std::string> parts;
	if (text.empty())
		return parts;
	std::string::size_type start = 0;
	for (;;)
	{
		const std::string::size_type end = text.find(separator, start);
		if (end == std::string::npos)
		{
			parts.push_back(text.substr(start));
			return parts;
		}
		parts.push_back(text.substr(start, end - start));
		start = end + 1;
	}
}

String formatTime(const Poco::Timestamp& time)
{
	return Poco::DateTimeFormatter::format(time, TIME_FORMAT);
}

bool parseTime(const String& text, Poco::Timestamp& time)
{
	Poco::DateTime value;
	int zone = 0;
	// The parser is lenient (it reads "not a date" as year 0): only a text
	// that formats back to itself counts.
	if (!Poco::DateTimeParser::tryParse(TIME_FORMAT, text, value, zone) || formatTime(value.timestamp()) != trim(text))
		return false;
	time = value.timestamp();
	return true;
}

class HttpFailure: public Poco::Exception
{
public:
	explicit HttpFailure(const std::string& message): Poco::Exception(message) {}
};

std::unique_ptr<Network::ServiceCall> openCall(const Poco::URI& uri)
{
	if (uri.getScheme() != "https")
		throw HttpFailure("the server list is fetched over https only: " + uri.toString());
	return std::unique_ptr<Network::ServiceCall>(new Network::ServiceCall(uri, Poco::Timespan(10, 0)));
}

std::string pathOf(const Poco::URI& uri)
{
	std::string path = uri.getPathAndQuery();
	return path.empty() ? "/" : path;
}

Poco::Timestamp lastModifiedOf(const Poco::Net::HTTPResponse& response)
{
	const std::string& value = response.get("Last-Modified"); // throws NotFoundException
	int zone = 0;
	return Poco::DateTimeParser::parse(Poco::DateTimeFormat::HTTP_FORMAT, value, zone).timestamp();
}

} // namespace

const char* const XMPPServerAddressRetriever::SETTING_URL = "XMPPServerListURL";

XMPPServerAddressRetriever& XMPPServerAddressRetriever::instance()
{
	static XMPPServerAddressRetriever retriever;
	return retriever;
}

XMPPServerAddressRetriever::XMPPServerAddressRetriever():
	_downloadUrl(QUILLON_XMPP_SERVER_LIST_URL),
	_lastModified(0),
	_pollingTimestamp(0),
	_pollingIntervalHours(24)
{
	Network::NetworkSettingsInitializer::instance()->initialize(true);
}

XMPPServerAddressRetriever::~XMPPServerAddressRetriever()
{
}

Poco::Timestamp XMPPServerAddressRetriever::now()
{
	return _clock ? _clock() : Poco::Timestamp();
}

void XMPPServerAddressRetriever::setClock(const std::function<Poco::Timestamp()>& clock)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_clock = clock;
}

bool XMPPServerAddressRetriever::setDownloadUrl(const String& url)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_downloadUrl = url;
	return true;
}

String XMPPServerAddressRetriever::downloadUrl()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _downloadUrl;
}

bool XMPPServerAddressRetriever::isConfigured()
{
	return !Network::ServiceSession::isPlaceholderUrl(downloadUrl());
}

bool XMPPServerAddressRetriever::isServerListValid() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return !_serverGroups.empty();
}

int XMPPServerAddressRetriever::pollingIntervalHours()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _pollingIntervalHours;
}

Poco::Timestamp XMPPServerAddressRetriever::lastModifiedTime()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _lastModified;
}

bool XMPPServerAddressRetriever::parseServerList(const String& text)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	std::vector<std::vector<String>> groups;
	for (const std::string& rawLine: split(text, '\n'))
	{
		const String line = ltrim(rawLine);
		if (line.compare(0, 1, "#") == 0)
		{
			VXF_LOG_DEBUG("Line comment: %s", line.c_str());
			continue;
		}
		if (line.compare(0, 21, "ServerPollingInterval") == 0)
		{
			const String::size_type equals = line.find('=');
			if (equals == String::npos)
			{
				_pollingIntervalHours = 24;
				VXF_LOG_INFO("Polling interval parsing failed, we will used the default value: %d hours", _pollingIntervalHours);
			}
			else
			{
				const int hours = String(line.substr(equals + 1)).toInt(0);
				_pollingIntervalHours = hours == 0 ? 24 : hours;
				VXF_LOG_DEBUG("Polling interval: %d hours", _pollingIntervalHours);
			}
			continue;
		}
		VXF_LOG_TRACE("line: %s", line.c_str());
		const String::size_type colon = line.find(':');
		if (colon == String::npos)
			continue;
		const int group = String(line.substr(0, colon)).toInt(0);
		if (group > 16 || group < 0)
		{
			VXF_LOG_ERROR("Server group parsing error! Group id %d is out of range!", group);
			return false;
		}
		VXF_LOG_TRACE("Parsing server group %d", group);
		for (const std::string& item: split(line.substr(colon + 1), ','))
		{
			const String host = trim(item);
			VXF_LOG_TRACE("Adding server: %s", host.c_str());
			if (static_cast<int>(groups.size()) < group + 1)
				groups.resize(group + 1);
			groups[group].push_back(host);
		}
	}
	if (groups.size() != GROUP_COUNT)
	{
		VXF_LOG_ERROR("Incorrect number of server group entries!");
		_serverGroups.clear();
		_lastModified = 0;
		return false;
	}
	_serverGroups.clear();
	for (const std::vector<String>& hosts: groups)
	{
		List<String> list;
		for (const String& host: hosts)
			list.push_back(host);
		_serverGroups.push_back(list);
	}
	return true;
}

bool XMPPServerAddressRetriever::setServerList(const String& text, const String& lastModifiedText, const String& pollingText,
	const int& pollingHours)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_serverListText = text;
	Poco::Timestamp modified;
	Poco::Timestamp polled;
	if (parseTime(lastModifiedText, modified) && parseTime(pollingText, polled))
	{
		_lastModified = modified;
		_pollingTimestamp = polled;
		_pollingIntervalHours = pollingHours == 0 ? 24 : pollingHours;
	}
	else
	{
		_lastModified = 0;
	}
	return parseServerList(_serverListText);
}

bool XMPPServerAddressRetriever::getServerList(String& text, String& lastModifiedText, String& pollingText, int& pollingHours)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	text = _serverListText;
	lastModifiedText = formatTime(_lastModified);
	pollingText = formatTime(_pollingTimestamp);
	pollingHours = _pollingIntervalHours;
	return !text.empty();
}

bool XMPPServerAddressRetriever::isRemoteServerListModified(bool& modified)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	modified = false;
	if (!isConfigured())
		return false;
	try
	{
		const Poco::URI uri(_downloadUrl);
		std::unique_ptr<Network::ServiceCall> session = openCall(uri);
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_HEAD, pathOf(uri), Poco::Net::HTTPMessage::HTTP_1_1);
		session->sendRequest(request);
		Poco::Net::HTTPResponse response;
		session->receiveResponse(response);
		VXF_LOG_INFO("Received response: %s", (std::to_string(response.getStatus()) + " " + response.getReason() + "\n").c_str());
		if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
			throw HttpFailure("status " + std::to_string(response.getStatus()));
		const Poco::Timestamp remote = lastModifiedOf(response);
		if (remote - _lastModified > ONE_SECOND)
		{
			VXF_LOG_INFO("The date of remote configuration file (%s) is newer than the date of current configuration file (%s)",
				formatTime(remote).c_str(), formatTime(_lastModified).c_str());
			_lastModified = remote;
			modified = true;
		}
		return true;
	}
	catch (Network::ServiceCallAbortedException& e)
	{
		VXF_LOG_INFO("Check of the server list ended: %s", e.displayText().c_str());
		checkAborted = true;
		return false;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Error while downloading server list: %s", e.displayText().c_str());
		return false;
	}
}

bool XMPPServerAddressRetriever::downloadServerList()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!isConfigured())
		return false;
	const Poco::Timestamp current = now();
	const Poco::Timestamp nextPoll = _pollingTimestamp + static_cast<Poco::Timestamp::TimeDiff>(_pollingIntervalHours) * ONE_HOUR;
	if (!_serverGroups.empty() && current < nextPoll)
	{
		VXF_LOG_DEBUG("Download of server list is not required, polling interval has not been reached.\nNext polling time: %s, current time: %s",
			formatTime(nextPoll).c_str(), formatTime(current).c_str());
		return false;
	}
	// A failed download must not leave the newer remote time behind, or the
	// next poll would think the held list current.
	const Poco::Timestamp heldModified = _lastModified;
	bool modified = false;
	checkAborted = false;
	if (!isRemoteServerListModified(modified))
	{
		if (!checkAborted)
			VXF_LOG_ERROR("isRemoteServerListModified() failed");
		return false;
	}
	if (!_serverGroups.empty() && !modified)
	{
		VXF_LOG_INFO("Remote server list is not modified. We don't have to download it");
		_pollingTimestamp = now();
		return true;
	}
	try
	{
		const Poco::URI uri(_downloadUrl);
		std::unique_ptr<Network::ServiceCall> session = openCall(uri);
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, pathOf(uri), Poco::Net::HTTPMessage::HTTP_1_1);
		session->sendRequest(request);
		Poco::Net::HTTPResponse response;
		std::istream& in = session->receiveResponse(response);
		VXF_LOG_INFO("Received response: %s", (std::to_string(response.getStatus()) + " " + response.getReason() + "\n").c_str());
		if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
			throw HttpFailure("status " + std::to_string(response.getStatus()));
		const Poco::Timestamp remote = lastModifiedOf(response);
		std::string body;
		char buffer[8192];
		while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
		{
			body.append(buffer, static_cast<std::size_t>(in.gcount()));
			if (body.size() > MAX_LIST_SIZE)
				throw HttpFailure("the server list is larger than " + std::to_string(MAX_LIST_SIZE) + " bytes");
		}
		if (remote - _lastModified > ONE_SECOND)
		{
			VXF_LOG_INFO("The date of remote configuration file (%s) is newer than the date of current configuration file (%s)",
				formatTime(remote).c_str(), formatTime(_lastModified).c_str());
			_lastModified = remote;
		}
		VXF_LOG_INFO("Downloaded list:\n%s", body.c_str());
		_serverListText = body;
		if (parseServerList(_serverListText))
		{
			_pollingTimestamp = now();
			return true;
		}
		return false;
	}
	catch (Network::ServiceCallAbortedException& e)
	{
		_lastModified = heldModified;
		VXF_LOG_INFO("Download of the server list ended: %s", e.displayText().c_str());
		return false;
	}
	catch (Poco::Exception& e)
	{
		_lastModified = heldModified;
		VXF_LOG_ERROR("Error while downloading server list: %s", e.displayText().c_str());
		return false;
	}
}

int XMPPServerAddressRetriever::groupOf(const String& id)
{
	Poco::Int32 sum = 0;
	for (char c: id)
		sum += static_cast<signed char>(c);
	int group = sum % GROUP_COUNT;
	if (group < 0)
		group += GROUP_COUNT;
	return group;
}

List<String> XMPPServerAddressRetriever::getServerAddressCandidates(const String& id)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_serverGroups.size() < GROUP_COUNT)
	{
		VXF_LOG_ERROR("Server group size is incorrect! We can't retrieve an address of XMPP server!");
		return List<String>();
	}
	const int group = groupOf(id);
	const List<String>& hosts = _serverGroups[group];
	if (hosts.empty())
	{
		VXF_LOG_ERROR("No items in the server group list %d. We can't retrieve an address of XMPP server!", group);
		return List<String>();
	}
	VXF_LOG_DEBUG("Hash string %s transformed to hash number %d, returning %d server addresses", AccountManagement::XMPPLogger::maskIdentifier(id).c_str(), group,
		static_cast<int>(hosts.size()));
	return hosts;
}

} } } // namespace Vornex::Tindral::Networking
