#ifndef Vornex_Tindral_Networking_Bonjour_BonjourBrowseItem_INCLUDED
#define Vornex_Tindral_Networking_Bonjour_BonjourBrowseItem_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Bonjour {

class BonjourBrowseItem: public Vornex::Foundation::RefCountedObject
	/// One service instance found by browsing; resolving fills the rest.
{
public:
	typedef Vornex::Foundation::AutoPtr<BonjourBrowseItem> Ptr;
	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::String> TxtRecord;

	BonjourBrowseItem(const Vornex::Foundation::String& name, const Vornex::Foundation::String& type,
		const Vornex::Foundation::String& domain, int interfaceIndex);

	void parseTxtRecord(const unsigned char* bytes, int length);
		/// Adds the record's entries; a later entry replaces an earlier one
		/// with the same key. Malformed records add what can be read.

	Vornex::Foundation::String name;
	Vornex::Foundation::String type;
	Vornex::Foundation::String domain;
	Vornex::Foundation::String host;
	int port;
	Poco::Net::IPAddress address;
	Poco::UInt32 ttl;
	TxtRecord txtRecord;
	int interfaceIndex;

protected:
	~BonjourBrowseItem() override;
};

} } } } // namespace Vornex::Tindral::Networking::Bonjour

#endif // Vornex_Tindral_Networking_Bonjour_BonjourBrowseItem_INCLUDED
