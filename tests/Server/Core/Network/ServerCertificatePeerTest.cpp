/*
 * Checks the server's certificate, key and hashes from outside, by running openssl and sha1sum on
 * the files InfoUtil locates. The certificate's text and lifetime come first, then the key's pass
 * phrase and file mode. Last, both hashes are recomputed in a chain, the second built on the
 * first.
 */
#include "../Settings/SettingsTestSupport.h"

#include "Vornex/Tindral/Core/BuildSettings.h"
#include "Vornex/Tindral/Core/InfoUtil.h"

#include <gtest/gtest.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Core::BuildSettings;
using Vornex::Tindral::Core::InfoUtil;
using SettingsTest::runProgram;

// The server's own certificate files as the openssl command sees them, made
// with the real 4096-bit key.
TEST(ServerCertificatePeerTest, OpensslReadsTheFilesAndAgreesOnTheHashes)
{
	SettingsTest::AppSupportFolder folder;
	InfoUtil info;
	String certificate;
	String key;
	ASSERT_TRUE(info.getCredentialsLocation(certificate, key));

	int exitCode = -1;
	const std::string text = runProgram("openssl", {"x509", "-in", certificate, "-noout", "-text"}, "", &exitCode);
	ASSERT_EQ(0, exitCode) << text;
	for (const char* expected : {"Version: 1 (0x0)", "Serial Number: 1 (0x1)", "Signature Algorithm: sha1WithRSAEncryption",
			"Issuer: C = CA, O = Vornex, CN = localhost", "Subject: C = CA, O = Vornex, CN = localhost",
			"Public-Key: (4096 bit)", "Exponent: 65537 (0x10001)"})
		EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
	EXPECT_EQ(std::string::npos, text.find("X509v3 extensions"));

	// Valid for 3650 days from now: still valid shortly before, no longer shortly after.
	runProgram("openssl", {"x509", "-in", certificate, "-noout", "-checkend", "315359000"}, "", &exitCode);
	// 3650 days are 315360000 seconds, so the two probes lie 1000 seconds either side of the end,
	// which leaves room for a slow run.
	EXPECT_EQ(0, exitCode);
	runProgram("openssl", {"x509", "-in", certificate, "-noout", "-checkend", "315361000"}, "", &exitCode);
	EXPECT_NE(0, exitCode);

	runProgram("openssl", {"pkey", "-in", key, "-passin", "pass:" + info.getPrivateKeyPassword(), "-noout"}, "", &exitCode);
	EXPECT_EQ(0, exitCode);
	runProgram("openssl", {"pkey", "-in", key, "-passin", "pass:not-the-pass-phrase", "-noout"}, "", &exitCode);
	// Without this, the check above would also pass for a key stored unencrypted.
	EXPECT_NE(0, exitCode);
	EXPECT_EQ(0600u, SettingsTest::fileMode(key));

	std::string der = runProgram("openssl", {"x509", "-in", certificate, "-outform", "DER"}, "", &exitCode);
	ASSERT_EQ(0, exitCode);
	// The hash covers the DER bytes plus one more, so a plain fingerprint of the certificate would
	// not match.
	der += static_cast<char>(BuildSettings::certificateHashByte());
	const std::string hash = runProgram("sha1sum", {}, der).substr(0, 40);
	EXPECT_EQ(hash, info.getCertificateHash());

	// The input holds the 40 hex digits as text, not the 20 raw bytes of the digest.
	const std::string verification = runProgram("sha1sum", {},
		BuildSettings::verificationPrefix() + hash + BuildSettings::verificationSuffix()).substr(0, 40);
	EXPECT_EQ(verification, info.getCertificateHash2());
}
