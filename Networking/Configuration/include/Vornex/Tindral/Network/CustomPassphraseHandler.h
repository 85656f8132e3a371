#ifndef Vornex_Tindral_Network_CustomPassphraseHandler_INCLUDED
#define Vornex_Tindral_Network_CustomPassphraseHandler_INCLUDED

#include <Poco/Net/PrivateKeyPassphraseHandler.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class CustomPassphraseHandler: public Poco::Net::PrivateKeyPassphraseHandler
	/// Answers the pass phrase of the server's key file from the settings
	/// (InfoUtil::getPrivateKeyPassword), the one that encrypted it.
{
public:
	explicit CustomPassphraseHandler(bool onServerSide = true);
	~CustomPassphraseHandler() override;

	void onPrivateKeyRequested(const void* sender, std::string& passPhrase) override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_CustomPassphraseHandler_INCLUDED
