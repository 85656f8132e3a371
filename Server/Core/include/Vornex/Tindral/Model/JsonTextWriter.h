#ifndef Vornex_Tindral_Model_JsonTextWriter_INCLUDED
#define Vornex_Tindral_Model_JsonTextWriter_INCLUDED

#include <json/value.h>

#include <string>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Model {

class JsonTextWriter
	/// Writes JSON values as text in the two layouts that stored and
	/// exchanged texts of this system rely on byte for byte: the styled
	/// layout of the settings files and the compact layout under the item
	/// identifier's text form.
	///
	/// The JSON library's own writers escape non-ASCII characters and
	/// replace bytes that are not UTF-8; these writers copy string bytes as
	/// they are, escaping only the quotation mark, the backslash and control
	/// characters (\b \f \n \r \t, the others as \u00XX with upper-case
	/// digits). Object members come in byte order of their names.
	/// Integers are written in decimal; real numbers with up to 16
	/// significant digits and at least one decimal (45633 gives 45633.0),
	/// NaN as null and infinities as 1e+9999 and -1e+9999.
{
public:
	static std::string writeStyled(const Json::Value& value);
		/// The styled layout: 3 spaces of indentation per level, one object
		/// member per line as the quoted name, " : " and the value, a comma
		/// after every member but the last, closing braces on lines of their
		/// own, arrays of scalars that fit within a right margin of 74 on one
		/// line ("[ 1.0, 2.0 ]") and other arrays one element per line, a
		/// line feed at the end.

	static std::string writeCompact(const Json::Value& value);
		/// The compact layout: no white space between tokens and no line
		/// feed at the end.

	struct Member
		/// An object member given as its name and its value's compact text.
	{
		std::string name;
		std::string text;
	};

	static std::string writeCompact(const Json::Value& object, std::vector<Member> members);
		/// The compact layout of object (an object; null counts as an empty
		/// one) with the members added, each replacing one of the same name:
		/// the text writeCompact() gives for the object after setting them.

	static std::string quote(const std::string& text);
		/// The text as a JSON string literal, escaped as described above.

	static void appendQuoted(const std::string& text, std::string& out);
		/// quote(text) appended to out.

	static std::string formatReal(double value);
		/// A real number as written by both layouts.

private:
	JsonTextWriter() = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_JsonTextWriter_INCLUDED
