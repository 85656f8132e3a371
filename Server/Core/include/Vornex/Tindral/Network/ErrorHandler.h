#ifndef Vornex_Tindral_Network_ErrorHandler_INCLUDED
#define Vornex_Tindral_Network_ErrorHandler_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/ErrorHandler.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ErrorHandler: public Poco::ErrorHandler
	/// The process-wide handler of exceptions that escape a Poco thread, a
	/// pooled job or a served connection: logs each at ERROR and nothing
	/// more; the failed work has already been abandoned.
	///
	///     ErrorHandler handler;
	///     Poco::ErrorHandler* previous = Poco::ErrorHandler::set(&handler);
	///     ...
	///     Poco::ErrorHandler::set(previous);
{
	VXF_LOGGING_CATEGORY("core.errorHandler")

public:
	ErrorHandler();
	~ErrorHandler() override;

	void exception(const Poco::Exception& exc) override;
		/// "Exception caught: " with the display text.
	void exception(const std::exception& exc) override;
		/// "Exception caught: " with what().
	void exception() override;
		/// "Unknown exception caught".
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ErrorHandler_INCLUDED
