#include "Vornex/Tindral/Network/CustomPassphraseHandler.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

namespace Vornex {
namespace Tindral {
namespace Network {

CustomPassphraseHandler::CustomPassphraseHandler(bool onServerSide): Poco::Net::PrivateKeyPassphraseHandler(onServerSide)
{
}

CustomPassphraseHandler::~CustomPassphraseHandler()
{
}

void CustomPassphraseHandler::onPrivateKeyRequested(const void* sender, std::string& passPhrase)
{
	passPhrase = Core::InfoUtil::instance()->getPrivateKeyPassword();
}

} } } // namespace Vornex::Tindral::Network
