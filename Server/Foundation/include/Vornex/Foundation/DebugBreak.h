#ifndef Vornex_Foundation_DebugBreak_INCLUDED
#define Vornex_Foundation_DebugBreak_INCLUDED

namespace Vornex {
namespace Foundation {

void debugBreak();
	/// Marks a spot worth a breakpoint: writes a notice to standard error
	/// and returns. The process goes on.

} } // namespace Vornex::Foundation

extern "C" void vxf_debug_break();
	/// C-callable twin of Vornex::Foundation::debugBreak().

#endif // Vornex_Foundation_DebugBreak_INCLUDED
