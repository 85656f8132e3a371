#ifndef Vornex_Tindral_Network_RendezvousService_INCLUDED
#define Vornex_Tindral_Network_RendezvousService_INCLUDED

#include "Vornex/Foundation/List.h"

#include <Poco/Net/SocketAddress.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class RendezvousService
	/// What the public server asks of the XMPP rendezvous: announce the
	/// server's addresses under its identifier and PIN, or stop doing so.
	///
	/// The rendezvous registers its implementation with setInstance(); until
	/// it does, instance() is null and the server is not announced.
{
public:
	typedef Vornex::Foundation::List<Poco::Net::SocketAddress> AddressList;

	static RendezvousService* instance();
		/// The registered service, or null.

	static void setInstance(RendezvousService* service);
		/// Registers the service (null unregisters). The caller keeps it
		/// alive while it is registered.

	virtual ~RendezvousService();

	virtual bool isConfigured() = 0;
		/// Whether the rendezvous is on at all: without a server list it is
		/// off, said once at start and quiet afterwards.
	virtual bool configure(const AddressList& addresses) = 0;
		/// Stops the running services and starts them with the addresses.
	virtual void stopXmppServices() = 0;
		/// Breaks off a start or signs both accounts out.

protected:
	RendezvousService();

private:
	RendezvousService(const RendezvousService&) = delete;
	RendezvousService& operator=(const RendezvousService&) = delete;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_RendezvousService_INCLUDED
