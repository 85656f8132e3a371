/*
 * Creates an RSA key with a self-signed certificate, writes both as PEM files, and computes a hash
 * that identifies a certificate. Generation runs in a fixed order: the key is made and checked,
 * the certificate is filled in and signed with it, then the encrypted key and the certificate are
 * written. OpenSSL objects and files sit in owning pointers, so an early return frees them. The
 * default key size is a process-wide atomic, the one state that calls share.
 */
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include "Vornex/Tindral/Core/BuildSettings.h"
#include "Vornex/Tindral/Core/InfoUtil.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

const long VALIDITY_SECONDS = 315360000L; // 3650 days
const int PUBLIC_EXPONENT = 65537;
const int MAX_DER_BYTES = 4096;

// Atomic because one thread may set it while another generates. The short generateCertificate()
// reads it once per call, so a change applies to later keys.
std::atomic<int> keyBitsSetting(X509CertificateGenerator::DEFAULT_KEY_BITS);

struct PKeyDeleter
{
	void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PKeyContextDeleter
{
	void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct X509Deleter
{
	void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BigNumDeleter
{
	void operator()(BIGNUM* number) const { BN_free(number); }
};
// The writers close the file themselves after release() to see the result of fclose(); this
// deleter covers the paths that return earlier.
struct FileCloser
{
	void operator()(FILE* file) const
	{
		if (file)
			std::fclose(file);
	}
};

typedef std::unique_ptr<EVP_PKEY, PKeyDeleter> PKeyPtr;
typedef std::unique_ptr<EVP_PKEY_CTX, PKeyContextDeleter> PKeyContextPtr;
typedef std::unique_ptr<X509, X509Deleter> X509Ptr;
typedef std::unique_ptr<BIGNUM, BigNumDeleter> BigNumPtr;

// Returns an empty pointer on any failure, so callers test just the pointer. The exponent stays
// owned here, as the set1 call copies it.
PKeyPtr generateCheckedKey(int bits)
{
	PKeyContextPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
	BigNumPtr exponent(BN_new());
	if (!context || !exponent || !BN_set_word(exponent.get(), PUBLIC_EXPONENT))
		return PKeyPtr();
	if (EVP_PKEY_keygen_init(context.get()) <= 0
		|| EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0
		|| EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0)
		return PKeyPtr();

	EVP_PKEY* raw = nullptr;
	if (EVP_PKEY_keygen(context.get(), &raw) <= 0)
		return PKeyPtr();
	PKeyPtr key(raw);

	PKeyContextPtr checkContext(EVP_PKEY_CTX_new(key.get(), nullptr));
	// Anything but 1 counts as failure, since the check can also return negative values for
	// errors.
	if (!checkContext || EVP_PKEY_check(checkContext.get()) != 1)
		return PKeyPtr();
	return key;
}

bool setName(X509_NAME* name)
{
	static const char* const entries[][2] = {{"C", "CA"}, {"O", "Vornex"}, {"CN", "localhost"}};
	for (const auto& entry : entries)
	{
		// The -1 length makes OpenSSL measure the string; the second -1 appends the entry and 0
		// gives it its own name component, so the order of the table is the order in the name.
		if (!X509_NAME_add_entry_by_txt(name, entry[0], MBSTRING_ASC,
				reinterpret_cast<const unsigned char*>(entry[1]), -1, -1, 0))
			return false;
	}
	return true;
}

FILE* openPrivateFile(const String& path)
	/// The key file is created, or truncated, readable by its owner only.
{
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (fd < 0)
		return nullptr;
	// The mode given to open() counts only when the file is created. A file that already existed
	// keeps its old mode, so it is narrowed here before any key bytes are written.
	if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
	{
		::close(fd);
		return nullptr;
	}
	// On success the stream owns the descriptor and fclose() closes both; on failure the
	// descriptor is still ours to close.
	FILE* file = ::fdopen(fd, "wb");
	if (!file)
		::close(fd);
	return file;
}

bool writePrivateKey(EVP_PKEY* key, const String& path, const String& passPhrase)
{
	std::unique_ptr<FILE, FileCloser> file(openPrivateFile(path));
	if (!file)
		return false;
	const bool written = PEM_write_PrivateKey(file.get(), key, EVP_des_ede3_cbc(),
		reinterpret_cast<const unsigned char*>(passPhrase.data()), static_cast<int>(passPhrase.size()), nullptr, nullptr) == 1;
	// fclose() comes first so that it runs even after a failed write. It also flushes the buffer,
	// so a full disk may show up only here.
	return std::fclose(file.release()) == 0 && written;
}

bool writeCertificate(X509* certificate, const String& path)
{
	std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
	if (!file)
		return false;
	const bool written = PEM_write_X509(file.get(), certificate) == 1;
	return std::fclose(file.release()) == 0 && written;
}

String lowerHex(const unsigned char* bytes, unsigned int length)
{
	static const char digits[] = "0123456789abcdef";
	String text;
	text.reserve(length * 2);
	for (unsigned int i = 0; i < length; ++i)
	{
		// High half first: 0xAF gives "af", and a byte below 16 keeps its leading zero.
		text += digits[bytes[i] >> 4];
		text += digits[bytes[i] & 0x0F];
	}
	return text;
}

} // namespace

bool X509CertificateGenerator::generateCertificate(const String& certificatePath, const String& privateKeyPath)
{
	return generateCertificate(certificatePath, privateKeyPath, Core::InfoUtil::instance()->getPrivateKeyPassword(), keyBits());
}

bool X509CertificateGenerator::generateCertificate(const String& certificatePath, const String& privateKeyPath,
	const String& passPhrase, int bits)
{
	PKeyPtr key = generateCheckedKey(bits);
	if (!key)
	{
		VXF_LOG_ERROR_STATIC("RSA_generate_key() failed");
		return false;
	}

	X509Ptr certificate(X509_new());
	if (!certificate)
	{
		VXF_LOG_ERROR_STATIC("Allocation of x509 object failed");
		return false;
	}

	// Version 1: the version field keeps its default and there are no extensions.
	if (!ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1)
		|| !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
		|| !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), VALIDITY_SECONDS)
		|| !X509_set_pubkey(certificate.get(), key.get())
		|| !setName(X509_get_subject_name(certificate.get()))
		|| !X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()))
		|| X509_sign(certificate.get(), key.get(), EVP_sha1()) <= 0)
	{
		VXF_LOG_ERROR_STATIC("Allocation of x509 object failed");
		return false;
	}

	if (!writePrivateKey(key.get(), privateKeyPath, passPhrase))
		VXF_LOG_ERROR_STATIC("Error writing pem file %s", privateKeyPath.c_str());
	if (!writeCertificate(certificate.get(), certificatePath))
		VXF_LOG_ERROR_STATIC("Error writing cert file %s", certificatePath.c_str());
	return true;
}

