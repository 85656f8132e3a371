#include "Vornex/Tindral/Apple/PropertyListParser.h"

#include "Vornex/Foundation/Buffer.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeParser.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Foundation::XMLReader;

namespace Vornex {
namespace Tindral {
namespace Apple {

namespace {

const int START_ELEMENT = XML_READER_TYPE_ELEMENT;
const int END_ELEMENT = XML_READER_TYPE_END_ELEMENT;

struct EndOfDocument
	/// Unwinds the walk quietly when the reader stops inside a value.
{
};

} // namespace


// No DTD loading or validation is asked for; external entities are refused
// by XMLReader itself, so substituting entities expands only internal ones.
const int PropertyListParser::READER_OPTIONS = XML_PARSE_RECOVER | XML_PARSE_NOENT | XML_PARSE_NONET;


void PropertyListParser::parse(const String& path, const AutoPtr<Parser>& rootParser)
{
	xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, READER_OPTIONS);
	PropertyListParser parser(rootParser, XMLReader(reader, path));
	parser.parse();
}


void PropertyListParser::parseText(const String& text, const AutoPtr<Parser>& rootParser)
{
	xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, READER_OPTIONS);
	PropertyListParser parser(rootParser, XMLReader(reader));
	parser.parse();
}


PropertyListParser::PropertyListParser(const AutoPtr<Parser>& rootParser, const XMLReader& reader):
	_rootParser(rootParser),
	_reader(reader)
{
}


void PropertyListParser::parse()
{
	try
	{
		if (!_reader.read())
			return;
		while (_reader.isGood())
		{
			if (nodeType() == START_ELEMENT && _reader.name() == "plist")
			{
				String version = XMLReader::xmlToStringFree(
					xmlTextReaderGetAttribute(_reader.reader(), reinterpret_cast<const xmlChar*>("version")));
				if (version != "1.0")
					throw PropertyListParseException("Unsupported property list version " + version);
				nextStartTag();
				// An empty "plist" holds no value: nothing to hand over.
				if (_reader.isGood() && nodeType() == START_ELEMENT)
					invokeParser(_rootParser);
			}
			if (!_reader.read())
				return;
		}
	}
	catch (const EndOfDocument&)
	{
	}
}


Parser::Type PropertyListParser::typeFromString(const String& elementName)
{
	if (elementName == "dict")
		return Parser::eDictionary;
	if (elementName == "array")
		return Parser::eArray;
	if (elementName == "string")
		return Parser::eString;
	if (elementName == "integer")
		return Parser::eInteger;
	if (elementName == "real")
		return Parser::eFloat;
	if (elementName == "date")
		return Parser::eDate;
	if (elementName == "true" || elementName == "false")
		return Parser::eBoolean;
	if (elementName == "data")
		return Parser::eData;
	throw PropertyListParseException("Unkown property type " + elementName);
}


int PropertyListParser::nodeType() const
{
	return _reader.reader() ? xmlTextReaderNodeType(_reader.reader()) : -1;
}


bool PropertyListParser::isEmptyElement() const
{
	return _reader.reader() && xmlTextReaderIsEmptyElement(_reader.reader()) == 1;
}


void PropertyListParser::nextStartTag()
{
	do
	{
		if (!_reader.read())
			return;
	}
	while (_reader.isGood() && nodeType() != START_ELEMENT);
}


void PropertyListParser::invokeParser(const AutoPtr<Parser>& parser)
{
	Parser* p = parser.get();
	if (!p)
	{
		skipElement();
		return;
	}
	if (ArrayParser* array = dynamic_cast<ArrayParser*>(p))
		parseArray(*array);
	else if (DictionaryParser* dictionary = dynamic_cast<DictionaryParser*>(p))
		parseDictionary(*dictionary);
	else if (IntegerParser* integer = dynamic_cast<IntegerParser*>(p))
		parseInteger(*integer);
	else if (FloatParser* real = dynamic_cast<FloatParser*>(p))
		parseFloat(*real);
	else if (TimestampParser* date = dynamic_cast<TimestampParser*>(p))
		parseDate(*date);
	else if (StringParser* string = dynamic_cast<StringParser*>(p))
		parseString(*string);
	else if (BooleanParser* boolean = dynamic_cast<BooleanParser*>(p))
		parseBoolean(*boolean);
	else if (DataParser* data = dynamic_cast<DataParser*>(p))
		parseData(*data);
	else
		throw PropertyListParseException("Invalid parser class");
}


void PropertyListParser::skipElement()
{
	// A self-closing element is complete already; otherwise read up to the
	// end tag that closes it, however deeply nested.
	if (isEmptyElement())
		return;
	int depth = 1;
	while (_reader.read() && _reader.isGood())
	{
		int type = nodeType();
		if (type == START_ELEMENT && !isEmptyElement())
			++depth;
		else if (type == END_ELEMENT && --depth == 0)
			return;
	}
}


void PropertyListParser::parseDictionary(DictionaryParser& parser)
{
	parser.beginDictionary();
	if (isEmptyElement())
	{
		parser.endDictionary();
		return;
	}
	bool more = _reader.read();
	while (more && _reader.isGood() && nodeType() != END_ELEMENT)
	{
		if (nodeType() == START_ELEMENT && _reader.name() == "key")
		{
			String key;
			if (!isEmptyElement())
			{
				if (!_reader.read() || !_reader.isGood())
					throw EndOfDocument();
				// "<key></key>" is an empty key.
				if (nodeType() != END_ELEMENT)
				{
					key = _reader.value();
					if (!_reader.read() || !_reader.isGood())
						throw EndOfDocument();
					if (nodeType() != END_ELEMENT)
						throw PropertyListParseException("Close tag 'key' expected");
				}
			}
			nextStartTag();
			if (!_reader.isGood())
				throw EndOfDocument();
			AutoPtr<Parser> item = parser.parserForItem(key, typeFromString(_reader.name()));
			invokeParser(item);
		}
		more = _reader.read();
	}
	parser.endDictionary();
}


void PropertyListParser::parseArray(ArrayParser& parser)
{
	parser.beginArray();
	if (isEmptyElement())
	{
		parser.endArray();
		return;
	}
	int index = 0;
	bool more = _reader.read();
	while (more && _reader.isGood() && nodeType() != END_ELEMENT)
	{
		if (nodeType() == START_ELEMENT)
		{
			AutoPtr<Parser> item = parser.parserForItem(index++, typeFromString(_reader.name()));
			invokeParser(item);
		}
		more = _reader.read();
	}
	parser.endArray();
}


String PropertyListParser::getStringValue()
{
	if (isEmptyElement())
		return String();
	if (!_reader.read() || !_reader.isGood())
		throw EndOfDocument();
	if (nodeType() == END_ELEMENT)
		return String();
	String text = _reader.value();
	if (!_reader.read() || !_reader.isGood())
		throw EndOfDocument();
	if (nodeType() != END_ELEMENT)
		throw PropertyListParseException("End tag expected.");
	return text;
}


void PropertyListParser::parseString(StringParser& parser)
{
	parser.handleString(getStringValue());
}


void PropertyListParser::parseInteger(IntegerParser& parser)
{
	parser.handleInteger(static_cast<long>(getStringValue().toInt64(0)));
}


void PropertyListParser::parseFloat(FloatParser& parser)
{
	parser.handleFloat(static_cast<float>(getStringValue().toFloat(0)));
}


void PropertyListParser::parseDate(TimestampParser& parser)
{
	String text = getStringValue();
	int timeZoneDifferential = 0;
	Poco::DateTime dateTime = Poco::DateTimeParser::parse(Poco::DateTimeFormat::ISO8601_FORMAT, text, timeZoneDifferential);
	dateTime.makeUTC(timeZoneDifferential);
	parser.handleTimestamp(dateTime.timestamp());
}


void PropertyListParser::parseBoolean(BooleanParser& parser)
{
	parser.handleBoolean(_reader.name() == "true");
	if (isEmptyElement())
		return;
	if (!_reader.read() || !_reader.isGood())
		throw EndOfDocument();
	if (nodeType() != END_ELEMENT)
		throw PropertyListParseException("Expected end tag for boolean value.");
}


void PropertyListParser::parseData(DataParser& parser)
{
	parser.handleData(Buffer::fromBase64(getStringValue()));
}

} } } // namespace Vornex::Tindral::Apple
