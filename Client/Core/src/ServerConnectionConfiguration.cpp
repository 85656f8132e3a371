#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSessionFactory.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <exception>

namespace Vornex {
namespace Tindral {
namespace Networking {

using Vornex::Foundation::String;

ServerConnectionConfiguration::ServerConnectionConfiguration():
	_serverHostName("127.0.0.1"),
	_clientVersion(0.0),
	_clientId("UI"),
	_lastPort(DEFAULT_PORT),
	_port(DEFAULT_PORT)
{
}

ServerConnectionConfiguration::ServerConnectionConfiguration(const String& serverHostName, double clientVersion,
	const String& clientId, const String& password, const String& certificateHash2):
	_serverHostName(serverHostName),
	_clientVersion(clientVersion),
	_clientId(clientId),
	_password(password),
	_certificateHash2(certificateHash2),
	_lastPort(DEFAULT_PORT),
	_port(DEFAULT_PORT)
{
}

ServerConnectionConfiguration::ServerConnectionConfiguration(const ServerConnectionConfiguration& other):
	_serverHostName(other._serverHostName),
	_clientVersion(other._clientVersion),
	_clientId(other._clientId),
	_password(other._password),
	_certificateHash2(other._certificateHash2),
	_lastPort(other._port),
	_port(other._port)
{
}

ServerConnectionConfiguration& ServerConnectionConfiguration::operator=(const ServerConnectionConfiguration& other)
{
	if (this != &other)
	{
		_serverHostName = other._serverHostName;
		_clientVersion = other._clientVersion;
		_clientId = other._clientId;
		_password = other._password;
		_certificateHash2 = other._certificateHash2;
		_clientSession = nullptr;
		_port = other._port;
		_lastPort = other._port;
	}
	return *this;
}

ServerConnectionConfiguration::~ServerConnectionConfiguration()
{
}

void ServerConnectionConfiguration::setPort(int port)
{
	_port = port;
	_lastPort = port;
}

bool ServerConnectionConfiguration::getNextPort()
{
	const bool below = _lastPort < LAST_PORT;
	++_lastPort;
	return below;
}

bool ServerConnectionConfiguration::sendRequest(const String& requestBody, String& replyBody)
{
	VXF_LOG_DEBUG("======================================");
	VXF_LOG_DEBUG("Attempting connection to:\n%s:%d", _serverHostName.c_str(), _lastPort);
	VXF_LOG_DEBUG("======================================");
	try
	{
		Poco::URI uri;
		uri.setScheme(Core::InfoUtil::instance()->areSecureConnectionsSupported() ? "https" : "http");
		uri.setHost(_serverHostName);
		uri.setPort(static_cast<unsigned short>(_lastPort));
		_clientSession = Poco::Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);

		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/json-1.0", Poco::Net::HTTPMessage::HTTP_1_1);
		request.setContentLength(static_cast<std::streamsize>(requestBody.size()));
		std::ostream& out = _clientSession->sendRequest(request);
		out.write(requestBody.data(), static_cast<std::streamsize>(requestBody.size()));

		Poco::Net::HTTPResponse response;
		std::istream& in = _clientSession->receiveResponse(response);
		const std::string status = std::to_string(static_cast<int>(response.getStatus())) + " " + response.getReason();
		VXF_LOG_DEBUG("HTTP status        : %s", status.c_str());
		VXF_LOG_DEBUG("HTTP content type  : %s", response.getContentType().c_str());
		VXF_LOG_DEBUG("HTTP content length: %d", static_cast<int>(response.getContentLength()));
		VXF_LOG_DEBUG("HTTP version       : %s", response.getVersion().c_str());
		VXF_LOG_DEBUG("Transfer encoding  : %s", response.getTransferEncoding().c_str());

		if (response.getContentType() != "application/json")
		{
			VXF_LOG_ERROR("wrong content type, expected 'application/json'");
			return false;
		}
		std::string body;
		Poco::StreamCopier::copyToString(in, body);
		replyBody = body;
		return true;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Error while connection to the server: %s", e.displayText().c_str());
	}
	catch (std::exception& e)
	{
		VXF_LOG_ERROR("Error while connection to the server: %s", e.what());
	}
	return false;
}

const String& ServerConnectionConfiguration::serverHostName() const
{
	return _serverHostName;
}

double ServerConnectionConfiguration::clientVersion() const
{
	return _clientVersion;
}

const String& ServerConnectionConfiguration::clientId() const
{
	return _clientId;
}

const String& ServerConnectionConfiguration::password() const
{
	return _password;
}

const String& ServerConnectionConfiguration::certificateHash2() const
{
	return _certificateHash2;
}

int ServerConnectionConfiguration::lastPort() const
{
	return _lastPort;
}

} } } // namespace Vornex::Tindral::Networking