bool X509CertificateGenerator::generateCertificateHash(const String& certificatePath, String& hash)
{
	hash.clear();
	std::unique_ptr<FILE, FileCloser> file(std::fopen(certificatePath.c_str(), "rb"));
	if (!file)
		return false;
	X509Ptr certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
	if (!certificate)
		return false;
	return certificateHash(certificate.get(), hash);
}

// SHA-1 over the DER form, cut to MAX_DER_BYTES, plus one byte from the build settings. An
// 800-byte certificate is hashed as 801 bytes, a 5000-byte one as 4097. The result thus differs
// from an ordinary SHA-1 fingerprint, and changing the limit or the byte changes the hashes. On
// failure the hash is left empty.
bool X509CertificateGenerator::certificateHash(const X509* certificate, String& hash)
{
	hash.clear();
	if (!certificate)
		return false;
	const int length = i2d_X509(certificate, nullptr);
	if (length <= 0)
		return false;
	std::vector<unsigned char> der(static_cast<std::size_t>(length));
	// i2d_X509() moves the pointer it is given past the data, so it gets a copy and not the start
	// of the buffer.
	unsigned char* out = der.data();
	if (i2d_X509(certificate, &out) != length)
		return false;
	if (der.size() > static_cast<std::size_t>(MAX_DER_BYTES))
		der.resize(MAX_DER_BYTES);
	der.push_back(Core::BuildSettings::certificateHashByte());

	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int digestLength = 0;
	if (EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1)
		return false;
	hash = lowerHex(digest, digestLength);
	return true;
}

int X509CertificateGenerator::keyBits()
{
	return keyBitsSetting.load();
}

void X509CertificateGenerator::setKeyBits(int bits)
{
	keyBitsSetting.store(bits);
}

} } } // namespace Vornex::Tindral::Network
