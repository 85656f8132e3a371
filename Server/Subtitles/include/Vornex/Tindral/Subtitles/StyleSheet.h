#ifndef Vornex_Tindral_Subtitles_StyleSheet_INCLUDED
#define Vornex_Tindral_Subtitles_StyleSheet_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class StyleSheet
	/// What the CSS reader found in a style text (such as a SAMI STYLE
	/// block): rule sets of selectors and declarations, and declarations
	/// written outside any braces. A plain value.
{
public:
	struct Value
	{
		enum Type: std::int32_t
		{
			NONE = 0,
			RGBA = 1,
			HSVA = 2,
			NUMBER = 3,
			PERCENTAGE = 4,
			STRING = 5
		};

		Value();
		void reset(Type newType);
			/// Clears everything but percentage and functionName.

		Type type;
		double number;
		double percentage;
		Foundation::String text;
		Foundation::String unit;
		Foundation::String functionName;
		std::uint8_t r, g, b, h, s, v, a;
	};

	struct Property
	{
		Foundation::String name;
		Foundation::Vector<Value> values;
	};

	struct SelectorSegment
	{
		Foundation::String name;
		Foundation::String id;
		Foundation::Vector<Foundation::String> classes;
		Foundation::Vector<Foundation::String> pseudoClasses;
		Foundation::Vector<Foundation::String> attributes;
	};

	struct Selector
	{
		Foundation::Vector<SelectorSegment> segments;
	};

	struct RuleSet
	{
		Foundation::Vector<Selector> selectors;
		Foundation::Vector<Property> properties;
	};

	void parse(const Foundation::String& text);
		/// Appends what the text holds. Never fails: what cannot be read is
		/// logged and skipped.

	Foundation::String toString() const;
		/// The sheet as CSS text, for logs and inspection.

	Foundation::Vector<RuleSet> ruleSets;
	Foundation::Vector<Property> properties;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_StyleSheet_INCLUDED
