#ifndef Vornex_Tindral_Model_ConversionServiceImpl_INCLUDED
#define Vornex_Tindral_Model_ConversionServiceImpl_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/ItemId.h"

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class ConversionServiceImpl
	/// The conversion queue: requests in their JSON forms and the responses
	/// it gives.
{
	VXF_LOGGING_CATEGORY("conversion.service")

public:
	static ConversionService::InitRequest initRequestFromJson(const Json::Value& params,
		const Vornex::Foundation::String& clientId, const Vornex::Foundation::String& userId,
		const Vornex::Foundation::String& deviceName, const Vornex::Foundation::String& clientAddress);
		/// The request a client's call parameters describe, with the caller's
		/// identity from the server. Missing members read as empty, false or
		/// 0; an item id or subtitle reference that does not parse reads as
		/// none. A member of the wrong kind (an object for a flag) throws
		/// Json::LogicError. The resource hash is left empty.

	static Json::Value initRequestToJson(const ConversionService::InitRequest& request);
		/// The request's published form: all its fields, empty texts as null.

	static Json::Value stringToJson(const Vornex::Foundation::String& text);
		/// A JSON string, or null for the empty text.

	static ConversionService::InitResponse okResponse(const ItemId& targetItemId);
		/// The target with the name of its file, no error, version 0.

	static ConversionService::InitResponse errorResponse(const Vornex::Foundation::String& errorMessage);
		/// No target, the error text, version 0.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionServiceImpl_INCLUDED
