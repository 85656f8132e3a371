#ifndef Vornex_Tindral_Model_JsonTextReader_INCLUDED
#define Vornex_Tindral_Model_JsonTextReader_INCLUDED

#include <json/value.h>

#include <cstddef>

namespace Vornex {
namespace Tindral {
namespace Model {

class JsonTextReader
	/// Reads plain JSON texts, the kind clients send with every call, in
	/// one pass and without the JSON library's token machinery, into the
	/// value the library's Reader makes of them (the same types included).
	///
	/// Plain: objects, arrays, strings whose escapes are among \" \\ \/ \b
	/// \f \n \r \t, integers without fraction or exponent that fit 64 bits,
	/// true, false and null, at most 64 levels deep, separated by spaces,
	/// tabs and line ends, and nothing but such white space after the value.
	/// Anything else (comments, \u escapes, real numbers, the Reader's own
	/// leniencies) is left to the Reader.
{
public:
	static bool readPlain(const char* text, std::size_t size, Json::Value& root);
		/// True when the text is plain; root then holds its value. False
		/// otherwise, root being left in an unspecified state.

private:
	JsonTextReader() = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_JsonTextReader_INCLUDED
