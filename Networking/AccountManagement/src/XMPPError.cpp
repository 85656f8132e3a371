#include "Vornex/Tindral/Networking/AccountManagement/XMPPError.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

const char* operationErrorToWire(int error)
{
	switch (error)
	{
	case unsupported: return "unsupported";
	case failed: return "failed";
	case wrongVersion: return "wrongVersion";
	default: return "noError";
	}
}

XMPPOperationError operationErrorFromWire(const Vornex::Foundation::String& text)
{
	if (text == "unsupported")
		return unsupported;
	if (text == "wrongVersion")
		return wrongVersion;
	if (text == "noError")
		return noError;
	return failed;
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement
