/*
 * Runs property lists through PropertyListParser and checks which callbacks reach the handler
 * objects, in which order and with which values. The parser asks the current dictionary or array
 * handler for a handler for each value, and the recording handlers answer through parserFor, which
 * creates another recording handler. They all append to one Recorder, so a nested document becomes
 * one flat list of text lines that can be compared whole. The later tests cover skipped values,
 * ready-made handlers, error messages, broken or absent input, and external entities.
 */
#include "Vornex/Tindral/Apple/PropertyListParser.h"
#include "Vornex/Tindral/Apple/SimpleArrayParser.h"
#include "Vornex/Tindral/Apple/SimpleDictionaryParser.h"
#include "Vornex/Tindral/Apple/SimpleIntegerParser.h"
#include "Vornex/Tindral/Apple/SimpleStringParser.h"

#include "QuillonTest/TempDir.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vornex::Tindral::Apple;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

namespace {

typedef std::vector<std::string> Events;

// These are the words used in the expected events. There is no default case, so a value outside
// the enumeration falls through to "?".
std::string typeName(Parser::Type type)
{
	switch (type)
	{
	case Parser::eDictionary: return "dict";
	case Parser::eArray: return "array";
	case Parser::eString: return "string";
	case Parser::eInteger: return "integer";
	case Parser::eFloat: return "real";
	case Parser::eDate: return "date";
	case Parser::eBoolean: return "bool";
	case Parser::eData: return "data";
	}
	return "?";
}

// Records every callback as a line of text; skips the keys and indexes it is told to.
class Recorder
{
public:
	// Shared by the handlers of one run; the order of the lines is the order of the calls.
	Events events;
	// Compared by name alone, so a listed key is skipped in nested dictionaries too.
	std::vector<std::string> skippedKeys;
};

// Declared ahead because the dictionary and array handlers call it and it in turn creates them.
AutoPtr<Parser> parserFor(Recorder& recorder, Parser::Type type);

// Holds only a reference, as the other recording handlers do, so the Recorder has to outlive the
// parse.
class RecordingDictionary: public DictionaryParser
{
public:
	explicit RecordingDictionary(Recorder& r): _r(r) {}
	void beginDictionary() override { _r.events.push_back("begin dict"); }
	void endDictionary() override { _r.events.push_back("end dict"); }
	// The key is recorded before the skip list is consulted, so a skipped value still leaves its
	// "key" line but nothing from inside it. A null handler is how a value is refused.
	AutoPtr<Parser> parserForItem(const String& key, Parser::Type type) override
	{
		_r.events.push_back("key " + key + " " + typeName(type));
		for (const std::string& skipped: _r.skippedKeys)
			if (skipped == key)
				return AutoPtr<Parser>();
		return parserFor(_r, type);
	}

private:
	Recorder& _r;
};

class RecordingArray: public ArrayParser
{
public:
	explicit RecordingArray(Recorder& r): _r(r) {}
	void beginArray() override { _r.events.push_back("begin array"); }
	void endArray() override { _r.events.push_back("end array"); }
	// Indexes start at 0 again in a nested array, and since the handler is new for each array it
	// needs no counter of its own.
	AutoPtr<Parser> parserForItem(int index, Parser::Type type) override
	{
		_r.events.push_back("item " + std::to_string(index) + " " + typeName(type));
		return parserFor(_r, type);
	}

private:
	Recorder& _r;
};

class RecordingScalars: public StringParser
{
public:
	explicit RecordingScalars(Recorder& r): _r(r) {}
	// The quotes make an empty string visible, as "string ''".
	void handleString(const String& value) override { _r.events.push_back("string '" + value + "'"); }

private:
	Recorder& _r;
};

struct RecordingInteger: IntegerParser
{
	explicit RecordingInteger(Recorder& r): _r(r) {}
	// The nested-values test passes -1234567890123, which needs a long of 64 bits.
	void handleInteger(long value) override { _r.events.push_back("integer " + std::to_string(value)); }
	Recorder& _r;
};

struct RecordingFloat: FloatParser
{
	explicit RecordingFloat(Recorder& r): _r(r) {}
	// std::to_string prints six decimals, so 2.5 is recorded as "real 2.500000".
	void handleFloat(float value) override { _r.events.push_back("real " + std::to_string(value)); }
	Recorder& _r;
};

struct RecordingDate: TimestampParser
{
	explicit RecordingDate(Recorder& r): _r(r) {}
	// Recorded as microseconds since 1970 in UTC, which makes dates written with different zones
	// comparable.
	void handleTimestamp(const Poco::Timestamp& value) override
	{
		_r.events.push_back("date " + std::to_string(value.epochMicroseconds()));
	}
	Recorder& _r;
};

struct RecordingBoolean: BooleanParser
{
	explicit RecordingBoolean(Recorder& r): _r(r) {}
	void handleBoolean(bool value) override { _r.events.push_back(value ? "bool true" : "bool false"); }
	Recorder& _r;
};

struct RecordingData: DataParser
{
	explicit RecordingData(Recorder& r): _r(r) {}
	// Hex digits show bytes such as 00 or 0A that would be unreadable or lost in a failure
	// message.
	void handleData(const Buffer& value) override { _r.events.push_back("data " + value.hex()); }
	Recorder& _r;
};

// Gives each type the handler class that fits it; handing out another class changes how a value is
// read or is refused, which later tests do on purpose.
AutoPtr<Parser> parserFor(Recorder& recorder, Parser::Type type)
{
	switch (type)
	{
	case Parser::eDictionary: return new RecordingDictionary(recorder);
	case Parser::eArray: return new RecordingArray(recorder);
	case Parser::eString: return new RecordingScalars(recorder);
	case Parser::eInteger: return new RecordingInteger(recorder);
	case Parser::eFloat: return new RecordingFloat(recorder);
	case Parser::eDate: return new RecordingDate(recorder);
	case Parser::eBoolean: return new RecordingBoolean(recorder);
	case Parser::eData: return new RecordingData(recorder);
	}
	return AutoPtr<Parser>();
}

// The version parameter is the complete attribute text, so an empty string gives a plist element
// with no version at all.
std::string plist(const std::string& body, const std::string& version = "version=\"1.0\"")
{
	return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
		"<plist " + version + ">\n" + body + "\n</plist>\n";
}

// The root handler is a dictionary, so the texts passed here are expected to have a dict at the
// top. The Recorder is local and its events are returned once parsing has ended; if parsing
// throws, they are lost, so a test that needs them keeps its own Recorder.
Events record(const std::string& text, const std::vector<std::string>& skippedKeys = {})
{
	Recorder recorder;
	recorder.skippedKeys = skippedKeys;
	PropertyListParser::parseText(text, new RecordingDictionary(recorder));
	return recorder.events;
}

// Checks the fixed name and code along the way and returns the variable message. Only
// PropertyListParseException is caught; another exception type leaves the helper and fails the
// test. If nothing is thrown, the failure is recorded and an empty string returned.
std::string messageOf(const std::string& text)
{
	try
	{
		record(text);
	}
	catch (const PropertyListParseException& e)
	{
		EXPECT_STREQ("Error occured while parsing property list", e.name());
		EXPECT_EQ(0, e.code());
		return e.message();
	}
	ADD_FAILURE() << "no exception for " << text;
	return std::string();
}

} // namespace


