/*
 * Documents held in memory or on disk are pulled through XMLReader node by node, and its state is
 * checked after the end of the text, a syntax error, an unreadable source and a null reader. The
 * helper readerFor() builds the libxml2 reader that XMLReader wraps, and walk() drives it with
 * read() until isGood() turns false. Because end and error both stop that loop, tests tell them
 * apart afterwards through status() and hasError().
 */
#include "Vornex/Foundation/XMLReader.h"

#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Foundation::XMLReader;

namespace {

xmlTextReaderPtr readerFor(const std::string& text, int options = 0)
{
	// libxml2 reads the text in place: keep it alive for the test process.
	static std::deque<std::string> texts;
	// A deque leaves its existing elements in place when one is added at the end, so buffers
	// handed to earlier readers stay valid. A vector could move them.
	texts.push_back(text);
	return xmlReaderForMemory(texts.back().data(), static_cast<int>(texts.back().size()), nullptr, nullptr, options);
}

int nodeType(const XMLReader& reader)
{
	return xmlTextReaderNodeType(reader.reader());
}

// Names of the start elements and values of the text nodes, in document order.
std::vector<std::string> walk(XMLReader& reader)
{
	std::vector<std::string> seen;
	// A new reader stands before the first node, so one read is needed before the loop looks at a
	// node. Reading again at the foot of the loop lets isGood() reject a failed step before its
	// node is recorded.
	reader.read();
	while (reader.isGood())
	{
		if (nodeType(reader) == XML_READER_TYPE_ELEMENT)
			seen.push_back("<" + reader.name());
		else if (nodeType(reader) == XML_READER_TYPE_TEXT)
			seen.push_back(reader.value());
		reader.read();
	}
	return seen;
}

} // namespace


TEST(XMLReaderTest, WalksDocumentAndTurnsBadAtTheEnd)
{
	XMLReader reader(readerFor("<a><b x=\"1\">text</b><c/></a>"), "doc");
	EXPECT_TRUE(reader.isGood());
	EXPECT_EQ(1, reader.status());
	EXPECT_EQ("doc", reader.documentName());

	ASSERT_TRUE(reader.read());
	EXPECT_EQ("a", reader.name());
	EXPECT_EQ(XML_READER_TYPE_ELEMENT, nodeType(reader));
	EXPECT_EQ("", reader.value());
	ASSERT_TRUE(reader.read());
	EXPECT_EQ("b", reader.name());
	ASSERT_TRUE(reader.read());
	EXPECT_EQ("#text", reader.name());
	EXPECT_EQ("text", reader.value());
	ASSERT_TRUE(reader.read());
	EXPECT_EQ(XML_READER_TYPE_END_ELEMENT, nodeType(reader));
	ASSERT_TRUE(reader.read());
	EXPECT_EQ("c", reader.name());
	// An empty element has no end node of its own: the next read goes straight to the end of a.
	EXPECT_EQ(1, xmlTextReaderIsEmptyElement(reader.reader()));
	ASSERT_TRUE(reader.read());
	EXPECT_EQ(XML_READER_TYPE_END_ELEMENT, nodeType(reader));
	EXPECT_TRUE(reader.isGood());

	EXPECT_FALSE(reader.read());
	// Status 0 is the regular end of the document, while a failed read gives -1; both make the
	// reader not good.
	EXPECT_EQ(0, reader.status());
	EXPECT_FALSE(reader.isGood());
	EXPECT_FALSE(reader.hasError());
}


TEST(XMLReaderTest, SyntaxErrorStopsTheWalkWithMessage)
{
	// libxml2 parses ahead in chunks: the error lies far enough behind the
	// first nodes for them to be delivered. With recover libxml2 may deliver
	// more nodes after it; the reader stops all the same.
	std::string doc = "<a>";
	for (int i = 0; i < 200; ++i)
		doc += "<b>" + std::to_string(i) + "</b>";
	// The end tag d does not match the open c, which raises the error; "three" lies behind it and
	// must not be delivered.
	doc += "<c>two</d><e>three</e></a>";
	for (int options: {0, int(XML_PARSE_RECOVER)})
	{
		XMLReader reader(readerFor(doc, options));
		std::vector<std::string> seen = walk(reader);
		EXPECT_TRUE(reader.hasError());
		EXPECT_FALSE(reader.isGood());
		EXPECT_NE(String::npos, reader.errorMessage().find("mismatch")) << reader.errorMessage();
		ASSERT_GE(seen.size(), 3u);
		// Just the first three entries are compared, since how many of the 200 elements arrive
		// before the error depends on how far libxml2 has parsed ahead.
		EXPECT_EQ((std::vector<std::string>{"<a", "<b", "0"}), std::vector<std::string>(seen.begin(), seen.begin() + 3));
		for (const std::string& s: seen)
			EXPECT_NE("three", s);
	}
}


