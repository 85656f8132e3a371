#include "Vornex/Tindral/Networking/TrackerService/TrackerConfigurationRetriever.h"

#include "Vornex/Tindral/Apple/PropertyListParser.h"
#include "Vornex/Tindral/Apple/SimpleArrayParser.h"
#include "Vornex/Tindral/Apple/SimpleDictionaryParser.h"
#include "Vornex/Tindral/Apple/SimpleIntegerParser.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "Vornex/Tindral/Network/ServiceCall.h"
#include "Vornex/Tindral/Network/ServiceSession.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/URI.h>

#include <limits>
#include <locale>
#include <sstream>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Network::ServiceCall;
using Vornex::Tindral::Network::ServiceSession;
namespace Apple = Vornex::Tindral::Apple;

namespace {

const char* const TIME_FORMAT = "%e %b %Y %H:%M:%S";
const Poco::Timestamp::TimeDiff ONE_SECOND = 1000000;
const Poco::Timestamp::TimeDiff ONE_HOUR = 3600LL * 1000000;
const double TOLERANCE = 0.0000001;

// Whether the last remote check on this thread was aborted (a stop), which
// is no failure worth an error.
thread_local bool checkAborted = false;

Poco::Timestamp lastModifiedOf(const Poco::Net::HTTPResponse& response)
{
	const std::string& value = response.get("Last-Modified"); // NotFoundException when missing
	int zone = 0;
	return Poco::DateTimeParser::parse(value, zone).timestamp();
}

std::string targetOf(const Poco::URI& uri)
{
	const std::string target = uri.getPathAndQuery();
	return target.empty() ? "/" : target;
}

std::string statusLine(const Poco::Net::HTTPResponse& response)
{
	return std::to_string(response.getStatus()) + " " + response.getReason() + "\n";
}

void requireSuccess(const Poco::Net::HTTPResponse& response)
	/// An error page is no configuration: only a 2xx answer counts.
{
	const int status = static_cast<int>(response.getStatus());
	if (status < 200 || status > 299)
		throw Poco::Net::HTTPException("the server answered " + std::to_string(status) + " " + response.getReason());
}

double readVersion(const std::string& text)
	/// Empty reads as 0; otherwise, blanks trimmed and "," and "f" dropped,
	/// the whole rest must be a decimal number, else NaN (matches nothing).
{
	std::string number;
	for (char c: text)
	{
		if (c != ',' && c != 'f' && c != ' ' && c != '\t')
			number += c;
	}
	if (text.empty())
		return 0.0;
	if (number.empty())
		return std::numeric_limits<double>::quiet_NaN();
	std::istringstream in(number);
	in.imbue(std::locale::classic());
	double value = 0;
	in >> value;
	if (in.fail() || !in.eof())
		return std::numeric_limits<double>::quiet_NaN();
	return value;
}

} // namespace

// ArrayStringParser

ArrayStringParser::ArrayStringParser(): found(false)
{
}

void ArrayStringParser::handleString(const String& value)
{
	strings.push_back(value);
	found = true;
}

// TrackerConfigurationRetriever

const char* const TrackerConfigurationRetriever::SETTING_URL = "TrackerConfigurationURL";

TrackerConfigurationRetriever& TrackerConfigurationRetriever::instance()
{
	static TrackerConfigurationRetriever retriever;
	return retriever;
}

void TrackerConfigurationRetriever::install()
{
	Core::InfoUtil* info = Core::InfoUtil::instance();
	const String url = info->preferencesDictionary()
		->getValue(SETTING_URL, Model::Value(String(QUILLON_TRACKER_CONFIGURATION_URL))).stringValue();
	instance().setDownloadUrl(url);
	if (ServiceSession::isPlaceholderUrl(url))
		VXF_LOG_INFO_STATIC("Tracker service is off: no tracker configuration is set (setting \"%s\")", SETTING_URL);
	ServiceSession::loadServiceHost();
	info->setTrackerConfigurationRetrieverProvider([]() -> Core::ITrackerConfigurationRetriever* { return &instance(); });
}

TrackerConfigurationRetriever::TrackerConfigurationRetriever():
	lastModified(0),
	pollingTimestamp(0),
	pollingInterval(24),
	checkPending(true),
	_url(QUILLON_TRACKER_CONFIGURATION_URL)
{
	Network::NetworkSettingsInitializer::instance()->initialize(true);
}

