#ifndef QuillonTest_TlsTestSupport_INCLUDED
#define QuillonTest_TlsTestSupport_INCLUDED

// A small TLS server on loopback for the tests of the TLS contexts, and the
// one application-support folder of the test process.

#include "../../Server/Core/Settings/SettingsTestSupport.h"

#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include <Poco/Event.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/Timespan.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <memory>
#include <string>

namespace TlsTest {

inline SettingsTest::AppSupportFolder& processFolder()
	/// InfoUtil's singleton keeps its settings file and certificate hash for
	/// the life of the process, so every test of a process shares one folder.
{
	static SettingsTest::AppSupportFolder* folder = []
	{
		// Keys below 2048 bits are refused by the TLS library's default security level.
		Vornex::Tindral::Network::X509CertificateGenerator::setKeyBits(2048);
		return new SettingsTest::AppSupportFolder;
	}();
	return *folder;
}

class TlsServer: public Poco::Runnable
	/// Accepts TLS connections on 127.0.0.1 (an ephemeral port) with the
	/// given server context, or the default one, completes the handshake and
	/// answers each request with a fixed HTTP reply. Stops on destruction.
{
public:
	explicit TlsServer(Poco::Net::Context::Ptr context = Poco::Net::Context::Ptr()):
		_socket(context
			? Poco::Net::SecureServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0), 16, context)
			: Poco::Net::SecureServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0), 16)),
		_stop(false),
		_handshakes(0)
	{
		_thread.start(*this);
	}

	~TlsServer()
	{
		_stop = true;
		_thread.join();
	}

	Poco::UInt16 port() const { return _socket.address().port(); }
	int handshakes() const { return _handshakes; }

	void run() override
	{
		while (!_stop)
		{
			if (!_socket.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ))
				continue;
			try
			{
				Poco::Net::SecureStreamSocket connection(_socket.acceptConnection());
				connection.setReceiveTimeout(Poco::Timespan(5, 0));
				connection.completeHandshake();
				++_handshakes;
				std::string request;
				char buffer[1024];
				for (int reads = 0; reads < 100 && request.find("\r\n\r\n") == std::string::npos; ++reads)
				{
					const int n = connection.receiveBytes(buffer, sizeof(buffer));
					if (n <= 0)
						break;
					request.append(buffer, static_cast<std::size_t>(n));
				}
				if (request.find("\r\n\r\n") != std::string::npos)
				{
					const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
					connection.sendBytes(reply.data(), static_cast<int>(reply.size()));
				}
				connection.shutdown();
			}
			catch (const Poco::Exception&)
			{
				// A refused handshake ends this connection only.
			}
		}
	}

private:
	Poco::Net::SecureServerSocket _socket;
	std::atomic<bool> _stop;
	std::atomic<int> _handshakes;
	Poco::Thread _thread;
};


inline Poco::Net::Context::Ptr foreignServerContext(const std::string& directory)
	/// A server context with a certificate of the same form but another key.
{
	const std::string certificate = directory + "/foreign-cert.pem";
	const std::string key = directory + "/foreign-key.pem";
	if (!Vornex::Tindral::Network::X509CertificateGenerator::generateCertificate(certificate, key, "foreign", 2048))
		throw std::runtime_error("no foreign certificate");
	Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::SERVER_USE, Poco::Net::Context::Params()));
	FILE* file = std::fopen(key.c_str(), "r");
	EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, const_cast<char*>("foreign"));
	std::fclose(file);
	file = std::fopen(certificate.c_str(), "r");
	X509* x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
	std::fclose(file);
	SSL_CTX_use_certificate(context->sslContext(), x509);
	SSL_CTX_use_PrivateKey(context->sslContext(), pkey);
	X509_free(x509);
	EVP_PKEY_free(pkey);
	return context;
}

} // namespace TlsTest

#endif // QuillonTest_TlsTestSupport_INCLUDED
