#ifndef Vornex_Tindral_Transcoding_EncryptionState_INCLUDED
#define Vornex_Tindral_Transcoding_EncryptionState_INCLUDED

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/String.h"

#include <Poco/Crypto/Cipher.h>
#include <Poco/Crypto/CipherKey.h>
#include <Poco/Crypto/CryptoTransform.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class EncryptionState: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	/// The AES-128-CBC key and initialisation vector of one encrypted live
	/// session, and the random path by which its playlists name the key.
	/// Immutable once made; safe to read from any thread. Key material is
	/// never logged.
{
public:
	EncryptionState();
		/// Fresh random key, vector and key path. Throws
		/// Poco::NotFoundException when the cipher is unknown.

	Vornex::Foundation::Buffer key() const;
		/// The 16 key bytes.
	Vornex::Foundation::Buffer inititalizationVector() const;
		/// The 16 vector bytes.
	Vornex::Foundation::String keyPath() const;
		/// A random UUID in its 36-character text form.

	Poco::Crypto::CryptoTransform::Ptr createCryptoTransform() const;
		/// A new PKCS#7-padding encryptor starting from the vector; one
		/// per segment, used by one thread.

protected:
	~EncryptionState() override;

private:
	EncryptionState(const EncryptionState&) = delete;
	EncryptionState& operator=(const EncryptionState&) = delete;

	Poco::Crypto::CipherKey _cipherKey;
	mutable Poco::Crypto::Cipher::Ptr _cipher;
	Vornex::Foundation::String _keyPath;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_EncryptionState_INCLUDED
