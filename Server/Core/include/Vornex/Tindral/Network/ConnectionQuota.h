#ifndef Vornex_Tindral_Network_ConnectionQuota_INCLUDED
#define Vornex_Tindral_Network_ConnectionQuota_INCLUDED

#include "Vornex/Tindral/Network/ConnectionLimits.h"

#include <Poco/RefCountedObject.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class ConnectionQuota: public Poco::RefCountedObject
	/// What the connections of each client address hold at once: open
	/// connections, and bytes of request bodies read ahead for them. The
	/// accept loop opens, the connections give back; any thread may ask.
{
public:
	explicit ConnectionQuota(const ConnectionLimits& limits);

	enum Admission
	{
		ADMITTED,
		ADDRESS_FULL, ///< the address has its most connections open
		SERVER_FULL   ///< the server has its most connections open
	};

	Admission open(const std::string& host);
		/// Counts one more connection of host, unless a limit is reached.

	void close(const std::string& host);
		/// One connection of host less.

	std::string busiestHost(int& connections) const;
		/// The address with the most open connections, and their number.

	int connections() const;
		/// Open connections in all.

	bool reserveBytes(const std::string& host, std::size_t bytes);
		/// Takes bytes of the buffer budget for a connection of host; false,
		/// taking nothing, when the budget in all or host's share would be
		/// exceeded.

	void releaseBytes(const std::string& host, std::size_t bytes);
		/// Gives back what reserveBytes() took.

	std::size_t reserved() const;
		/// Bytes taken in all.

protected:
	~ConnectionQuota() override;

private:
	struct Use
	{
		int connections = 0;
		std::size_t bytes = 0;
	};

	void forgetIfUnused(std::map<std::string, Use>::iterator it);

	ConnectionQuota(const ConnectionQuota&) = delete;
	ConnectionQuota& operator=(const ConnectionQuota&) = delete;

	const ConnectionLimits _limits;
	mutable std::mutex _mutex;
	std::map<std::string, Use> _byHost;
	int _connections;
	std::size_t _bytes;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ConnectionQuota_INCLUDED