TEST(PropertyListParserTest, EveryValueTypeNestedDictionariesAndArrays)
{
	// The "After" key follows the nested dictionary to show that the walk comes back to the outer
	// level. The Base64 text AAEgCv8= stands for the bytes 00 01 20 0A FF, with the white space
	// around it ignored.
	std::string text = plist(
		"<dict>\n"
		"\t<key>String</key>\n\t<string>a &amp; b &lt;c&gt; \xC3\xA4</string>\n"
		"\t<key>Integer</key>\n\t<integer>-1234567890123</integer>\n"
		"\t<key>Real</key>\n\t<real>2.5</real>\n"
		"\t<key>Date</key>\n\t<date>2012-03-04T05:06:07Z</date>\n"
		"\t<key>True</key>\n\t<true/>\n"
		"\t<key>False</key>\n\t<false/>\n"
		"\t<key>Data</key>\n\t<data>\n\tAAEgCv8=\n\t</data>\n"
		"\t<key>Nested</key>\n\t<dict>\n"
		"\t\t<key>List</key>\n\t\t<array>\n\t\t\t<string>x</string>\n\t\t\t<dict><key>Deep</key><integer>1</integer></dict>\n"
		"\t\t\t<array><true/></array>\n\t\t</array>\n"
		"\t</dict>\n"
		"\t<key>After</key>\n\t<string>end</string>\n"
		"</dict>");
	Poco::Timestamp date = Poco::DateTime(2012, 3, 4, 5, 6, 7).timestamp();
	// One source element can give several lines: a scalar gives its key or item line and then its
	// value, a container gives a begin and an end line around its contents.
	Events expected = {
		"begin dict",
		"key String string", "string 'a & b <c> \xC3\xA4'",
		"key Integer integer", "integer -1234567890123",
		"key Real real", "real 2.500000",
		"key Date date", "date " + std::to_string(date.epochMicroseconds()),
		"key True bool", "bool true",
		"key False bool", "bool false",
		"key Data data", "data 0001200AFF",
		"key Nested dict", "begin dict",
		"key List array", "begin array",
		"item 0 string", "string 'x'",
		"item 1 dict", "begin dict", "key Deep integer", "integer 1", "end dict",
		"item 2 array", "begin array", "item 0 bool", "bool true", "end array",
		"end array",
		"end dict",
		"key After string", "string 'end'",
		"end dict"};
	EXPECT_EQ(expected, record(text));
}


