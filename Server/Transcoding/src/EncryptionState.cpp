#include "Vornex/Tindral/Transcoding/EncryptionState.h"

#include <Poco/Crypto/CipherFactory.h>
#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>

#include <openssl/rand.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

namespace {

const std::size_t AES_128_BYTES = 16;

// Key and vector come straight from OpenSSL's generator, so their quality
// does not depend on a fallback source.
Poco::Crypto::CipherKey::ByteVec randomBytes(std::size_t count)
{
	Poco::Crypto::CipherKey::ByteVec bytes(count);
	if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
		throw Poco::IOException("No random bytes for the session key");
	return bytes;
}

} // namespace

EncryptionState::EncryptionState():
	_cipherKey("AES128", randomBytes(AES_128_BYTES), randomBytes(AES_128_BYTES)),
	_cipher(Poco::Crypto::CipherFactory::defaultFactory().createCipher(_cipherKey)),
	// The key path names a secret: random, so it reveals neither the host
	// nor the time and cannot be guessed from another session's.
	_keyPath(Poco::UUIDGenerator::defaultGenerator().createRandom().toString())
{
}

EncryptionState::~EncryptionState()
{
}

Buffer EncryptionState::key() const
{
	const Poco::Crypto::CipherKey::ByteVec& bytes = _cipherKey.getKey();
	return Buffer(bytes.begin(), bytes.end());
}

Buffer EncryptionState::inititalizationVector() const
{
	const Poco::Crypto::CipherKey::ByteVec& bytes = _cipherKey.getIV();
	return Buffer(bytes.begin(), bytes.end());
}

String EncryptionState::keyPath() const
{
	return _keyPath;
}

Poco::Crypto::CryptoTransform::Ptr EncryptionState::createCryptoTransform() const
{
	return _cipher->createEncryptor();
}

} } } // namespace Vornex::Tindral::Transcoding