TrackerConfigurationRetriever::~TrackerConfigurationRetriever()
{
}

void TrackerConfigurationRetriever::reset()
{
	Poco::Mutex::ScopedLock lock(mutex);
	lastModified = 0;
	pollingTimestamp = 0;
	configuration.clear();
	serverAddresses.clear();
	pollingInterval = 24;
	whiteList->clear();
	blackList->clear();
	checkPending = true;
}

String TrackerConfigurationRetriever::formatTime(const Poco::Timestamp& time)
{
	return Poco::DateTimeFormatter::format(time, TIME_FORMAT);
}

Poco::Timestamp TrackerConfigurationRetriever::now()
{
	Poco::Mutex::ScopedLock lock(mutex);
	return _clock ? _clock() : Poco::Timestamp();
}

void TrackerConfigurationRetriever::setClock(const std::function<Poco::Timestamp()>& clock)
{
	Poco::Mutex::ScopedLock lock(mutex);
	_clock = clock;
}

void TrackerConfigurationRetriever::setDownloadUrl(const String& url)
{
	Poco::Mutex::ScopedLock lock(mutex);
	_url = url;
}

String TrackerConfigurationRetriever::downloadUrl()
{
	Poco::Mutex::ScopedLock lock(mutex);
	return _url;
}

double TrackerConfigurationRetriever::currentVersion()
{
	return Core::InfoUtil::instance()->serverVersionInternal();
}

bool TrackerConfigurationRetriever::parseText(const String& text, Parsed& parsed)
{
	parsed = Parsed();
	AutoPtr<ArrayStringParser> addresses(new ArrayStringParser);
	AutoPtr<ArrayStringParser> white(new ArrayStringParser);
	AutoPtr<ArrayStringParser> black(new ArrayStringParser);
	AutoPtr<Apple::SimpleIntegerParser> interval(new Apple::SimpleIntegerParser);
	AutoPtr<Apple::SimpleDictionaryParser> server(new Apple::SimpleDictionaryParser);
	server->setParser("whiteList", AutoPtr<Apple::Parser>(new Apple::SimpleArrayParser(white)));
	server->setParser("blackList", AutoPtr<Apple::Parser>(new Apple::SimpleArrayParser(black)));
	AutoPtr<Apple::SimpleDictionaryParser> root(new Apple::SimpleDictionaryParser);
	root->setParser("pollingInterval", interval);
	root->setParser("serverAddresses", AutoPtr<Apple::Parser>(new Apple::SimpleArrayParser(addresses)));
	root->setParser("server", server);

	Apple::PropertyListParser::parseText(text, root);

	for (const String& pattern: white->strings)
		parsed.whiteList->insert(pattern);
	for (const String& pattern: black->strings)
		parsed.blackList->insert(pattern);
	for (const String& pattern: parsed.whiteList)
		VXF_LOG_DEBUG_STATIC("whitelisted version: %s", pattern.c_str());
	for (const String& pattern: parsed.blackList)
		VXF_LOG_DEBUG_STATIC("blacklisted version: %s", pattern.c_str());
	if (interval->hasValue())
	{
		parsed.pollingInterval = static_cast<Poco::Int32>(static_cast<Poco::UInt32>(interval->value() & 0xFFFFFFFF));
		VXF_LOG_DEBUG_STATIC("Polling interval: %d hours", parsed.pollingInterval);
	}
	else
	{
		parsed.pollingInterval = 24;
		VXF_LOG_INFO_STATIC("Polling interval parsing failed, we will used the default value: %d hours", 24);
	}
	if (!addresses->found)
	{
		VXF_LOG_ERROR_STATIC("Unable to locate server addresses in the plist.");
		return false;
	}
	parsed.serverAddresses = addresses->strings;
	for (const String& host: parsed.serverAddresses)
		VXF_LOG_DEBUG_STATIC("server address: %s", host.c_str());
	return true;
}

bool TrackerConfigurationRetriever::takeParsed(const String& text, Parsed& parsed)
	/// With the mutex held.
{
	configuration = text;
	serverAddresses = parsed.serverAddresses;
	whiteList = parsed.whiteList;
	blackList = parsed.blackList;
	pollingInterval = parsed.pollingInterval;
	return true;
}

