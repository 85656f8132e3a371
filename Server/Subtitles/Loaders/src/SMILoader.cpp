/*
 * Turns a SAMI document into timed GStreamer buffers and a list of its languages. libxml2's HTML
 * parser calls the three static callbacks, which pass the events on to the SMILoader given as
 * context. A sync element opens a cue at its start time, paragraphs of the wanted class add styled
 * runs to it, and the next sync or the closing tag writes it out as a buffer. Style sheet text
 * fills the language table, which getLanguages() matches with the classes that paragraphs use. The
 * state spans callbacks, so one object is meant for one document.
 */
#include "Vornex/Tindral/Subtitles/SMILoader.h"

#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/Language.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"

#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::List;
using Foundation::Map;
using Foundation::String;

namespace {

String text(const xmlChar* bytes)
{
	return bytes ? String(reinterpret_cast<const char*>(bytes)) : String();
}

void onStartElement(void* context, const xmlChar* name, const xmlChar** attributes)
{
	// libxml2 passes names and values in turn, ended by a null name, or a null array when there
	// are no attributes. Keys are lowercased so that lookups of "class" and "start" work for any
	// spelling.
	Map<String, String> map;
	for (const xmlChar** pair = attributes; pair && pair[0]; pair += 2)
	{
		// An attribute without value (nowrap) does not hide the ones after it.
		map[text(pair[0]).toLowerCase()] = text(pair[1]);
	}
	static_cast<SMILoader*>(context)->startElement(text(name).toLowerCase(), map);
}

void onEndElement(void* context, const xmlChar* name)
{
	static_cast<SMILoader*>(context)->endElement(text(name));
}

void onCharacters(void* context, const xmlChar* bytes, int length)
{
	if (length > 0)
		static_cast<SMILoader*>(context)->characters(String(reinterpret_cast<const char*>(bytes), length));
}

htmlSAXHandler makeHandler()
{
	htmlSAXHandler handler;
	// Events whose callback stays null are ignored. As cdataBlock is null too, libxml2 delivers
	// the content of style elements through characters.
	std::memset(&handler, 0, sizeof(handler));
	handler.startElement = onStartElement;
	handler.endElement = onEndElement;
	handler.characters = onCharacters;
	handler.initialized = 1;
	return handler;
}

const htmlSAXHandler saxHandler = makeHandler();

struct Style
{
	const char* element;
	std::uint32_t bit;
};

const Style styles[] = {
	{"b", TextAttributes::FONT_WEIGHT},
	{"i", TextAttributes::FONT_STYLE},
	{"u", TextAttributes::UNDERLINE},
	{"s", TextAttributes::STRIKE_THROUGH}};

const Style* styleFor(const String& name)
{
	for (const Style& style : styles)
	{
		if (name == style.element)
			return &style;
	}
	return nullptr;
}

TextAttributes attributesFor(const Style& style)
{
	TextAttributes attributes;
	switch (style.bit)
	{
	case TextAttributes::FONT_WEIGHT: attributes.fontWeight = 700; break;
	case TextAttributes::FONT_STYLE: attributes.fontStyle = 2; break;
	case TextAttributes::UNDERLINE: attributes.underline = 1; break;
	default: attributes.strikeThrough = true; break;
	}
	// The mask tells which fields this style sets, so that stacked styles can be combined.
	attributes.setMask |= style.bit;
	return attributes;
}

} // namespace

SMILoader::SMILoader(bool readStyleSheet_):
	readStyleSheet(readStyleSheet_)
{
}

SMILoader::~SMILoader()
{
	// The loader owns a reference to each buffer still in the list; whoever takes the buffers over
	// must clear the list first.
	for (GstBuffer* buffer : buffers)
		gst_buffer_unref(buffer);
}

void SMILoader::parse(const String& path, const String& charset)
{
	parseText(SubtitleFileAccess::readText(path, charset));
}

