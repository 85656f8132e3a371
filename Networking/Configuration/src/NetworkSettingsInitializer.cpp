#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/CustomPassphraseHandler.h"
#include "Vornex/Tindral/Network/OwnCertificateHandler.h"

#include <Poco/Net/AcceptCertificateHandler.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSessionInstantiator.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/Utility.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <memory>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

const char CIPHER_LIST[] = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
const int VERIFICATION_DEPTH = 9;
const char SESSION_ID_CONTEXT[] = "BrimholtServerTLSContext";

struct FileCloser
{
	void operator()(FILE* file) const
	{
		if (file)
			std::fclose(file);
	}
};

Poco::Net::Context::Params contextParams(bool loadDefaultCAs)
{
	Poco::Net::Context::Params params;
	params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
	params.verificationDepth = VERIFICATION_DEPTH;
	params.loadDefaultCAs = loadDefaultCAs;
	params.cipherList = CIPHER_LIST;
	return params;
}

int passphraseCallback(char* buffer, int size, int, void*)
	/// Asks the installed pass-phrase handler, as Poco's own callback does.
{
	std::string passPhrase;
	Poco::Net::SSLManager::instance().PrivateKeyPassphraseRequired.notify(&Poco::Net::SSLManager::instance(), passPhrase);
	if (size <= 0)
		return 0;
	const int length = passPhrase.size() < static_cast<std::size_t>(size) ? static_cast<int>(passPhrase.size()) : size;
	std::memcpy(buffer, passPhrase.data(), static_cast<std::size_t>(length));
	return length;
}

void loadPrivateKey(SSL_CTX* context, const String& path)
	/// Reads the encrypted key through the context's pass-phrase callback,
	/// which asks the installed pass-phrase handler.
{
	SSL_CTX_set_default_passwd_cb(context, passphraseCallback);
	SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
	std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
	if (!file)
		throw Poco::Net::SSLContextException("Error loading private key from file " + path, "the file cannot be opened");
	EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr,
		SSL_CTX_get_default_passwd_cb(context), SSL_CTX_get_default_passwd_cb_userdata(context));
	if (!key)
	{
		ERR_clear_error();
		throw Poco::Net::SSLContextException("Error loading private key from file " + path, "Empty Key");
	}
	const int result = SSL_CTX_use_PrivateKey(context, key);
	EVP_PKEY_free(key);
	if (result != 1)
		throw Poco::Net::SSLContextException("Error loading private key from file " + path, Poco::Net::Utility::getLastError());
}

void loadCertificateChain(SSL_CTX* context, const String& path)
	/// The first certificate of the file is the server's; every further
	/// one belongs to its chain.
{
	std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
	if (!file)
		throw Poco::Net::SSLContextException("Error setting certificate from file " + path, Poco::Net::Utility::getLastError());

	X509* certificate = PEM_read_X509(file.get(), nullptr, nullptr, nullptr);
	if (!certificate)
		throw Poco::Net::SSLContextException("Error setting certificate from file " + path, Poco::Net::Utility::getLastError());
	const int used = SSL_CTX_use_certificate(context, certificate);
	X509_free(certificate);
	if (used != 1)
		throw Poco::Net::SSLContextException("Error setting certificate from file " + path, Poco::Net::Utility::getLastError());

	SSL_CTX_clear_chain_certs(context);
	for (;;)
	{
		X509* chainCertificate = PEM_read_X509(file.get(), nullptr, nullptr, nullptr);
		if (!chainCertificate)
			break;
		if (SSL_CTX_add0_chain_cert(context, chainCertificate) != 1)
		{
			X509_free(chainCertificate);
			throw Poco::Net::SSLContextException("Error setting certificate from file " + path, Poco::Net::Utility::getLastError());
		}
	}
	const unsigned long error = ERR_peek_last_error();
	if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE)
	{
		ERR_clear_error(); // the end of the file
		return;
	}
	if (error != 0)
		throw Poco::Net::SSLContextException("Error setting certificate from file " + path, Poco::Net::Utility::getLastError());
}

} // namespace