bool TrackerConfigurationRetriever::parseConfiguration(const String& text)
{
	Parsed parsed;
	if (!parseText(text, parsed))
		return false;
	Poco::Mutex::ScopedLock lock(mutex);
	return takeParsed(text, parsed);
}

bool TrackerConfigurationRetriever::isConfigurationValid()
{
	Poco::Mutex::ScopedLock lock(mutex);
	return !serverAddresses.empty() && !serverAddresses.begin()->empty();
}

bool TrackerConfigurationRetriever::isVersionAccepted(double version, String pattern)
{
	const String::size_type dash = pattern.find('-');
	double lower = -std::numeric_limits<double>::infinity();
	double upper = std::numeric_limits<double>::infinity();
	if (dash == String::npos)
	{
		lower = upper = readVersion(pattern);
	}
	else if (dash == 0)
	{
		upper = readVersion(pattern.substr(1));
	}
	else if (dash == pattern.size() - 1)
	{
		lower = readVersion(pattern.substr(0, dash));
	}
	else
	{
		lower = readVersion(pattern.substr(0, dash));
		upper = readVersion(pattern.substr(dash + 1));
	}
	// A bound that is NaN fails both comparisons.
	return lower - TOLERANCE <= version && version <= upper + TOLERANCE;
}

bool TrackerConfigurationRetriever::isTrackerServiceAllowed()
{
	const double version = currentVersion();
	Poco::Mutex::ScopedLock lock(mutex);
	auto accepts = [version](const Vornex::Foundation::Set<String>& list)
	{
		for (const String& pattern: list)
		{
			if (isVersionAccepted(version, pattern))
				return true;
		}
		return false;
	};
	if (!whiteList.empty())
	{
		if (!accepts(whiteList))
		{
			VXF_LOG_INFO("Our server version (%f) is not in the (non empty) whitelist. Tracker service will NOT be activated!", version);
			return false;
		}
		if (accepts(blackList))
		{
			VXF_LOG_INFO("Our server version (%f) is in the blacklist. Tracker service will NOT be activated!", version);
			return false;
		}
		VXF_LOG_INFO("Our server version (%f) is in the whitelist. Tracker service will be activated.", version);
		return true;
	}
	if (accepts(blackList))
	{
		VXF_LOG_INFO("Our server version (%f) is in the blacklist. Tracker service will NOT be activated!", version);
		return false;
	}
	VXF_LOG_INFO("Tracker service is activated.");
	return true;
}

List<String> TrackerConfigurationRetriever::getAddresses()
{
	Poco::Mutex::ScopedLock lock(mutex);
	return serverAddresses;
}

bool TrackerConfigurationRetriever::getConfiguration(String& text, String& lastModifiedText, String& pollingText, int& pollingHours)
{
	Poco::Mutex::ScopedLock lock(mutex);
	text = configuration;
	lastModifiedText = formatTime(lastModified);
	pollingText = formatTime(pollingTimestamp);
	pollingHours = pollingInterval;
	return !text.empty();
}

bool TrackerConfigurationRetriever::setConfiguration(const String& text, const String& lastModifiedText, const String& pollingText,
	const int& pollingHours)
{
	// A stored copy that does not read is logged and ignored: the held
	// configuration stays.
	Parsed parsed;
	try
	{
		if (!parseText(text, parsed))
			return false;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Stored tracker configuration ignored: %s", e.displayText().c_str());
		return false;
	}
	Poco::Mutex::ScopedLock lock(mutex);
	int zone = 0;
	Poco::DateTime modified;
	Poco::DateTime polled;
	if (Poco::DateTimeParser::tryParse(TIME_FORMAT, lastModifiedText, modified, zone))
	{
		lastModified = modified.timestamp();
		if (Poco::DateTimeParser::tryParse(TIME_FORMAT, pollingText, polled, zone))
			pollingTimestamp = polled.timestamp();
	}
	else
	{
		lastModified = 0;
	}
	(void) pollingHours; // the text's own interval holds
	return takeParsed(text, parsed);
}

bool TrackerConfigurationRetriever::remoteModified(const Poco::Timestamp& remote, const Poco::Timestamp& held)
{
	if (remote - held <= ONE_SECOND)
		return false;
	VXF_LOG_INFO("The date of remote configuration file (%s) is newer than the date of current configuration file (%s)",
		formatTime(remote).c_str(), formatTime(held).c_str());
	return true;
}