void SMILoader::parseText(const String& document)
{
	// libxml2 wants a non-const handler, so the shared constant is copied.
	htmlSAXHandler handler = saxHandler;
	htmlParserCtxtPtr context = htmlCreatePushParserCtxt(&handler, this, "", 0, nullptr, XML_CHAR_ENCODING_UTF8);
	if (!context)
		return;
	// No network, no parser chatter on standard error for broken files, and
	// no re-decoding of the converted text by a charset hint of the document.
	htmlCtxtUseOptions(context, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC);
	// The whole document is one chunk, so its size must fit in an int. The final 1 marks the end
	// of input.
	htmlParseChunk(context, document.data(), static_cast<int>(document.size()), 1);
	htmlFreeParserCtxt(context);
	xmlResetLastError();
}

void SMILoader::startElement(const String& name, const Map<String, String>& attributes)
{
	if (name == "style" && readStyleSheet)
		inStyle = true;

	if (name == "p")
	{
		String paragraphClass;
		auto found = attributes->find("class");
		if (found != attributes->end() && !found->second.empty())
		{
			paragraphClass = found->second.toLowerCase();
			// Classes are collected even from paragraphs that are not wanted or stand outside a
			// sync, because getLanguages() lists them all.
			paragraphClasses->insert(paragraphClass);
		}
		if (syncStart == -1)
			inParagraph = false;
		else
		{
			// An empty wantedClass takes every paragraph. The comparison is with the lowercased
			// class, so wantedClass must be lowercase.
			inParagraph = wantedClass.empty() || paragraphClass == wantedClass;
			// A further paragraph in the same cue starts on a new line: "Hello" and "World" give
			// "Hello\nWorld".
			if (inParagraph && (!currentRun.text.empty() || !cue.runs.empty()))
			{
				appendText("\n");
				finishParagraph();
			}
		}
	}

	if (name == "sync")
	{
		// A sync often has no closing tag, so the next one ends it. After this call syncStart is
		// -1, and it stays so when the new start is missing, negative or no number; paragraphs
		// opened then are ignored.
		finishSync();
		auto found = attributes->find("start");
		if (found != attributes->end())
		{
			int start = found->second.toInt(-1);
			// Milliseconds to nanoseconds: 1500 becomes 1500000000. The cast comes first so that
			// the product is computed in 64 bits.
			if (start >= 0)
				syncStart = static_cast<std::int64_t>(start) * 1000000000LL / 1000;
		}
	}

	if (inParagraph)
	{
		if (const Style* style = styleFor(name))
		{
			// The text so far keeps its old attributes, so its run is closed before they change:
			// "<b>a<i>b" gives a bold "a" and a bold italic "b".
			finishRun();
			attributeStack.pushAttributes(attributesFor(*style));
			currentRun.attributes = attributeStack.cummulativeAttributes();
		}
		else if (name == "br")
			appendText("\n");
	}
}

void SMILoader::endElement(const String& name)
{
	if (name.toLowerCase() == "style")
		inStyle = false;
	// This resets syncStart, so the next sync does not write the cue a second time.
	if (name == "sync")
		finishSync();
	if (inParagraph && name == "p")
	{
		finishParagraph();
		inParagraph = false;
		return;
	}
	if (inParagraph)
	{
		if (const Style* style = styleFor(name))
		{
			attributeStack.removeAttributes(style->bit);
			finishRun();
			currentRun.attributes = attributeStack.cummulativeAttributes();
		}
	}
}

void SMILoader::characters(const String& data)
{
	if (inStyle)
	{
		String css = data;
		css.replaceAll("<!--", "");
		css.replaceAll("-->", "");
		css.replaceAll("Generated by KMPlayer", "");
		StyleSheet sheet;
		sheet.parse(css);
		parseStylesheet(sheet);
	}
	if (inParagraph)
	{
		String line = data;
		// Line feeds in the source are layout, not line breaks; those come from br and from new
		// paragraphs.
		line.replaceAll("\n", "");
		line.replaceAll("\r", "");
		line.replaceAll("\t", " ");
		appendText(line);
	}
}

