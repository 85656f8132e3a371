#include "Vornex/Tindral/Network/OwnCertificateHandler.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include <Poco/Net/VerificationErrorArgs.h>

namespace Vornex {
namespace Tindral {
namespace Network {

OwnCertificateHandler::OwnCertificateHandler(bool handleErrorsOnServerSide):
	Poco::Net::InvalidCertificateHandler(handleErrorsOnServerSide)
{
}

OwnCertificateHandler::~OwnCertificateHandler()
{
}

void OwnCertificateHandler::onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert)
{
	Vornex::Foundation::String hash;
	if (X509CertificateGenerator::certificateHash(errorCert.certificate().certificate(), hash)
		&& hash == Core::InfoUtil::instance()->getCertificateHash())
		errorCert.setIgnoreError(true);
	else
		errorCert.setIgnoreError(false);
}

} } } // namespace Vornex::Tindral::Network
