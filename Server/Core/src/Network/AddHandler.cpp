#include "Vornex/Tindral/Network/AddHandler.h"

#include "Vornex/Tindral/Network/RateLimit.h"

#include <Poco/Types.h>

#include <cstdio>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

namespace {

std::string printable(const std::string& text)
	/// Client text on one line of its own.
{
	std::string result(text);
	for (char& c : result)
	{
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
			c = '?';
	}
	return result;
}

} // namespace

AddHandler::AddHandler()
{
}

AddHandler::~AddHandler()
{
}

Json::Value AddHandler::handleMethod(const String&, const Json::Value& params, String&, const RequestContext& context)
{
	// Anyone may call "add", as often as they like: what it writes is bounded.
	static RateLimit lines(LINES_PER_WINDOW, std::chrono::seconds(WINDOW_S));
	int notShown = 0;
	if (lines.admit(notShown))
		std::fprintf(stderr, "Client Id: %s, Client version: %f\n", printable(context.clientId).c_str(), context.clientVersion);
	if (notShown > 0)
		std::fprintf(stderr, "(%d more \"add\" calls not shown)\n", notShown);
	Poco::UInt32 left = static_cast<Poco::UInt32>(params["left"].asInt());
	Poco::UInt32 right = static_cast<Poco::UInt32>(params["right"].asInt());
	Json::Value result(Json::objectValue);
	result["res"] = static_cast<Json::Int>(static_cast<Poco::Int32>(left + right));
	return result;
}

bool AddHandler::needsAuthentication()
{
	return false;
}

bool AddHandler::localhostOnly()
{
	return false;
}

} } } // namespace Vornex::Tindral::Network