TEST(XMLReaderTest, CopiesShareThePosition)
{
	XMLReader reader(readerFor("<a><b/><c/></a>"));
	XMLReader copy(reader);
	ASSERT_TRUE(reader.read());
	// The first read, through one object, moved to a; this one, through the copy, moves both to b.
	ASSERT_TRUE(copy.read());
	EXPECT_EQ("b", reader.name());
	ASSERT_TRUE(reader.read());
	EXPECT_EQ("c", copy.name());
	EXPECT_EQ(&reader.holder(), &copy.holder());
}


TEST(XMLReaderTest, Attributes)
{
	XMLReader reader(readerFor("<a empty=\"\" full=\"v\"/>"));
	ASSERT_TRUE(reader.read());
	// An attribute with an empty value still counts as present.
	EXPECT_TRUE(reader.hasAttribute("empty"));
	EXPECT_TRUE(reader.hasAttribute("full"));
	EXPECT_FALSE(reader.hasAttribute("missing"));
	// libxml2 gives the caller a string that must be freed, which is why the result goes through
	// this helper. A null string, as for a missing attribute, becomes empty text.
	EXPECT_EQ("v", XMLReader::xmlToStringFree(xmlTextReaderGetAttribute(reader.reader(), BAD_CAST "full")));
	EXPECT_EQ("", XMLReader::xmlToStringFree(nullptr));
}


TEST(XMLReaderTest, NullReaderIsNeverGood)
{
	// libxml2 returns null when it cannot open the file; the wrapper must accept that and answer
	// every query below with false or an empty string.
	XMLReader reader(xmlReaderForFile("/nonexistent/file.xml", nullptr, 0));
	ASSERT_EQ(nullptr, reader.reader());
	EXPECT_FALSE(reader.isGood());
	EXPECT_FALSE(reader.read());
	EXPECT_EQ("", reader.name());
	EXPECT_EQ("", reader.value());
	EXPECT_FALSE(reader.hasAttribute("x"));
}


TEST(XMLReaderTest, UnreadableDocumentEndsTheWalkWithAnError)
{
	QuillonTest::TempDir dir("xml");
	// The path is a directory, so a reader is created and the failure shows only at the first
	// read, unlike the null reader above.
	XMLReader reader(xmlReaderForFile(dir.path().c_str(), nullptr, XML_PARSE_RECOVER | XML_PARSE_NOERROR));
	ASSERT_NE(nullptr, reader.reader());
	EXPECT_FALSE(reader.read());
	EXPECT_EQ(-1, reader.status());
	EXPECT_TRUE(reader.hasError());
	EXPECT_FALSE(reader.isGood());
}


TEST(XMLReaderTest, WarningsDoNotStopTheWalk)
{
	XMLReader reader(readerFor("<a>x</a>"));
	reader.errorHandler("just a warning", XML_PARSER_SEVERITY_WARNING, nullptr);
	reader.errorHandler("validity", XML_PARSER_SEVERITY_VALIDITY_ERROR, nullptr);
	EXPECT_FALSE(reader.hasError());
	EXPECT_TRUE(reader.isGood());
	// What counts is the severity, not the text: a null message still sets the error state and
	// leaves the message empty.
	reader.errorHandler(nullptr, XML_PARSER_SEVERITY_ERROR, nullptr);
	EXPECT_TRUE(reader.hasError());
	EXPECT_EQ("", reader.errorMessage());
	EXPECT_FALSE(reader.isGood());
}


TEST(XMLReaderTest, NeverLoadsExternalEntitiesOrDtds)
{
	QuillonTest::TempDir dir("xml");
	QuillonTest::writeFile(dir.file("secret.txt"), "SECRET-MARKER");
	QuillonTest::writeFile(dir.file("external.dtd"), "<!ENTITY fromdtd \"DTD-MARKER\">");
	// The document points outside itself in three ways: an external DTD, a general entity and a
	// parameter entity. Only "internal" is defined within the text.
	std::string doc =
		"<?xml version=\"1.0\"?>\n"
		"<!DOCTYPE a SYSTEM \"file://" + dir.file("external.dtd") + "\" [\n"
		"<!ENTITY ext SYSTEM \"file://" + dir.file("secret.txt") + "\">\n"
		"<!ENTITY % param SYSTEM \"file://" + dir.file("external.dtd") + "\">\n"
		"%param;\n"
		"<!ENTITY internal \"inside\">\n"
		"]>\n"
		"<a><b>&ext;</b><c>&internal;</c><d>after</d></a>";
	// Even with options that would load them, nothing outside the text is read.
	int options = XML_PARSE_RECOVER | XML_PARSE_NOENT | XML_PARSE_DTDLOAD;
	XMLReader reader(readerFor(doc, options));
	std::vector<std::string> seen = walk(reader);
	for (const std::string& s: seen)
	{
		EXPECT_EQ(std::string::npos, s.find("SECRET-MARKER"));
		EXPECT_EQ(std::string::npos, s.find("DTD-MARKER"));
	}
	// The external entity leaves b without a text node, while the internal one is expanded to
	// "inside". Reaching "after" shows that the walk went on to the end.
	EXPECT_EQ((std::vector<std::string>{"<a", "<b", "<c", "inside", "<d", "after"}), seen);
}