TEST(PropertyListParserTest, ValueFormsAndConversions)
{
	// A struct local to the test pairs a plist body with the complete list of events it has to
	// give.
	struct Case
	{
		const char* body;
		Events expected;
	};
	// 05:06:07 at +02:00 is two hours ahead of UTC, so the expected time is 03:06:07.
	Poco::Timestamp eastOfUtc = Poco::DateTime(2012, 3, 4, 3, 6, 7).timestamp();
	// Several bodies place a normal value behind the odd one, to show that the odd one was
	// consumed exactly. In the Base64 case IAoN gives 20 0A 0D and CSAA gives 09 20 00, so white
	// space may be dropped from the encoded text but not from the decoded bytes. An empty key
	// shows as two blanks in "key  string".
	const Case cases[] = {
		// Self-closing and empty elements give empty texts and no items.
		{"<dict><key>a</key><string/><key>b</key><string></string><key>c</key><string>z</string></dict>",
			{"begin dict", "key a string", "string ''", "key b string", "string ''", "key c string", "string 'z'", "end dict"}},
		{"<dict><key>t</key><true></true><key>f</key><false></false></dict>",
			{"begin dict", "key t bool", "bool true", "key f bool", "bool false", "end dict"}},
		{"<dict><key>d</key><dict/><key>e</key><array/><key>n</key><integer>3</integer></dict>",
			{"begin dict", "key d dict", "begin dict", "end dict", "key e array", "begin array", "end array",
				"key n integer", "integer 3", "end dict"}},
		{"<dict/>", {"begin dict", "end dict"}},
		// Numbers that do not parse keep what was read, or 0.
		{"<dict><key>i</key><integer>12abc</integer><key>j</key><integer></integer><key>r</key><real>x</real></dict>",
			{"begin dict", "key i integer", "integer 12", "key j integer", "integer 0", "key r real", "real 0.000000", "end dict"}},
		// Dates with a zone are converted to UTC.
		{"<dict><key>d</key><date>2012-03-04T05:06:07+02:00</date></dict>",
			{"begin dict", "key d date", "date " + std::to_string(eastOfUtc.epochMicroseconds()), "end dict"}},
		// Base64 over several lines, bytes that look like white space included.
		{"<dict><key>b</key><data>\n  IAoN\n\tCSAA\r\n</data></dict>", {"begin dict", "key b data", "data 200A0D092000", "end dict"}},
		{"<dict><key>b</key><data></data></dict>", {"begin dict", "key b data", "data ", "end dict"}},
		// An empty key is a key.
		{"<dict><key></key><string>v</string><key/><string>w</string></dict>",
			{"begin dict", "key  string", "string 'v'", "key  string", "string 'w'", "end dict"}},
		// Comments and CDATA.
		{"<dict><!-- c --><key>k</key><!-- c --><string><![CDATA[<raw>]]></string></dict>",
			{"begin dict", "key k string", "string '<raw>'", "end dict"}},
	};
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, record(plist(c.body))) << c.body;
}


