/*
 * Writes exceptions to the error log and goes on. Each overload swallows whatever the logging
 * itself throws, because a failure to log must not escape from the handler that deals with the
 * first failure.
 */
#include "Vornex/Tindral/Network/ErrorHandler.h"

#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Network {

ErrorHandler::ErrorHandler()
{
}

ErrorHandler::~ErrorHandler()
{
}

void ErrorHandler::exception(const Poco::Exception& exc)
{
	try
	{
		VXF_LOG_ERROR("Exception caught: %s", exc.displayText().c_str());
	}
	catch (...)
	{
	}
}

void ErrorHandler::exception(const std::exception& exc)
{
	try
	{
		VXF_LOG_ERROR("Exception caught: %s", exc.what());
	}
	catch (...)
	{
	}
}

void ErrorHandler::exception()
{
	try
	{
		VXF_LOG_ERROR("Unknown exception caught");
	}
	catch (...)
	{
	}
}

} } } // namespace Vornex::Tindral::Network
