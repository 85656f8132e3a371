#ifndef Vornex_Tindral_Network_X509CertificateGenerator_INCLUDED
#define Vornex_Tindral_Network_X509CertificateGenerator_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <openssl/types.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class X509CertificateGenerator
	/// Makes the server's self-signed TLS certificate with its RSA key, as
	/// two PEM files, and computes the certificate hash by which clients
	/// recognise this server's certificate.
	///
	/// The certificate: version 1, serial number 1, valid from now for 3650
	/// days, subject and issuer C=CA, O=Vornex, CN=localhost, an RSA key with
	/// public exponent 65537, signed with SHA-1. The key file holds the
	/// private key as an encrypted PKCS#8 PEM block (DES-EDE3-CBC) and is
	/// readable by its owner only.
	///
	/// The certificate hash: the SHA-1 digest, as 40 lower-case hexadecimal
	/// digits, of the certificate's DER form (at most its first 4096 bytes)
	/// followed by the certificate-hash byte of the build settings.
	///
	/// Stateless apart from the key size; the caller serialises generation.
{
	VXF_LOGGING_CATEGORY("core.x509")

public:
	enum
	{
		DEFAULT_KEY_BITS = 4096
	};

	static bool generateCertificate(const Vornex::Foundation::String& certificatePath, const Vornex::Foundation::String& privateKeyPath);
		/// Makes a new key and certificate with keyBits() bits, the key file
		/// encrypted under InfoUtil::getPrivateKeyPassword(), and writes both
		/// files, replacing existing ones. False when no key or certificate
		/// could be made; true otherwise, also when a file could not be
		/// written (logged; the caller checks both files).

	static bool generateCertificate(const Vornex::Foundation::String& certificatePath, const Vornex::Foundation::String& privateKeyPath,
		const Vornex::Foundation::String& passPhrase, int keyBits);
		/// The same with an explicit pass phrase and key size.

	static bool generateCertificateHash(const Vornex::Foundation::String& certificatePath, Vornex::Foundation::String& hash);
		/// The certificate hash of the first PEM certificate in the file.
		/// False, with hash empty, when the file cannot be opened or holds
		/// no PEM certificate.

	static bool certificateHash(const X509* certificate, Vornex::Foundation::String& hash);
		/// The certificate hash of a certificate in memory; false, with hash
		/// empty, when it cannot be encoded.

	static int keyBits();
		/// The RSA key size that generateCertificate() uses (4096 unless
		/// changed).

	static void setKeyBits(int bits);
		/// Changes the key size, for tests that cannot wait for 4096 bits.

private:
	X509CertificateGenerator() = delete;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_X509CertificateGenerator_INCLUDED
