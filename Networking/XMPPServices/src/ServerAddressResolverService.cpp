#include "Vornex/Tindral/Networking/ServerAddressResolverService.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

namespace Vornex {
namespace Tindral {
namespace Networking {

using namespace AccountManagement;
using Vornex::Foundation::List;
using Vornex::Foundation::String;

ServerAddressResolverService::ServerAddressResolverService():
	xmppClient(*this),
	signedOut(false)
{
}

ServerAddressResolverService::~ServerAddressResolverService()
{
	// Before the members the client's callbacks read go.
	xmppClient.signOut();
}

bool ServerAddressResolverService::configure(const String& id, const String& password, const List<Poco::Net::SocketAddress>& list)
{
	if (id.empty())
	{
		VXF_LOG_ERROR("Can't setup server address provider: server id is empty");
		return false;
	}
	std::lock_guard<std::mutex> lock(_mutex);
	serverId = id;
	accountPassword = password;
	addresses.clear();
	for (const Poco::Net::SocketAddress& address: list)
		addresses.push_back(address);
	return true;
}

XMPPError ServerAddressResolverService::signIn()
{
	signedOut = false;
	String id;
	String password;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		id = serverId;
		password = accountPassword;
	}
	XMPPError result = xmppGeneralError;
	const List<String> hosts = Core::InfoUtil::instance()->xmppServerAddresses(id);
	for (const String& host: hosts)
	{
		if (signedOut)
			return xmppInterrupted;
		result = xmppClient.signIn(id + "@" + host, password, 5222, xmppRoleServer, true, 20000);
		if (result == xmppSignedIn || result == xmppRegistered || result == xmppInterrupted)
			return result;
	}
	VXF_LOG_INFO("Unable to connect to any server from the list");
	return result;
}

bool ServerAddressResolverService::signOut()
{
	signedOut = true;
	return xmppClient.signOut();
}

bool ServerAddressResolverService::onGetDirectConnectionData(List<Poco::Net::SocketAddress>& result)
{
	std::lock_guard<std::mutex> lock(_mutex);
	result.clear();
	for (const Poco::Net::SocketAddress& address: addresses)
		result.push_back(address);
	return true;
}

} } } // namespace Vornex::Tindral::Networking