NetworkSettingsInitializer* NetworkSettingsInitializer::instance()
{
	// Never destroyed: TLS connections may outlive every static object.
	static NetworkSettingsInitializer* initializer = new NetworkSettingsInitializer;
	return initializer;
}

NetworkSettingsInitializer::NetworkSettingsInitializer(): _done(false)
{
}

NetworkSettingsInitializer::~NetworkSettingsInitializer()
{
}

bool NetworkSettingsInitializer::initialize(bool withServer)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_done)
		return true;

	Poco::Net::HTTPSessionInstantiator::registerInstantiator();

	if (!withServer)
	{
		Core::InfoUtil::instance()->setAreSecureConnectionsSupported(false);
		_done = initializeSSLClientContext();
		return _done;
	}
	if (!initializeSSLServerContext())
		return false;
	_done = initializeSSLClientContext();
	return _done;
}

bool NetworkSettingsInitializer::uninitialize()
{
	Poco::Net::uninitializeSSL();
	_done = false;
	return true;
}

bool NetworkSettingsInitializer::initializeSSLServerContext()
{
	Poco::Net::initializeSSL();

	// Files that exist but cannot be loaded (damaged, or of another pass
	// phrase) are kept aside and replaced once, as on the first start, so
	// that the servers keep offering TLS.
	for (int attempt = 0; attempt < 2; ++attempt)
	{
		String certificatePath;
		String privateKeyPath;
		Core::InfoUtil::instance()->getCredentialsLocation(certificatePath, privateKeyPath);

		try
		{
			// The handlers go in first, so that reading the key can ask for the pass phrase.
			Poco::SharedPtr<Poco::Net::PrivateKeyPassphraseHandler> passphraseHandler(new CustomPassphraseHandler(true));
			Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certificateHandler(new Poco::Net::AcceptCertificateHandler(true));
			Poco::Net::SSLManager::instance().initializeServer(passphraseHandler, certificateHandler, Poco::Net::Context::Ptr());

			Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::SERVER_USE, contextParams(false)));
			if (!privateKeyPath.empty())
				loadPrivateKey(context->sslContext(), privateKeyPath);
			if (!certificatePath.empty())
				loadCertificateChain(context->sslContext(), certificatePath);
			if (SSL_CTX_check_private_key(context->sslContext()) != 1)
				throw Poco::Net::SSLContextException("The private key does not match the certificate", Poco::Net::Utility::getLastError());
			context->enableSessionCache(true, SESSION_ID_CONTEXT);

			Poco::Net::SSLManager::instance().initializeServer(passphraseHandler, certificateHandler, context);
			Core::InfoUtil::instance()->setAreSecureConnectionsSupported(true);
			return true;
		}
		catch (const Poco::Exception& error)
		{
			VXF_LOG_ERROR("Error occurred while initializing SSL: %s", error.displayText().c_str());
		}
		catch (...)
		{
		}
		if (attempt == 0 && !Core::InfoUtil::instance()->replaceDamagedCredentials())
			break;
	}
	Core::InfoUtil::instance()->setAreSecureConnectionsSupported(false);
	return false;
}

bool NetworkSettingsInitializer::initializeSSLClientContext()
{
	try
	{
		Poco::Net::initializeSSL();
		Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certificateHandler(new OwnCertificateHandler(false));
		Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, contextParams(true)));
		context->enableSessionCache(true);
		Poco::Net::SSLManager::instance().initializeClient(Poco::SharedPtr<Poco::Net::PrivateKeyPassphraseHandler>(), certificateHandler, context);
		Poco::Net::HTTPSSessionInstantiator::registerInstantiator();
		return true;
	}
	catch (const Poco::Exception& error)
	{
		VXF_LOG_ERROR("Exception while initializing SSL client context: %s", error.displayText().c_str());
	}
	catch (...)
	{
		VXF_LOG_ERROR("Unhandled exception while initializing SSL client context");
	}
	return false;
}

} } } // namespace Vornex::Tindral::Network
