#include "Vornex/Tindral/Networking/Bonjour/BonjourBrowseItem.h"

#include <dns_sd.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Bonjour {

using Vornex::Foundation::String;

BonjourBrowseItem::BonjourBrowseItem(const String& name, const String& type, const String& domain, int interfaceIndex):
	name(name),
	type(type),
	domain(domain),
	port(-1),
	address(Poco::Net::IPAddress::IPv4),
	ttl(0),
	interfaceIndex(interfaceIndex)
{
}

BonjourBrowseItem::~BonjourBrowseItem()
{
}

void BonjourBrowseItem::parseTxtRecord(const unsigned char* bytes, int length)
{
	if (!bytes || length <= 0 || length > 0xFFFF)
		return;
	const uint16_t size = static_cast<uint16_t>(length);
	const uint16_t count = TXTRecordGetCount(size, bytes);
	for (uint16_t index = 0; index < count; ++index)
	{
		char key[512] = {0};
		uint8_t valueLength = 0;
		const void* value = nullptr;
		if (TXTRecordGetItemAtIndex(size, bytes, index, sizeof(key), key, &valueLength, &value) != kDNSServiceErr_NoError)
			continue;
		key[sizeof(key) - 1] = 0;
		(*txtRecord)[String(key)] = value ? String(static_cast<const char*>(value), valueLength) : String();
	}
}

} } } } // namespace Vornex::Tindral::Networking::Bonjour
