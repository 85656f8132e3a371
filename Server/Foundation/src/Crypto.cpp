#include "Vornex/Foundation/Crypto.h"

#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstring>
#include <new>

#ifndef QUILLON_CLIENT_PASSWORD_SALT
#error "QUILLON_CLIENT_PASSWORD_SALT must be set by the build"
#endif

namespace Vornex {
namespace Foundation {
namespace Crypto {

namespace {

const std::size_t DIGEST_SIZE = 32;
const std::size_t HASH_BYTES = 32;
const unsigned int CLIENT_ITERATIONS = 10000;
const unsigned int SERVER_ITERATIONS = 10;

class HmacContext
	/// HMAC-SHA-256 keyed once, restarted per message.
{
public:
	HmacContext(const unsigned char* key, std::size_t keyLength)
	{
		mbedtls_md_init(&_context);
		int rc = mbedtls_md_setup(&_context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
		if (rc == 0)
			rc = mbedtls_md_hmac_starts(&_context, key, keyLength);
		if (rc != 0)
		{
			mbedtls_md_free(&_context);
			throw std::bad_alloc();
		}
	}

	~HmacContext()
	{
		mbedtls_md_free(&_context);
	}

	HmacContext(const HmacContext&) = delete;
	HmacContext& operator=(const HmacContext&) = delete;

	void begin()
	{
		mbedtls_md_hmac_reset(&_context);
	}

	void update(const unsigned char* data, std::size_t length)
	{
		mbedtls_md_hmac_update(&_context, data, length);
	}

	void finish(unsigned char* digest)
	{
		mbedtls_md_hmac_finish(&_context, digest);
	}

private:
	mbedtls_md_context_t _context;
};

String hashText(const String& password, const String& salt, unsigned int iterations)
{
	unsigned char hash[HASH_BYTES];
	PKCS5_PBKDF2_HMAC(reinterpret_cast<const unsigned char*>(password.data()), password.size(),
		reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
		hash, sizeof(hash), iterations);
	String result;
	result.reserve(2 * sizeof(hash));
	for (unsigned char byte: hash)
		result += String::numberHex(static_cast<unsigned int>(byte), 2);
	mbedtls_platform_zeroize(hash, sizeof(hash));
	return result;
}

}

void PKCS5_PBKDF2_HMAC(const unsigned char* password, Poco::UInt64 passwordLength,
	const unsigned char* salt, Poco::UInt64 saltLength,
	unsigned char* output, Poco::UInt64 keyLength, unsigned int iterations)
{
	if (keyLength == 0)
		return;

	HmacContext hmac(password, static_cast<std::size_t>(passwordLength));
	unsigned char u[DIGEST_SIZE];
	unsigned char t[DIGEST_SIZE];
	Poco::UInt64 written = 0;
	Poco::UInt32 block = 1;
	while (written < keyLength)
	{
		const unsigned char counter[4] =
		{
			static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
			static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)
		};
		hmac.begin();
		hmac.update(salt, static_cast<std::size_t>(saltLength));
		hmac.update(counter, sizeof(counter));
		hmac.finish(u);
		std::memcpy(t, u, DIGEST_SIZE);
		for (unsigned int i = 1; i < iterations; ++i)
		{
			hmac.begin();
			hmac.update(u, DIGEST_SIZE);
			hmac.finish(u);
			for (std::size_t k = 0; k < DIGEST_SIZE; ++k)
				t[k] ^= u[k];
		}
		std::size_t n = static_cast<std::size_t>(std::min<Poco::UInt64>(DIGEST_SIZE, keyLength - written));
		std::memcpy(output + written, t, n);
		written += n;
		++block;
	}
	mbedtls_platform_zeroize(u, sizeof(u));
	mbedtls_platform_zeroize(t, sizeof(t));
}

String encryptPassword(const String& password)
{
	return hashText(password, String(QUILLON_CLIENT_PASSWORD_SALT), CLIENT_ITERATIONS);
}

String applyServerSalt(const String& passwordHash, const String& serverSalt)
{
	return hashText(passwordHash, serverSalt, SERVER_ITERATIONS);
}

} } } // namespace Vornex::Foundation::Crypto
