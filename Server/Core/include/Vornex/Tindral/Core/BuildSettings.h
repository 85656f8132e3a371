#ifndef Vornex_Tindral_Core_BuildSettings_INCLUDED
#define Vornex_Tindral_Core_BuildSettings_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Core {

class BuildSettings
	/// The texts that are fixed per build rather than written in the code:
	/// the default pass phrase of the server's key file and the constants
	/// that clients share with the server (docs/client-protocol.md). They
	/// come from the CMake cache (Server/Core/CMakeLists.txt) and are
	/// never logged.
{
public:
	static Vornex::Foundation::String privateKeyPassphrase();
		/// The pass phrase under which the server's key file is written
		/// and read (QUILLON_PRIVATE_KEY_PASSPHRASE).

	static Vornex::Foundation::String verificationPrefix();
		/// The 2 characters put in front of the certificate hash before it
		/// is digested into the verification value
		/// (QUILLON_VERIFICATION_PREFIX).

	static Vornex::Foundation::String verificationSuffix();
		/// The 2 characters put behind it (QUILLON_VERIFICATION_SUFFIX).

	static unsigned char certificateHashByte();
		/// The byte appended to the certificate's DER form before it is
		/// digested into the certificate hash (QUILLON_CERTIFICATE_HASH_BYTE).

private:
	BuildSettings() = delete;
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_BuildSettings_INCLUDED
