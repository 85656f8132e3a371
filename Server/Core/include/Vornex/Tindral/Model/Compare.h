#ifndef Vornex_Tindral_Model_Compare_INCLUDED
#define Vornex_Tindral_Model_Compare_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class Compare
	/// The order in which media property names are listed in logs: the
	/// catalogue's well-known names first, in a fixed order (type and codec
	/// facts, then video and audio facts, then tags, artwork and snapshot),
	/// then every other name in byte order.
{
public:
	bool operator()(const Vornex::Foundation::String& a, const Vornex::Foundation::String& b) const;
		/// Whether a comes before b.

	Vornex::Foundation::String keyPriorityPrefix(const Vornex::Foundation::String& name) const;
		/// The name's rank as two characters (" 0" to "61"), "99" for
		/// names without a rank.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_Compare_INCLUDED
