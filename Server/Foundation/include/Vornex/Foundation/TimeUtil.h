#ifndef Vornex_Foundation_TimeUtil_INCLUDED
#define Vornex_Foundation_TimeUtil_INCLUDED

namespace Vornex {
namespace Foundation {

class TimeUtil
	/// Time-zone helpers.
{
public:
	static int localTimeDifferenceFromGMT();
		/// The system time zone's offset from GMT now, in whole seconds
		/// (local minus GMT: positive east of Greenwich).
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_TimeUtil_INCLUDED
