#ifndef Vornex_Foundation_Crypto_INCLUDED
#define Vornex_Foundation_Crypto_INCLUDED

#include "Vornex/Foundation/String.h"

#include <Poco/Types.h>

namespace Vornex {
namespace Foundation {
namespace Crypto {

// Password hashes: PBKDF2 over HMAC-SHA-256, written as 64 upper-case
// hexadecimal digits. Every function may run on any thread at once.

void PKCS5_PBKDF2_HMAC(const unsigned char* password, Poco::UInt64 passwordLength,
	const unsigned char* salt, Poco::UInt64 saltLength,
	unsigned char* output, Poco::UInt64 keyLength, unsigned int iterations);
	/// Writes keyLength bytes of PBKDF2 (PKCS #5 v2.0) with HMAC-SHA-256 to
	/// output. An iteration count of 0 counts as 1; a keyLength of 0 writes
	/// nothing.

String encryptPassword(const String& password);
	/// The stored form of a password: PBKDF2 with the fixed client salt,
	/// 10,000 iterations, 32 bytes. Clients compute the same value.

String applyServerSalt(const String& passwordHash, const String& serverSalt);
	/// Binds a stored hash to one server: PBKDF2 with the hash text as the
	/// password and the server's password salt as the salt, 10 iterations,
	/// 32 bytes.

} } } // namespace Vornex::Foundation::Crypto

#endif // Vornex_Foundation_Crypto_INCLUDED
