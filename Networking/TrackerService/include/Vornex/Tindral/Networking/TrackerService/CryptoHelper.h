#ifndef Vornex_Tindral_Networking_TrackerService_CryptoHelper_INCLUDED
#define Vornex_Tindral_Networking_TrackerService_CryptoHelper_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

class CryptoHelper
	/// The encrypted form of the tracker state: AES-128-CBC with PKCS#7
	/// padding, the key being the first 16 bytes of the key text as they
	/// stand, a fixed IV of 16 equal bytes (the build setting
	/// QUILLON_TRACKER_IV_BYTE), one-line Base64. The tracker and clients
	/// decrypt it, so the form is fixed. It hides the state only from
	/// whoever does not know the remote id.
{
	VXF_LOGGING_CATEGORY("core.trackerService")

public:
	enum
	{
		KEY_SIZE = 16
	};

	static Vornex::Foundation::String encryptString(const Vornex::Foundation::String& text, const Vornex::Foundation::String& key);
		/// Empty when the key is shorter than 16 bytes.
	static Vornex::Foundation::String encryptJson(const Json::Value& value, const Vornex::Foundation::String& key);
		/// Encrypts the compact JSON text of value and its line feed.
	static Vornex::Foundation::String decryptString(const Vornex::Foundation::String& text, const Vornex::Foundation::String& key);
		/// The plaintext, or empty on any failure.
	static unsigned char ivByte();
};

} } } } // namespace Vornex::Tindral::Networking::TrackerService

#endif // Vornex_Tindral_Networking_TrackerService_CryptoHelper_INCLUDED
