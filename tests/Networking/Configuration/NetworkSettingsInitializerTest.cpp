/*
 * Runs the process-wide TLS set-up against real files and real loopback connections. Each test
 * brings the contexts up through the fixture's initializer and then looks at the result from
 * outside: the certificate files, the session factory, the captured log, or an HTTPS request sent
 * by get() to a TlsServer that uses the default server context. The folder and the initializer
 * outlive a single test, so the fixture clears the log before each test and uninitializes after
 * it.
 */
#include "TlsTestSupport.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/HTTPSessionFactory.h>
#include <Poco/Net/SSLException.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using QuillonTest::readFile;
using QuillonTest::writeFile;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Network::NetworkSettingsInitializer;
using Vornex::Tindral::Network::X509CertificateGenerator;

namespace {

class NetworkSettingsInitializerTest: public ::testing::Test
{
protected:
	NetworkSettingsInitializerTest(): folder(TlsTest::processFolder()), initializer(*NetworkSettingsInitializer::instance())
	{
		// The log capture is shared by the process. Without this, messages of an earlier test
		// would break the checks for an empty log or exactly one message.
		SettingsTest::LogCapture::instance().clear();
	}

	~NetworkSettingsInitializerTest() override
	{
		// Runs after a failed ASSERT too, so contexts never leak from one test into the next
		// through the singleton.
		initializer.uninitialize();
	}

	std::string get(Poco::UInt16 port)
		/// One HTTPS request through the default client context.
	{
		Poco::Net::HTTPSClientSession session("127.0.0.1", port);
		session.setTimeout(Poco::Timespan(5, 0));
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
		session.sendRequest(request);
		Poco::Net::HTTPResponse response;
		// The stream belongs to the session, so the body is copied out before the session goes out
		// of scope.
		std::istream& body = session.receiveResponse(response);
		std::ostringstream text;
		Poco::StreamCopier::copyStream(body, text);
		return text.str();
	}

	SettingsTest::AppSupportFolder& folder;
	NetworkSettingsInitializer& initializer;
};

} // namespace

TEST_F(NetworkSettingsInitializerTest, SetsUpBothContextsOnce)
{
	ASSERT_TRUE(initializer.initialize(true));
	EXPECT_TRUE(InfoUtil::instance()->areSecureConnectionsSupported());
	EXPECT_TRUE(SettingsTest::fileExists(folder.file("Data/Certificate/cert.pem")));
	EXPECT_TRUE(SettingsTest::fileExists(folder.file("Data/Certificate/key.pem")));
	EXPECT_TRUE(Poco::Net::HTTPSessionFactory::defaultFactory().supportsProtocol("http"));
	EXPECT_TRUE(Poco::Net::HTTPSessionFactory::defaultFactory().supportsProtocol("https"));
	EXPECT_TRUE(Poco::Net::SSLManager::instance().defaultServerContext());

	// Holding these pointers keeps the first contexts alive. A replacement could therefore not
	// reuse their addresses, and equal addresses below prove that the second initialize() kept the
	// same objects.
	const Poco::Net::Context::Ptr server = Poco::Net::SSLManager::instance().defaultServerContext();
	const Poco::Net::Context::Ptr client = Poco::Net::SSLManager::instance().defaultClientContext();
	EXPECT_TRUE(initializer.initialize(true));
	EXPECT_EQ(server.get(), Poco::Net::SSLManager::instance().defaultServerContext().get());
	EXPECT_EQ(client.get(), Poco::Net::SSLManager::instance().defaultClientContext().get());
	EXPECT_TRUE(SettingsTest::LogCapture::instance().texts("network.settingsInitializer").empty());
}

