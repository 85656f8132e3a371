#ifndef Vornex_Tindral_Model_ConversionServiceJsonHandler_INCLUDED
#define Vornex_Tindral_Model_ConversionServiceJsonHandler_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Network/JsonHandler.h"

namespace Vornex {
namespace Tindral {
namespace Network {
class JsonRequestHandlerFactory;
} // namespace Network

namespace Model {

extern const char* const INIT_CONVERSION;          /// "initConversion"
extern const char* const STOP_CONVERSION;          /// "stopConversion"
extern const char* const PAUSE_CONVERSION;         /// "pauseConversion"
extern const char* const RESUME_CONVERSION;        /// "resumeConversion"
extern const char* const REORDER_CONVERSION_QUEUE; /// "reorderConversionQueue"

class ConversionService::JsonHandler: public Network::JsonHandler
	/// The queue's five JSON methods, for authenticated callers on both
	/// servers:
	///
	///     "initConversion"          the request's members -> {"targetItemId",
	///                               "managerStateVersion", "targetFileName"},
	///                               or null and the queue's error text
	///     "stopConversion"          "targetItemId", "keep" -> null
	///     "pauseConversion"         -> null
	///     "resumeConversion"        -> null
	///     "reorderConversionQueue"  "targetItemIds" (array) -> null
	///
	/// A caller who may not read the source item gets the envelope's
	/// authentication error; an external subtitle file outside the caller's
	/// shares is dropped (no subtitles). In multi-user mode an account
	/// stops, pauses, resumes and moves only its own conversions; others
	/// get the authentication error too. The menu-bar application (a
	/// loopback call to the local server) acts on every conversion.
	/// Parameters of the wrong kind raise the JSON library's error, which
	/// the envelope answers.
{
	VXF_LOGGING_CATEGORY("conversion.service")

public:
	JsonHandler();

	~JsonHandler() override;

	static void registerHandlers(Network::JsonRequestHandlerFactory& factory);
		/// One handler under the five names. Each call goes to
		/// ConversionService::instance().

	Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
		Vornex::Foundation::String& error, const RequestContext& context) override;
	bool needsAuthentication() override;
	bool localhostOnly() override;

	static ConversionService::Caller callerOf(const RequestContext& context);
		/// Whose conversions the call may act on.

private:
	Json::Value initConversion(const Json::Value& params, Vornex::Foundation::String& error,
		const RequestContext& context);
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionServiceJsonHandler_INCLUDED
