#ifndef Vornex_Tindral_Model_Fraction_INCLUDED
#define Vornex_Tindral_Model_Fraction_INCLUDED

#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class Fraction
	/// A numerator and a denominator, such as a frame rate (30000/1001) or
	/// a pixel aspect ratio. Comparisons belong to Value.
{
public:
	Fraction(): numerator(0), denominator(0)
	{
	}

	Fraction(Poco::Int64 num, Poco::Int64 den): numerator(num), denominator(den)
	{
	}

	Poco::Int64 numerator;
	Poco::Int64 denominator;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_Fraction_INCLUDED
