#include "../Settings/SettingsTestSupport.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Core/BuildSettings.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>

using QuillonTest::readFile;
using QuillonTest::TempDir;
using QuillonTest::writeFile;
using Vornex::Foundation::String;
using Vornex::Tindral::Network::X509CertificateGenerator;

namespace {

const int TEST_KEY_BITS = 1024;

struct X509Free
{
	void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree
{
	void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
typedef std::unique_ptr<X509, X509Free> X509Ptr;
typedef std::unique_ptr<EVP_PKEY, PKeyFree> PKeyPtr;

X509Ptr readCertificate(const std::string& path)
{
	FILE* file = std::fopen(path.c_str(), "r");
	if (!file)
		return X509Ptr();
	X509Ptr certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
	std::fclose(file);
	return certificate;
}

PKeyPtr readKey(const std::string& path, const std::string& passPhrase)
{
	FILE* file = std::fopen(path.c_str(), "r");
	if (!file)
		return PKeyPtr();
	PKeyPtr key(PEM_read_PrivateKey(file, nullptr, nullptr, const_cast<char*>(passPhrase.c_str())));
	std::fclose(file);
	return key;
}

std::string nameText(X509_NAME* name)
{
	BIO* bio = BIO_new(BIO_s_mem());
	X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE);
	char* data = nullptr;
	const long length = BIO_get_mem_data(bio, &data);
	std::string text(data, static_cast<std::size_t>(length));
	BIO_free(bio);
	return text;
}

class X509CertificateGeneratorTest: public ::testing::Test
{
protected:
	X509CertificateGeneratorTest(): dir("x509"), certificate(dir.file("cert.pem")), key(dir.file("key.pem"))
	{
		SettingsTest::LogCapture::instance().clear();
	}

	TempDir dir;
	std::string certificate;
	std::string key;
};

} // namespace

TEST_F(X509CertificateGeneratorTest, MakesTheSelfSignedCertificate)
{
	const std::time_t before = std::time(nullptr);
	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(certificate, key, "secret", TEST_KEY_BITS));
	const std::time_t after = std::time(nullptr);

	X509Ptr x509 = readCertificate(certificate);
	ASSERT_TRUE(x509);
	EXPECT_EQ(0, X509_get_version(x509.get())); // version 1
	EXPECT_EQ(1, ASN1_INTEGER_get(X509_get0_serialNumber(x509.get())));
	EXPECT_EQ("C = CA, O = Vornex, CN = localhost", nameText(X509_get_subject_name(x509.get())));
	EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(x509.get()), X509_get_issuer_name(x509.get())));
	EXPECT_EQ(0, X509_get_ext_count(x509.get()));
	EXPECT_EQ(NID_sha1WithRSAEncryption, X509_get_signature_nid(x509.get()));

	int days = 0;
	int seconds = 0;
	ASSERT_TRUE(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x509.get()), X509_get0_notAfter(x509.get())));
	EXPECT_EQ(3650, days);
	EXPECT_EQ(0, seconds);
	std::time_t lower = before - 1;
	std::time_t upper = after + 1;
	EXPECT_EQ(1, X509_cmp_time(X509_get0_notBefore(x509.get()), &lower));
	EXPECT_EQ(-1, X509_cmp_time(X509_get0_notBefore(x509.get()), &upper));

	PKeyPtr publicKey(X509_get_pubkey(x509.get()));
	ASSERT_TRUE(publicKey);
	EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_base_id(publicKey.get()));
	EXPECT_EQ(TEST_KEY_BITS, EVP_PKEY_bits(publicKey.get()));
	BIGNUM* exponent = nullptr;
	ASSERT_TRUE(EVP_PKEY_get_bn_param(publicKey.get(), "e", &exponent));
	EXPECT_EQ(65537u, BN_get_word(exponent));
	BN_free(exponent);
	EXPECT_EQ(1, X509_verify(x509.get(), publicKey.get())); // signed by its own key
}

