/*
 * Turns text into the encrypted Base64 form and back. Both directions go through one cipher
 * routine that works on raw bytes, with Base64 added after encryption and removed before
 * decryption. The JSON entry point only produces text and hands it to the string one. No state is
 * kept between calls, and failures come back as an empty string.
 */
#include "Vornex/Tindral/Networking/TrackerService/CryptoHelper.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>

#include <json/writer.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <sstream>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

using Vornex::Foundation::String;

namespace {

typedef std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> CipherContext;

// Reads 16 bytes of key unchecked, so callers must test its length first. output is set only on
// success.
bool crypt(bool encrypt, const std::string& input, const String& key, std::string& output)
{
	unsigned char keyBytes[CryptoHelper::KEY_SIZE];
	unsigned char iv[CryptoHelper::KEY_SIZE];
	for (int i = 0; i < CryptoHelper::KEY_SIZE; ++i)
	{
		keyBytes[i] = static_cast<unsigned char>(key[i]);
		iv[i] = CryptoHelper::ivByte();
	}
	CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
	if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, keyBytes, iv, encrypt ? 1 : 0) != 1)
		return false;
	// Leaves room for the padding block: encrypting 20 bytes writes 16 in the update and 16 in the
	// final step, 32 in a buffer of 52.
	std::vector<unsigned char> buffer(input.size() + 2 * CryptoHelper::KEY_SIZE);
	int written = 0;
	int last = 0;
	if (EVP_CipherUpdate(context.get(), buffer.data(), &written, reinterpret_cast<const unsigned char*>(input.data()),
			static_cast<int>(input.size())) != 1
		|| EVP_CipherFinal_ex(context.get(), buffer.data() + written, &last) != 1)
	{
		// OpenSSL's error queue belongs to the thread; entries left here would surface in its next
		// unrelated OpenSSL call.
		ERR_clear_error();
		return false;
	}
	output.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(written + last));
	return true;
}

} // namespace

unsigned char CryptoHelper::ivByte()
{
	return static_cast<unsigned char>(QUILLON_TRACKER_IV_BYTE);
}

String CryptoHelper::encryptString(const String& text, const String& key)
{
	if (key.size() < KEY_SIZE)
	{
		VXF_LOG_ERROR_STATIC("key is invalid!");
		return String();
	}
	std::string cipherText;
	if (!crypt(true, text, key, cipherText))
		return String();
	std::ostringstream out;
	Poco::Base64Encoder encoder(out);
	encoder.rdbuf()->setLineLength(0);
	encoder << cipherText;
	// Flushes the last incomplete group with its "=" padding; before this, out may lack the tail.
	encoder.close();
	return out.str();
}

String CryptoHelper::encryptJson(const Json::Value& value, const String& key)
{
	// Catches only the empty key; encryptString() refuses one of 1 to 15 bytes.
	if (key.empty())
	{
		VXF_LOG_ERROR_STATIC("key is invalid!");
		return String();
	}
	Json::FastWriter writer;
	return encryptString(writer.write(value), key);
}

String CryptoHelper::decryptString(const String& text, const String& key)
{
	if (key.size() < KEY_SIZE)
	{
		VXF_LOG_ERROR_STATIC("Error while decrypting string: %s", "key is invalid");
		return String();
	}
	std::string cipherText;
	try
	{
		std::istringstream in(text);
		Poco::Base64Decoder decoder(in);
		// Reading through the stream buffer lets the decoder's exception for malformed Base64
		// reach the catch below, where operator >> would turn it into a stream state.
		cipherText.assign(std::istreambuf_iterator<char>(decoder), std::istreambuf_iterator<char>());
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR_STATIC("Error while decrypting string: %s", e.displayText().c_str());
		return String();
	}
	std::string plain;
	if (!crypt(false, cipherText, key, plain))
	{
		VXF_LOG_ERROR_STATIC("Error while decrypting string: %s", "bad decrypt");
		return String();
	}
	// Also empty when an empty text was encrypted, so an empty result alone does not prove
	// failure.
	return plain;
}

} } } } // namespace Vornex::Tindral::Networking::TrackerService
