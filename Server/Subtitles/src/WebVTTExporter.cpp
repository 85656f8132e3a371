/*
 * Turns attributed text into WebVTT cue text with b, i and u tags. For each run the exporter works
 * out the attribute delta from the run before, lets encodeAttributes emit the tag changes, then
 * appends the escaped text. OpenTags lives across the runs and lists the open tags from outermost
 * to innermost, which keeps the output properly nested.
 */
#include "Vornex/Tindral/Subtitles/WebVTTExporter.h"

#include "Vornex/Tindral/Subtitles/TextAttributesDelta.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

typedef TextAttributes A;

const char TAGS[] = {'b', 'i', 'u'};

// Whether a tag should be open after the change, given whether it is now.
bool wanted(char tag, const TextAttributes& changed, const TextAttributes& removed, bool openNow)
{
	switch (tag)
	{
	case 'b':
		// A changed weight can close the tag as well as open it: 700 to 400 closes it. An
		// attribute in neither set leaves the tag as it is.
		if (changed.isSet(A::FONT_WEIGHT))
			return changed.fontWeight >= 600;
		return removed.isSet(A::FONT_WEIGHT) ? false : openNow;
	case 'i':
		if (changed.isSet(A::FONT_STYLE))
			return changed.fontStyle != 0;
		return removed.isSet(A::FONT_STYLE) ? false : openNow;
	default:
		if (changed.isSet(A::UNDERLINE))
			return changed.underline != 0;
		return removed.isSet(A::UNDERLINE) ? false : openNow;
	}
}

String openTag(char tag) { return String("<") + tag + ">"; }
String closeTag(char tag) { return String("</") + tag + ">"; }

} // namespace


String WebVTTExporter::attributedTextToString(const AttributedText& text) const
{
	String result = "\n";
	TextAttributes previous;
	OpenTags open;
	for (const AttributedText::Run& run : text.runs)
	{
		TextAttributesDelta delta(previous, run.attributes);
		previous = run.attributes;
		result += encodeAttributes(delta.changedAttributes, delta.removedAttributes, open);
		result += processRunText(run.text);
	}
	return result == "\n" ? String() : result;
}


String WebVTTExporter::encodeAttributes(const TextAttributes& changed, const TextAttributes& removed,
	OpenTags& open) const
{
	String wantedTags;
	for (char tag : TAGS)
	{
		if (wanted(tag, changed, removed, open.isOpen(tag)))
			wantedTags += tag;
	}

	// Close from the innermost tag down to the outermost one that must go.
	String::size_type keep = 0;
	// Tags must nest, so closing an outer one means closing the inner ones and reopening those
	// still wanted. With "bi" open and only i wanted, keep stays 0 and the output is
	// "</i></b><i>".
	while (keep < open._tags.size() && wantedTags.find(open._tags[keep]) != String::npos)
		++keep;
	String result;
	String reopen;
	while (open._tags.size() > keep)
	{
		char tag = open._tags.back();
		open._tags.pop_back();
		result += closeTag(tag);
		// Tags come off innermost first; inserting at the front restores their old nesting order.
		if (wantedTags.find(tag) != String::npos)
			reopen.insert(reopen.begin(), tag);
	}
	for (char tag : reopen)
	{
		result += openTag(tag);
		open._tags += tag;
	}
	for (char tag : wantedTags)
	{
		if (!open.isOpen(tag))
		{
			result += openTag(tag);
			open._tags += tag;
		}
	}
	return result;
}


String WebVTTExporter::processRunText(const String& text) const
{
	String result;
	Foundation::Vector<String> lines = text.split('\n');
	bool first = true;
	for (String line : lines)
	{
		// A blank line would end the WebVTT cue, so it gets a no-break space, which becomes
		// "&nbsp;" below.
		if (line.empty())
			line = "\xC2\xA0";
		// The ampersand goes first; later it would also escape the entities added by the other
		// replacements.
		line.replaceAll("&", "&amp;");
		line.replaceAll("<", "&lt;");
		line.replaceAll(">", "&gt;");
		line.replaceAll("\xE2\x80\x8E", "&lrm;");
		line.replaceAll("\xE2\x80\x8F", "&rlm;");
		line.replaceAll("\xC2\xA0", "&nbsp;");
		if (!first)
			result += "\n";
		first = false;
		result += "&lrm;" + line;
	}
	return result;
}

} } } // namespace Vornex::Tindral::Subtitles