TEST(PropertyListParserTest, SkipsUnwantedValuesWhateverTheirDepth)
{
	// Kept values stand between the skipped ones. Skipping too little would record keys or items
	// from inside, and skipping too far would swallow the next kept key. The skipped values are a
	// deep dictionary, an empty string, an empty dictionary and an array.
	std::string body =
		"<dict>"
		"<key>skip</key><dict><key>a</key><array><dict><key>b</key><string>x</string></dict><dict/><array/></array></dict>"
		"<key>keep</key><string>yes</string>"
		"<key>skip</key><string/>"
		"<key>keep2</key><integer>2</integer>"
		"<key>skip</key><dict/>"
		"<key>keep3</key><true/>"
		"<key>skip</key><array><true/><false/></array>"
		"<key>keep4</key><string>last</string>"
		"</dict>";
	Events expected = {"begin dict", "key skip dict", "key keep string", "string 'yes'", "key skip string",
		"key keep2 integer", "integer 2", "key skip dict", "key keep3 bool", "bool true", "key skip array",
		"key keep4 string", "string 'last'", "end dict"};
	// Without any white space between elements and with it.
	EXPECT_EQ(expected, record(plist(body), {"skip"}));
	std::string spaced = body;
	// Two characters become four, with the "<" now at pos + 3. Resuming there moves past the
	// inserted text and still finds a match that begins in the following tag.
	for (std::string::size_type pos = 0; (pos = spaced.find("><", pos)) != std::string::npos; pos += 3)
		spaced.replace(pos, 2, ">\n\t<");
	EXPECT_EQ(expected, record(plist(spaced), {"skip"}));
}


// The handler a key is given, not the element name, decides the conversion: the integer 42 given
// to a string parser arrives as the text "42".
TEST(PropertyListParserTest, ParserClassDecidesHowAValueIsRead)
{
	AutoPtr<SimpleStringParser> asText = new SimpleStringParser;
	AutoPtr<SimpleIntegerParser> number = new SimpleIntegerParser;
	AutoPtr<SimpleIntegerParser> unused = new SimpleIntegerParser;
	AutoPtr<SimpleStringParser> item = new SimpleStringParser;
	AutoPtr<SimpleDictionaryParser> root = new SimpleDictionaryParser;
	root->setParser("Count", asText);
	root->setParser("Number", number);
	root->setParser("Missing", unused);
	// One handler serves the whole array, so later items overwrite earlier ones and "b" is what
	// remains.
	root->setParser("List", new SimpleArrayParser(item));
	PropertyListParser::parseText(plist(
		"<dict><key>Count</key><integer>42</integer><key>Other</key><dict><key>Count</key><integer>7</integer></dict>"
		"<key>Number</key><integer>99</integer><key>List</key><array><string>a</string><string>b</string></array></dict>"),
		root);
	// The second Count, with 7, lies inside "Other", which has no handler and is skipped as a
	// whole; so the value stays "42".
	EXPECT_TRUE(asText->hasValue());
	EXPECT_EQ("42", asText->value());
	EXPECT_TRUE(number->hasValue());
	EXPECT_EQ(99, number->value());
	// hasValue is what tells a key that never appeared from one whose value was 0, since value
	// gives 0 in both cases.
	EXPECT_FALSE(unused->hasValue());
	EXPECT_EQ(0, unused->value());
	EXPECT_EQ("b", item->value());
}