TEST_F(NetworkSettingsInitializerTest, ClientAcceptsOwnCertificateAndRefusesOthers)
{
	ASSERT_TRUE(initializer.initialize(true));
	{
		TlsTest::TlsServer own;
		EXPECT_EQ("ok", get(own.port()));
		EXPECT_EQ(1, own.handshakes());
	}
	{
		// This certificate has the same form but a different key, so the refusal shows that the
		// client looks at more than the certificate's names.
		TlsTest::TlsServer foreign(TlsTest::foreignServerContext(folder.path()));
		EXPECT_THROW(get(foreign.port()), Poco::Net::SSLException);
	}
}

TEST_F(NetworkSettingsInitializerTest, UnloadableCredentialsAreKeptAsideAndReplaced)
{
	// A key under another pass phrase, a damaged key and a damaged
	// certificate: each is kept aside and a new pair serves TLS.
	String certificate;
	String key;
	InfoUtil::instance()->getCredentialsLocation(certificate, key);
	ASSERT_TRUE(X509CertificateGenerator::generateCertificate(folder.file("other-cert.pem"), folder.file("other-key.pem"), "other", 2048));
	const std::string garbage(300, 'x');
	struct Case
	{
		std::string file;
		std::string content;
		const char* error;
	};
	const std::vector<Case> cases = {
		{key, readFile(folder.file("other-key.pem")), "Error loading private key from file "},
		{key, garbage, "Error loading private key from file "},
		{certificate, garbage, "Error setting certificate from file "},
	};
	for (std::size_t i = 0; i < cases.size(); ++i)
	{
		const Case& c = cases[i];
		// Drops the contexts of the previous pass, so that the next initialize() has to read the
		// file changed below.
		initializer.uninitialize();
		SettingsTest::LogCapture::instance().clear();
		const String hashBefore = InfoUtil::instance()->getCertificateHash();
		writeFile(c.file, c.content);

		EXPECT_TRUE(initializer.initialize(true)) << i;
		EXPECT_TRUE(InfoUtil::instance()->areSecureConnectionsSupported()) << i;
		const auto messages = SettingsTest::LogCapture::instance().texts("network.settingsInitializer");
		ASSERT_EQ(1u, messages.size()) << i;
		EXPECT_NE(std::string::npos, messages[0].find(c.error + c.file)) << messages[0];

		// The suffix counts on across passes: pass 0 expects ".unreadable" and pass 1
		// ".unreadable.1", both for the key, and pass 2 expects ".unreadable.2" although it
		// damages the certificate instead.
		const std::string aside = c.file + ".unreadable" + (i == 0 ? std::string() : "." + std::to_string(i));
		EXPECT_EQ(c.content, readFile(aside)) << i;
		EXPECT_NE(c.content, readFile(c.file)) << i;
		const String hashAfter = InfoUtil::instance()->getCertificateHash();
		EXPECT_EQ(40u, hashAfter.size());
		EXPECT_NE(hashBefore, hashAfter);
		// This server takes the default context, so an answer shows that both the server and the
		// client side work with the replaced pair.
		TlsTest::TlsServer own;
		EXPECT_EQ("ok", get(own.port())) << i;
	}
}

TEST_F(NetworkSettingsInitializerTest, UninitializeAndInitializeAgain)
{
	ASSERT_TRUE(initializer.initialize(true));
	EXPECT_TRUE(initializer.uninitialize());
	ASSERT_TRUE(initializer.initialize(true));
	// A handshake is needed here, since a true result alone would not show that the new contexts
	// work.
	TlsTest::TlsServer server;
	EXPECT_EQ("ok", get(server.port()));
}

TEST_F(NetworkSettingsInitializerTest, ClientOnly)
{
	ASSERT_TRUE(initializer.initialize(false));
	EXPECT_FALSE(InfoUtil::instance()->areSecureConnectionsSupported());
	EXPECT_TRUE(Poco::Net::HTTPSessionFactory::defaultFactory().supportsProtocol("https"));
	// Asking for the client context again after it was set up must still report success.
	EXPECT_TRUE(initializer.initializeSSLClientContext());
}