void SMILoader::appendText(const String& text)
{
	// A cue holds at most what a subtitle line may hold; the rest of an
	// endless paragraph is dropped.
	const std::size_t room = SUBTITLE_LINE_MAX_BYTES - std::min(cueBytes, SUBTITLE_LINE_MAX_BYTES);
	// text[taken] is the first byte dropped; while it is a UTF-8 continuation byte, the cut moves
	// back. With 5 bytes of room and four 2-byte characters, 4 bytes are taken.
	std::size_t taken = std::min(room, text.size());
	// Cut between characters, not inside one.
	while (taken > 0 && taken < text.size() && (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80)
		--taken;
	currentRun.text.append(text, 0, taken);
	cueBytes += taken;
}

void SMILoader::finishRun()
{
	if (currentRun.text.empty())
		return;
	cue.runs.push_back(currentRun);
	currentRun = AttributedText::Run();
}

void SMILoader::finishParagraph()
{
	finishRun();
	// Styles left open in this paragraph are not combined with those pushed later.
	attributeStack = TextAttributesStack();
}

void SMILoader::finishSync()
{
	if (syncStart == -1)
		return;
	finishParagraph();
	GstBuffer* buffer = nullptr;
	// A single run of blanks and non-breaking spaces is the usual SAMI way to clear the screen. It
	// becomes an empty buffer that keeps its time, while a cue without runs gives no buffer. The
	// trimmed copy serves only this test; the cue itself is converted unchanged.
	if (cue.runs.size() == 1)
	{
		String visible = cue.runs->front().text.trim();
		visible.replaceAll("\xC2\xA0", "");
		visible.replaceAll("&nbsp;", "");
		visible.replaceAll("&nbsp", "");
		buffer = visible.empty() ? gst_buffer_new() : attributedTextToBuffer(cue);
	}
	else if (cue.runs.size() > 1)
		buffer = attributedTextToBuffer(cue);
	if (buffer)
	{
		// Only the start is set here; the buffer gets no duration.
		GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(syncStart);
		buffers.push_back(buffer);
	}
	syncStart = -1;
	cue = AttributedText();
	cueBytes = 0;
}

String SMILoader::getStringValue(StyleSheet::Property property)
{
	// Only the first value counts, and only when it is a STRING.
	if (!property.values.empty() && property.values[0].type == StyleSheet::Value::STRING)
		return property.values[0].text;
	return String();
}

void SMILoader::parseStylesheet(const StyleSheet& sheet)
{
	for (const StyleSheet::RuleSet& ruleSet : sheet.ruleSets)
	{
		String className;
		for (const StyleSheet::Selector& selector : ruleSet.selectors)
		{
			for (const StyleSheet::SelectorSegment& segment : selector.segments)
			{
				if (!segment.classes.empty())
				{
					className = segment.classes[0];
					break;
				}
			}
		}
		if (className.empty())
			continue;
		String key = className.toLowerCase();
		String name, code;
		// After each property at most one of code and name is left, whatever their order. "en-US"
		// is cut to "en"; if Language knows it, the code stays and the name is dropped. An unknown
		// code is cleared, and serves as the name only when there is none.
		for (const StyleSheet::Property& property : ruleSet.properties)
		{
			String propertyName = property.name.toLowerCase();
			if (propertyName == "name")
				name = getStringValue(property);
			else if (propertyName == "lang")
				code = getStringValue(property);
			std::size_t dash = code.find('-');
			if (dash != String::npos)
				code = code.substr(0, dash);
			if (!Language::forCode(code).isUnknown())
				name.clear();
			else
			{
				if (name.empty())
					name = code;
				code.clear();
			}
		}
		// A later rule for the same class replaces the earlier entry.
		languages[key] = LanguageEntry{key, code, name};
	}
}

List<SMILoader::LanguageEntry> SMILoader::getLanguages() const
{
	List<LanguageEntry> result;
	// Classes that have a rule but no paragraph are left out. A class without a rule is named
	// after itself: "encc" gives "ENCC".
	for (const String& paragraphClass : paragraphClasses)
	{
		auto found = languages->find(paragraphClass);
		if (found != languages->end())
			result.push_back(found->second);
		else
			result.push_back(LanguageEntry{paragraphClass, String(), paragraphClass.toUpperCase()});
	}
	return result;
}

} } } // namespace Vornex::Tindral::Subtitles