bool TrackerConfigurationRetriever::isRemoteServerListModified(bool& modified)
{
	modified = false;
	const String url = downloadUrl();
	Poco::Timestamp held;
	{
		Poco::Mutex::ScopedLock lock(mutex);
		held = lastModified;
	}
	try
	{
		const Poco::URI uri(url);
		ServiceCall call(uri);
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_HEAD, targetOf(uri), Poco::Net::HTTPMessage::HTTP_1_1);
		call.sendRequest(request);
		Poco::Net::HTTPResponse response;
		call.receiveResponse(response);
		VXF_LOG_INFO("Received response: %s", statusLine(response).c_str());
		requireSuccess(response);
		const Poco::Timestamp remote = lastModifiedOf(response);
		if (remoteModified(remote, held))
		{
			Poco::Mutex::ScopedLock lock(mutex);
			lastModified = remote;
			modified = true;
		}
		return true;
	}
	catch (Network::ServiceCallAbortedException& e)
	{
		VXF_LOG_INFO("Check of the tracker configuration ended: %s", e.displayText().c_str());
		checkAborted = true;
		return false;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Error while downloading server list: %s", e.displayText().c_str());
		return false;
	}
}

bool TrackerConfigurationRetriever::downloadConfiguration()
{
	// No configuration host: the tracker service is off, and quiet.
	if (ServiceSession::isPlaceholderUrl(downloadUrl()))
		return false;
	const Poco::Timestamp current = now();
	Poco::Timestamp heldModified;
	{
		Poco::Mutex::ScopedLock lock(mutex);
		const Poco::Timestamp next = pollingTimestamp + static_cast<Poco::Timestamp::TimeDiff>(pollingInterval) * ONE_HOUR;
		const bool valid = !serverAddresses.empty() && !serverAddresses.begin()->empty();
		if (next > current && valid)
		{
			if (!checkPending)
			{
				VXF_LOG_DEBUG("Download of server list is not required, polling interval has not been reached.\nNext polling time: %s, current time: %s",
					formatTime(next).c_str(), formatTime(current).c_str());
				return false;
			}
			checkPending = false;
		}
		heldModified = lastModified;
	}

	bool modified = false;
	checkAborted = false;
	if (!isRemoteServerListModified(modified))
	{
		if (!checkAborted)
			VXF_LOG_ERROR("isRemoteServerListModified() failed");
		return false;
	}
	if (isConfigurationValid() && !modified)
	{
		VXF_LOG_INFO("Remote server list is not modified. We don't have to download it");
		const Poco::Timestamp polled = now();
		Poco::Mutex::ScopedLock lock(mutex);
		pollingTimestamp = polled;
		return true;
	}

	// The remote date counts only once the file it belongs to was taken.
	{
		Poco::Mutex::ScopedLock lock(mutex);
		lastModified = heldModified;
	}
	try
	{
		const Poco::URI uri(downloadUrl());
		ServiceCall call(uri);
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, targetOf(uri), Poco::Net::HTTPMessage::HTTP_1_1);
		call.sendRequest(request);
		Poco::Net::HTTPResponse response;
		std::istream& in = call.receiveResponse(response);
		VXF_LOG_INFO("Received response: %s", statusLine(response).c_str());
		requireSuccess(response);
		const Poco::Timestamp remote = lastModifiedOf(response);
		const String body = ServiceSession::readBody(in);
		VXF_LOG_INFO("Downloaded configuration:\n%s", body.c_str());
		Parsed parsed;
		if (!parseText(body, parsed))
			return false;
		const Poco::Timestamp polled = now();
		Poco::Mutex::ScopedLock lock(mutex);
		if (remoteModified(remote, lastModified))
			lastModified = remote;
		takeParsed(body, parsed);
		pollingTimestamp = polled;
		return true;
	}
	catch (Network::ServiceCallAbortedException& e)
	{
		VXF_LOG_INFO("Download of the tracker configuration ended: %s", e.displayText().c_str());
		return false;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Error while downloading server list: %s", e.displayText().c_str());
		return false;
	}
}

} } } } // namespace Vornex::Tindral::Networking::TrackerService
