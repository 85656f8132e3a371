#include "SettingsTestSupport.h"
#include "QuillonTest/KeyBitsScope.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Core/BuildSettings.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

using QuillonTest::readFile;
using QuillonTest::writeFile;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::BuildSettings;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Network::X509CertificateGenerator;

namespace {

class CertificateFilesTest: public ::testing::Test
{
protected:
	CertificateFilesTest()
	{
		SettingsTest::LogCapture::instance().clear();
	}

	std::string certificatePath() const { return folder.file("Data/Certificate/cert.pem"); }
	std::string keyPath() const { return folder.file("Data/Certificate/key.pem"); }

	void useFakeGenerator(InfoUtil& info, std::size_t certificateSize, std::size_t keySize, bool result = true)
		/// A generator that writes files of the given sizes instead of making keys.
	{
		info.setCertificateGenerator([this, certificateSize, keySize, result](const String& certificate, const String& key)
		{
			++generatorCalls;
			writeFile(certificate, std::string(certificateSize, 'c'));
			writeFile(key, std::string(keySize, 'k'));
			return result;
		});
	}

	std::vector<std::string> infoLog()
	{
		return SettingsTest::LogCapture::instance().texts("core.infoUtil");
	}

	SettingsTest::AppSupportFolder folder;
	int generatorCalls = 0;
};

std::string sha1(const std::string& text)
{
	return Buffer(text.begin(), text.end()).SHA1();
}

} // namespace

TEST_F(CertificateFilesTest, FirstLookUpMakesAndRecordsTheFiles)
{
	InfoUtil info;
	String certificate;
	String key;
	{
		const QuillonTest::KeyBitsScope keyBits(1024);
		EXPECT_TRUE(info.getCredentialsLocation(certificate, key));
	}

	EXPECT_EQ(certificatePath(), certificate);
	EXPECT_EQ(keyPath(), key);
	EXPECT_TRUE(SettingsTest::fileExists(certificate));
	EXPECT_EQ(0600u, SettingsTest::fileMode(key));
	EXPECT_EQ((std::vector<std::string>{"Generating private key and certificate, retry 0",
		"Private key and certificate files have been successfully generated"}), infoLog());

	const std::string prefs = readFile(folder.file("Application.prefs"));
	EXPECT_NE(std::string::npos, prefs.find("\"CertificatePath\" : \"" + certificate + "\""));
	EXPECT_NE(std::string::npos, prefs.find("\"PrivateKeyPath\" : \"" + key + "\""));

	// A usable pair is never replaced.
	const std::string before = readFile(certificate);
	String again;
	String againKey;
	info.getCredentialsLocation(again, againKey);
	EXPECT_EQ(before, readFile(again));
}

TEST_F(CertificateFilesTest, FilesShorterThan100BytesAreRemade)
{
	InfoUtil info;
	useFakeGenerator(info, 100, 100);
	String certificate;
	String key;
	info.getCredentialsLocation(certificate, key);
	EXPECT_EQ(1, generatorCalls);

	info.getCredentialsLocation(certificate, key); // 100 bytes are enough
	EXPECT_EQ(1, generatorCalls);

	writeFile(certificatePath(), std::string(99, 'x'));
	info.getCredentialsLocation(certificate, key);
	EXPECT_EQ(2, generatorCalls);
	EXPECT_EQ(std::string(100, 'k'), readFile(keyPath())); // both made anew
}

