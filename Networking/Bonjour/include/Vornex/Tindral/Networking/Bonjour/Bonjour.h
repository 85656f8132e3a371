#ifndef Vornex_Tindral_Networking_Bonjour_Bonjour_INCLUDED
#define Vornex_Tindral_Networking_Bonjour_Bonjour_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/BasicStringList.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Networking/Bonjour/BonjourBrowseItem.h"

#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Bonjour {

class Bonjour
	/// DNS-SD: announces the public server and finds services on the local
	/// network.
{
public:
	typedef Vornex::Foundation::BasicStringList<Vornex::Foundation::String> StringList;
	typedef Vornex::Foundation::Vector<BonjourBrowseItem::Ptr> Results;

	static Bonjour* createBonjour();
		/// A new service object; the caller owns it.

	virtual ~Bonjour()
	{
	}

	virtual bool registerService(const Vornex::Foundation::String& computerName,
		const Vornex::Foundation::String& serviceType, const Vornex::Foundation::String& certificateHash,
		const Vornex::Foundation::String& serviceName, Poco::UInt16 port) = 0;
		/// Replaces any current registration; true when the daemon accepted it.
	virtual void unregisterService() = 0;
	virtual bool browse(const StringList& types, const Vornex::Foundation::String& domain, Results& results) = 0;
		/// Appends the instances found to results.
	virtual bool resolve(BonjourBrowseItem::Ptr item) = 0;
		/// Fills host, port, TXT record, address and ttl of the item.
};

} } } } // namespace Vornex::Tindral::Networking::Bonjour

#endif // Vornex_Tindral_Networking_Bonjour_Bonjour_INCLUDED