// These documents are well-formed XML whose structure or version the parser does not accept, and
// that is reported by an exception. Broken XML is treated differently, as a later test shows.
TEST(PropertyListParserTest, ErrorTexts)
{
	EXPECT_EQ("Unsupported property list version 1.1", messageOf(plist("<dict/>", "version=\"1.1\"")));
	EXPECT_EQ("Unsupported property list version ", messageOf(plist("<dict/>", "")));
	EXPECT_EQ("Unkown property type bogus", messageOf(plist("<dict><key>a</key><bogus>1</bogus></dict>")));
	EXPECT_EQ("Unkown property type bogus", messageOf(plist("<dict><key>a</key><array><bogus/></array></dict>")));
	EXPECT_EQ("Close tag 'key' expected", messageOf(plist("<dict><key>a<b/></key><string/></dict>")));
	EXPECT_EQ("End tag expected.", messageOf(plist("<dict><key>a</key><string>x<b/></string></dict>")));
	EXPECT_EQ("Expected end tag for boolean value.", messageOf(plist("<dict><key>a</key><true>x</true></dict>")));

	// Derives from Parser directly, so it is none of the handler kinds the parser can deliver a
	// value to.
	class Foreign: public Parser
	{
	};
	// Hands out the foreign handler for any key, so the first value triggers the error.
	class Root: public DictionaryParser
	{
		AutoPtr<Parser> parserForItem(const String&, Parser::Type) override { return new Foreign; }
	};
	try
	{
		PropertyListParser::parseText(plist("<dict><key>a</key><string/></dict>"), new Root);
		FAIL() << "no exception";
	}
	catch (const PropertyListParseException& e)
	{
		EXPECT_EQ("Invalid parser class", e.message());
	}

	// The month 13 and the day 45 are out of range. messageOf would not fit here, as these errors
	// are expected as Poco exceptions and not by their text.
	EXPECT_THROW(record(plist("<dict><key>d</key><date>2012-13-45T05:06:07Z</date></dict>")), Poco::Exception);
	// The asterisk is not part of the Base64 alphabet.
	EXPECT_THROW(record(plist("<dict><key>d</key><data>ab*c</data></dict>")), Poco::DataFormatException);
}


// Nothing is rolled back when parsing throws, so a handler that needs all or nothing has to
// collect its values and apply them after a normal return.
TEST(PropertyListParserTest, CallbacksMadeBeforeAnErrorStayMade)
{
	Recorder recorder;
	EXPECT_THROW(PropertyListParser::parseText(plist("<dict><key>a</key><string>x</string><key>b</key><bogus/></dict>"),
		new RecordingDictionary(recorder)), PropertyListParseException);
	// There is no "key b" line because the unknown type is refused before the dictionary is asked
	// for a handler, and no "end dict" because the walk stops there.
	EXPECT_EQ((Events{"begin dict", "key a string", "string 'x'"}), recorder.events);
}


TEST(PropertyListParserTest, BrokenXmlEndsTheWalkQuietly)
{
	// libxml2 reads ahead: the break lies behind enough values for the
	// first ones to be delivered.
	std::string body = "<dict>";
	// A hundred pairs, k0 with 0 up to k99 with 99, come before the mismatched end tag.
	for (int i = 0; i < 100; ++i)
		body += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>\n";
	body += "<key>broken</key><string>x</strin></dict>";
	Events events;
	// Malformed XML ends the parse without an exception, so a normal return does not prove that
	// the whole document was read.
	EXPECT_NO_THROW(events = record(plist(body)));
	// Has to be an ASSERT, as the next line builds a range from the first three events and would
	// run past the end of a shorter list. How many more arrive depends on the read-ahead, so only
	// the first pair is compared.
	ASSERT_GE(events.size(), 3u);
	EXPECT_EQ((Events{"begin dict", "key k0 integer", "integer 0"}), Events(events.begin(), events.begin() + 3));
	for (const std::string& e: events)
		EXPECT_NE("key broken string", e);

	// A document cut short.
	EXPECT_NO_THROW(events = record("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str"));
}


// Without a plist element holding a value, no handler is called at all, not even beginDictionary.
// A missing file behaves the same, so a caller who has to tell it from an empty list must check
// for the file first.
TEST(PropertyListParserTest, NothingWithoutAPlistOrAFile)
{
	EXPECT_EQ(Events(), record("<?xml version=\"1.0\"?><dict><key>a</key><string>x</string></dict>"));
	EXPECT_EQ(Events(), record("not xml at all"));
	EXPECT_EQ(Events(), record(""));
	EXPECT_EQ(Events(), record(plist("")));

	Recorder recorder;
	EXPECT_NO_THROW(PropertyListParser::parse("/nonexistent/Library.xml", new RecordingDictionary(recorder)));
	EXPECT_TRUE(recorder.events.empty());
}


