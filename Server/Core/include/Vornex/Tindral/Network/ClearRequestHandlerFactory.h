#ifndef Vornex_Tindral_Network_ClearRequestHandlerFactory_INCLUDED
#define Vornex_Tindral_Network_ClearRequestHandlerFactory_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

#include <functional>

namespace Vornex {
namespace Tindral {
namespace Network {

class ClearRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// Serves every URI that begins with "/clear/" with a
	/// ClearRequestHandler. Public server only, registered last.
	///
	/// The stores that the commands empty belong to the media analysis; it
	/// installs the two actions when it comes up:
	///
	///     ClearRequestHandlerFactory::setMediaInfoStoreClearer([]
	///     {
	///         MediaInfoStore::instance().clearMediaInfoStore();
	///     });
	///     ClearRequestHandlerFactory::setMediaBlacklistClearer([]
	///     {
	///         MediaInfoService::instance().clearBlacklist();
	///     });
	///
	/// A command whose action is not installed clears nothing and is
	/// answered 503.
{
public:
	typedef std::function<void()> ClearAction;

	ClearRequestHandlerFactory();
	~ClearRequestHandlerFactory() override;

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

	static void setMediaInfoStoreClearer(const ClearAction& action);
		/// What "/clear/mediaInfo" runs; an empty function uninstalls it.
	static void setMediaBlacklistClearer(const ClearAction& action);
		/// What "/clear/mediaBlacklist" runs; an empty function uninstalls it.

	static ClearAction mediaInfoStoreClearer();
	static ClearAction mediaBlacklistClearer();
		/// Copies of the installed actions (empty when none).
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ClearRequestHandlerFactory_INCLUDED
