#include "Vornex/Foundation/DebugBreak.h"

#include <cstdio>

extern "C" void vxf_debug_break()
{
	std::fputs("\n\n*** entering vxf_debug_break ***\n\n\n", stderr);
	std::fflush(stderr);
}

namespace Vornex {
namespace Foundation {

void debugBreak()
{
	vxf_debug_break();
}

} } // namespace Vornex::Foundation