TEST_F(X509CertificateGeneratorTest, KeyFileIsEncryptedAndPrivate)
{
	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(certificate, key, "secret", TEST_KEY_BITS));
	EXPECT_EQ(0600u, SettingsTest::fileMode(key));
	EXPECT_EQ(0u, readFile(key).find("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));

	EXPECT_FALSE(readKey(key, "wrong"));
	PKeyPtr privateKey = readKey(key, "secret");
	ASSERT_TRUE(privateKey);
	X509Ptr x509 = readCertificate(certificate);
	EXPECT_EQ(1, X509_check_private_key(x509.get(), privateKey.get()));

	// An existing key file that others could read is narrowed on rewrite.
	::chmod(key.c_str(), 0644);
	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(certificate, key, "secret", TEST_KEY_BITS));
	EXPECT_EQ(0600u, SettingsTest::fileMode(key));
}

TEST_F(X509CertificateGeneratorTest, CertificateHash)
{
	String hash;
	EXPECT_FALSE(X509CertificateGenerator::generateCertificateHash(dir.file("missing.pem"), hash));
	EXPECT_TRUE(hash.empty());
	writeFile(dir.file("text.pem"), std::string(200, 'x'));
	hash = "stale";
	EXPECT_FALSE(X509CertificateGenerator::generateCertificateHash(dir.file("text.pem"), hash));
	EXPECT_TRUE(hash.empty());

	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(certificate, key, "secret", TEST_KEY_BITS));
	ASSERT_TRUE(X509CertificateGenerator::generateCertificateHash(certificate, hash));
	String again;
	ASSERT_TRUE(X509CertificateGenerator::generateCertificateHash(certificate, again));
	EXPECT_EQ(hash, again);

	// The digest of the DER form with the hash byte appended.
	X509Ptr x509 = readCertificate(certificate);
	unsigned char* der = nullptr;
	const int length = i2d_X509(x509.get(), &der);
	std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
	OPENSSL_free(der);
	bytes += static_cast<char>(Vornex::Tindral::Core::BuildSettings::certificateHashByte());
	EXPECT_EQ(Vornex::Foundation::Buffer(bytes.begin(), bytes.end()).SHA1(), hash);

	// A file with several certificates: the first one counts.
	const std::string first = readFile(certificate);
	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(dir.file("other.pem"), dir.file("otherkey.pem"), "secret", TEST_KEY_BITS));
	String otherHash;
	ASSERT_TRUE(X509CertificateGenerator::generateCertificateHash(dir.file("other.pem"), otherHash));
	EXPECT_NE(hash, otherHash);
	writeFile(dir.file("chain.pem"), first + readFile(dir.file("other.pem")));
	ASSERT_TRUE(X509CertificateGenerator::generateCertificateHash(dir.file("chain.pem"), again));
	EXPECT_EQ(hash, again);
}

TEST_F(X509CertificateGeneratorTest, UnwritableFilesAreLoggedButNotFailures)
{
	EXPECT_TRUE(X509CertificateGenerator::generateCertificate(dir.file("no/cert.pem"), dir.file("no/key.pem"), "secret", TEST_KEY_BITS));
	EXPECT_EQ((std::vector<std::string>{"Error writing pem file " + dir.file("no/key.pem"),
		"Error writing cert file " + dir.file("no/cert.pem")}),
		SettingsTest::LogCapture::instance().texts("core.x509"));
}

TEST_F(X509CertificateGeneratorTest, KeyGenerationFailure)
{
	EXPECT_FALSE(X509CertificateGenerator::generateCertificate(certificate, key, "secret", 16));
	EXPECT_EQ(std::vector<std::string>{"RSA_generate_key() failed"}, SettingsTest::LogCapture::instance().texts("core.x509"));
	EXPECT_FALSE(SettingsTest::fileExists(certificate));
	EXPECT_FALSE(SettingsTest::fileExists(key));
}

TEST_F(X509CertificateGeneratorTest, DefaultKeySize)
{
	EXPECT_EQ(4096, X509CertificateGenerator::keyBits());
}
