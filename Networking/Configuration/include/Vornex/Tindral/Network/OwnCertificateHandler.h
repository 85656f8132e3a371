#ifndef Vornex_Tindral_Network_OwnCertificateHandler_INCLUDED
#define Vornex_Tindral_Network_OwnCertificateHandler_INCLUDED

#include <Poco/Net/InvalidCertificateHandler.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class OwnCertificateHandler: public Poco::Net::InvalidCertificateHandler
	/// The client side's answer to a server certificate that does not
	/// verify against the trust store: refused, unless its certificate
	/// hash equals that of this server's own certificate
	/// (InfoUtil::getCertificateHash), so that HTTPS connections to the
	/// local server pass.
{
public:
	explicit OwnCertificateHandler(bool handleErrorsOnServerSide = false);
	~OwnCertificateHandler() override;

	void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert) override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_OwnCertificateHandler_INCLUDED