TEST_F(CertificateFilesTest, FailuresAreRetriedFiveTimesAndReported)
{
	InfoUtil info;
	useFakeGenerator(info, 100, 100, false);
	EXPECT_FALSE(info.generateCertificate());
	EXPECT_EQ(5, generatorCalls);
	std::vector<std::string> expected;
	for (int i = 0; i < 5; ++i)
	{
		expected.push_back("Generating private key and certificate, retry " + std::to_string(i));
		expected.push_back("generateCertificate() failed");
	}
	EXPECT_EQ(expected, infoLog());
	// The paths are recorded all the same.
	EXPECT_NE(std::string::npos, readFile(folder.file("Application.prefs")).find("cert.pem"));

	useFakeGenerator(info, 50, 100);
	EXPECT_FALSE(info.generateCertificate());
	EXPECT_EQ("Certificate file has incorrect size (50 bytes)", infoLog()[1]);

	useFakeGenerator(info, 100, 99);
	EXPECT_FALSE(info.generateCertificate());
	EXPECT_EQ("Private Key file has incorrect size (99 bytes)", infoLog()[1]);

	info.setCertificateGenerator([](const String&, const String&) { return true; });
	::unlink(certificatePath().c_str());
	EXPECT_FALSE(info.generateCertificate());
	EXPECT_EQ("Certificate file doesn't exist!", infoLog()[1]);

	useFakeGenerator(info, 100, 100);
	EXPECT_TRUE(info.generateCertificate());

	// getCredentialsLocation still answers true and names the files.
	useFakeGenerator(info, 1, 1, false);
	::unlink(certificatePath().c_str());
	String certificate;
	String key;
	EXPECT_TRUE(info.getCredentialsLocation(certificate, key));
	EXPECT_EQ(certificatePath(), certificate);
}

TEST_F(CertificateFilesTest, HashAndVerificationValue)
{
	InfoUtil info;
	// A pair made beforehand and recorded, so the look-up makes no new files.
	Vornex::Tindral::PathManager::instance()->getPath(Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT, "Data/Certificate/", true);
	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(certificatePath(), keyPath(), "pass", 1024));
	writeFile(folder.file("Application.prefs"),
		"\"CertificatePath\" : \"" + certificatePath() + "\",\n\"PrivateKeyPath\" : \"" + keyPath() + "\"\n");
	info.setCertificateGenerator([](const String&, const String&) -> bool { throw std::logic_error("no new files expected"); });

	String expectedHash;
	ASSERT_TRUE(X509CertificateGenerator::generateCertificateHash(certificatePath(), expectedHash));
	const String hash = info.getCertificateHash();
	EXPECT_EQ(expectedHash, hash);
	EXPECT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{40}")));

	const String verification = info.getCertificateHash2();
	EXPECT_EQ(sha1(BuildSettings::verificationPrefix() + hash + BuildSettings::verificationSuffix()), verification);
	EXPECT_TRUE(std::regex_match(verification, std::regex("[0-9a-f]{40}")));
	EXPECT_EQ(2u, BuildSettings::verificationPrefix().size());
	EXPECT_EQ(2u, BuildSettings::verificationSuffix().size());

	// Computed once per process: a changed file does not change the published hash.
	writeFile(certificatePath(), std::string(200, 'x'));
	EXPECT_EQ(hash, info.getCertificateHash());
}

TEST_F(CertificateFilesTest, UnreadableCertificateGivesInvalid)
{
	InfoUtil info;
	useFakeGenerator(info, 150, 150); // files of the right size that hold no certificate
	String certificate;
	String key;
	info.getCredentialsLocation(certificate, key);
	EXPECT_EQ(1, generatorCalls);

	InfoUtil newProcess;
	newProcess.setCertificateGenerator([this](const String&, const String&) { ++generatorCalls; return false; });
	EXPECT_EQ("invalid", newProcess.getCertificateHash());
	EXPECT_EQ(sha1(BuildSettings::verificationPrefix() + "invalid" + BuildSettings::verificationSuffix()), newProcess.getCertificateHash2());
	EXPECT_EQ(1, generatorCalls); // no new files
}

TEST_F(CertificateFilesTest, PassPhraseIsTheBuildSetting)
{
	InfoUtil info;
	EXPECT_EQ(BuildSettings::privateKeyPassphrase(), info.getPrivateKeyPassword());
	EXPECT_FALSE(info.getPrivateKeyPassword().empty());
}
