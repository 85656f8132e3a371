#ifndef Vornex_Tindral_Network_AddHandler_INCLUDED
#define Vornex_Tindral_Network_AddHandler_INCLUDED

#include "Vornex/Tindral/Network/JsonHandler.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class AddHandler: public JsonHandler
	/// "add": the registry's own method, a round-trip check for clients.
	/// Returns {"res": left + right} (32-bit, wrapping) for the "params"
	/// members "left" and "right" (0 when absent). Each call writes the
	/// client's id and version to standard error, at most LINES_PER_WINDOW
	/// lines per window, control characters replaced.
{
public:
	enum
	{
		LINES_PER_WINDOW = 20,
		WINDOW_S = 10
	};

	AddHandler();
	~AddHandler() override;

	Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
		Vornex::Foundation::String& error, const RequestContext& context) override;

	bool needsAuthentication() override;
		/// False.

	bool localhostOnly() override;
		/// False.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_AddHandler_INCLUDED
