#ifndef Vornex_Tindral_Apple_PropertyListParser_INCLUDED
#define Vornex_Tindral_Apple_PropertyListParser_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/XMLReader.h"
#include "Vornex/Tindral/Apple/ArrayParser.h"
#include "Vornex/Tindral/Apple/BooleanParser.h"
#include "Vornex/Tindral/Apple/DataParser.h"
#include "Vornex/Tindral/Apple/DictionaryParser.h"
#include "Vornex/Tindral/Apple/FloatParser.h"
#include "Vornex/Tindral/Apple/IntegerParser.h"
#include "Vornex/Tindral/Apple/Parser.h"
#include "Vornex/Tindral/Apple/PropertyListParseException.h"
#include "Vornex/Tindral/Apple/StringParser.h"
#include "Vornex/Tindral/Apple/TimestampParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class PropertyListParser
	/// Reads an XML property list (version "1.0") without building a tree
	/// and hands each value to the parser the caller supplies for its place.
	/// Values for which no parser is given are skipped.
	///
	/// Neither static function reports success: an unreadable file or a
	/// document without a "plist" element calls no parser. Errors of form
	/// throw PropertyListParseException; XML that is not well formed ends the
	/// walk quietly where it breaks. External entities and DTDs are never loaded.
{
public:
	static void parse(const Vornex::Foundation::String& path, const Vornex::Foundation::AutoPtr<Parser>& rootParser);
		/// Reads the property list in the file at path.

	static void parseText(const Vornex::Foundation::String& text, const Vornex::Foundation::AutoPtr<Parser>& rootParser);
		/// Reads the property list in text.

	PropertyListParser(const Vornex::Foundation::AutoPtr<Parser>& rootParser, const Vornex::Foundation::XMLReader& reader);

	void parse();
		/// Walks the document: the first element inside "plist" goes to the root parser.

	static Parser::Type typeFromString(const Vornex::Foundation::String& elementName);
		/// The type of a value element; throws for an unknown name.

	static const int READER_OPTIONS;
		/// The libxml2 options of the static functions: recover, substitute
		/// entities, no network.

private:
	int nodeType() const;
	bool isEmptyElement() const;
	void nextStartTag();
	void invokeParser(const Vornex::Foundation::AutoPtr<Parser>& parser);
	void skipElement();
	void parseDictionary(DictionaryParser& parser);
	void parseArray(ArrayParser& parser);
	void parseInteger(IntegerParser& parser);
	void parseFloat(FloatParser& parser);
	void parseDate(TimestampParser& parser);
	void parseString(StringParser& parser);
	void parseBoolean(BooleanParser& parser);
	void parseData(DataParser& parser);
	Vornex::Foundation::String getStringValue();

	Vornex::Foundation::AutoPtr<Parser> _rootParser;
	Vornex::Foundation::XMLReader _reader;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_PropertyListParser_INCLUDED