// The file name contains a blank and is passed as a plain path, not as a URL. Major Version and
// Tracks have no handler and are skipped on the way to the key behind them, and the value arrives
// as the URL text, not turned into a path.
TEST(PropertyListParserTest, ReadsAFile)
{
	QuillonTest::TempDir dir("plist");
	std::string path = dir.file("iTunes Library.xml");
	QuillonTest::writeFile(path, plist(
		"<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
		"\t<key>Tracks</key>\n\t<dict>\n\t\t<key>1</key><dict><key>Name</key><string>Song</string></dict>\n\t</dict>\n"
		"\t<key>Music Folder</key><string>file://localhost/Users/u/Music/</string>\n</dict>"));
	AutoPtr<SimpleStringParser> folder = new SimpleStringParser;
	AutoPtr<SimpleDictionaryParser> root = new SimpleDictionaryParser;
	root->setParser("Music Folder", folder);
	PropertyListParser::parse(path, root);
	EXPECT_TRUE(folder->hasValue());
	EXPECT_EQ("file://localhost/Users/u/Music/", folder->value());
}


TEST(PropertyListParserTest, RefusesExternalEntities)
{
	QuillonTest::TempDir dir("plist");
	std::string secret = dir.file("secret.txt");
	// The marker is a text that appears nowhere else in the document, so finding it in an event
	// means that the file was read.
	QuillonTest::writeFile(secret, "SECRET-MARKER");
	QuillonTest::writeFile(dir.file("entities.dtd"), "<!ENTITY fromDtd \"DTD-MARKER\">");
	// The document names an external DTD and three external entities: by full URL, by relative
	// name and over HTTP at the local machine, so no outside network is involved. The internal
	// entity is the counterpart that must still work, and the "after" key shows that the walk goes
	// on.
	std::string text =
		"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		"<!DOCTYPE plist SYSTEM \"file://" + dir.file("entities.dtd") + "\" [\n"
		"  <!ENTITY file SYSTEM \"file://" + secret + "\">\n"
		"  <!ENTITY relative SYSTEM \"secret.txt\">\n"
		"  <!ENTITY remote SYSTEM \"http://127.0.0.1:9/secret\">\n"
		"  <!ENTITY internal \"inner text\">\n"
		"]>\n"
		"<plist version=\"1.0\"><dict>"
		"<key>file</key><string>&file;</string>"
		"<key>relative</key><string>&relative;</string>"
		"<key>remote</key><string>&remote;</string>"
		"<key>internal</key><string>&internal;</string>"
		"<key>after</key><string>still read</string>"
		"</dict></plist>\n";
	std::string path = dir.file("entities.plist");
	QuillonTest::writeFile(path, text);

	// Both entry points are tried, since a relative name can only be resolved against a known
	// document location. Read from the file, "secret.txt" would name the marker file lying beside
	// it.
	for (int fromFile = 0; fromFile < 2; ++fromFile)
	{
		Recorder recorder;
		if (fromFile)
			PropertyListParser::parse(path, new RecordingDictionary(recorder));
		else
			PropertyListParser::parseText(text, new RecordingDictionary(recorder));
		// Searching for the markers first gives a failure that names the leaking event, before the
		// comparison of the whole list.
		for (const std::string& e: recorder.events)
		{
			EXPECT_EQ(std::string::npos, e.find("SECRET-MARKER")) << e;
			EXPECT_EQ(std::string::npos, e.find("DTD-MARKER")) << e;
		}
		// External references resolve to nothing; internal ones are substituted.
		Events expected = {"begin dict", "key file string", "string ''", "key relative string", "string ''",
			"key remote string", "string ''", "key internal string", "string 'inner text'",
			"key after string", "string 'still read'", "end dict"};
		EXPECT_EQ(expected, recorder.events);
	}
}
