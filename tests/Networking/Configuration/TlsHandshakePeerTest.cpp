/*
 * Checks the server context with an independent peer, the openssl command line program, instead of
 * the library's own client. The program's output is searched for the handshake result and for the
 * certificates the server sent, and the first of these is hashed and compared with the hash
 * InfoUtil reports. A second round appends another certificate to the file and expects both to be
 * presented.
 */
#include "TlsTestSupport.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include <gtest/gtest.h>

#include <regex>

using QuillonTest::readFile;
using QuillonTest::writeFile;
using SettingsTest::runProgram;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Network::NetworkSettingsInitializer;
using Vornex::Tindral::Network::X509CertificateGenerator;

namespace {

std::string sClient(Poco::UInt16 port, int& exitCode)
	/// openssl s_client against the test server; standard input is empty,
	/// so it ends right after the handshake.
{
	return runProgram("openssl", {"s_client", "-connect", "127.0.0.1:" + std::to_string(port),
		"-servername", "localhost", "-showcerts"}, "", &exitCode);
}

std::vector<std::string> presentedCertificates(const std::string& output)
{
	std::vector<std::string> certificates;
	// Base64 text holds no hyphen, so [^-]* cannot run past the END line and two adjacent
	// certificates stay two matches.
	const std::regex pem("-----BEGIN CERTIFICATE-----[^-]*-----END CERTIFICATE-----");
	for (std::sregex_iterator it(output.begin(), output.end(), pem), end; it != end; ++it)
		certificates.push_back(it->str() + "\n");
	return certificates;
}

String hashOfPem(const std::string& pem, const std::string& scratch)
{
	// The hash function reads from a path, so the text goes through a scratch file, which each
	// call overwrites.
	writeFile(scratch, pem);
	String hash;
	X509CertificateGenerator::generateCertificateHash(scratch, hash);
	return hash;
}

} // namespace

TEST(TlsHandshakePeerTest, OpensslCompletesAHandshakeWithTheServerContext)
{
	SettingsTest::AppSupportFolder& folder = TlsTest::processFolder();
	NetworkSettingsInitializer& initializer = *NetworkSettingsInitializer::instance();
	ASSERT_TRUE(initializer.initialize(true));

	{
		TlsTest::TlsServer server;
		// Starts at a failing value, so an exit code that was never set does not pass for success.
		int exitCode = -1;
		const std::string output = sClient(server.port(), exitCode);
		EXPECT_EQ(0, exitCode) << output;
		EXPECT_NE(std::string::npos, output.find("s:C = CA, O = Vornex, CN = localhost")) << output;
		// The certificate signs itself and s_client is given no trust for it, so code 18 is the
		// expected verdict. s_client reports it and still exits with 0.
		EXPECT_NE(std::string::npos, output.find("Verify return code: 18 (self-signed certificate)")) << output;
		EXPECT_EQ(std::string::npos, output.find("Cipher is (NONE)")) << output;

		const auto certificates = presentedCertificates(output);
		ASSERT_EQ(1u, certificates.size());
		EXPECT_EQ(InfoUtil::instance()->getCertificateHash(), hashOfPem(certificates[0], folder.file("presented.pem")));
		EXPECT_GE(server.handshakes(), 1);
	}

	// Further certificates in the file form the chain the server presents.
	String certificate;
	String key;
	InfoUtil::instance()->getCredentialsLocation(certificate, key);
	// Only the certificate of this pair is used; its key plays no part in the chain.
	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(folder.file("extra.pem"), folder.file("extra-key.pem"), "x", 2048));
	const std::string own = readFile(certificate);
	writeFile(certificate, own + readFile(folder.file("extra.pem")));
	// The contexts must be built anew for the longer file to take effect.
	initializer.uninitialize();
	ASSERT_TRUE(initializer.initialize(true));
	{
		TlsTest::TlsServer server;
		int exitCode = -1;
		const std::string output = sClient(server.port(), exitCode);
		EXPECT_EQ(0, exitCode) << output;
		const auto certificates = presentedCertificates(output);
		ASSERT_EQ(2u, certificates.size()) << output;
		// The server's own certificate has to come first, and the reported hash covers that one
		// and not the appended one.
		EXPECT_EQ(InfoUtil::instance()->getCertificateHash(), hashOfPem(certificates[0], folder.file("presented.pem")));
	}
	// The folder is shared by the whole process, so the single certificate is put back for later
	// tests.
	writeFile(certificate, own);
	initializer.uninitialize();
}
