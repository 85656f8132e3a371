#ifndef SubtitlesTestSupport_INCLUDED
#define SubtitlesTestSupport_INCLUDED

#include "Vornex/Tindral/Subtitles/AttributedText.h"

#include <gst/gst.h>

#include <initializer_list>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <vector>

namespace SubtitlesTest {

using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::AttributedText;
using Vornex::Tindral::Subtitles::TextAttributes;

inline void initGStreamer()
	/// GStreamer for buffers only: no plug-in is scanned or loaded.
{
	static std::once_flag once;
	std::call_once(once, []
	{
		setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
		setenv("GST_PLUGIN_PATH_1_0", "", 1);
		gst_init(nullptr, nullptr);
	});
}

inline TextAttributes bold(int weight = 700)
{
	TextAttributes a;
	a.fontWeight = weight;
	a.setMask |= TextAttributes::FONT_WEIGHT;
	return a;
}

inline TextAttributes italic()
{
	TextAttributes a;
	a.fontStyle = 2;
	a.setMask |= TextAttributes::FONT_STYLE;
	return a;
}

inline TextAttributes underlined(int kind = 1)
{
	TextAttributes a;
	a.underline = kind;
	a.setMask |= TextAttributes::UNDERLINE;
	return a;
}

inline TextAttributes merged(std::initializer_list<TextAttributes> sets)
{
	TextAttributes result;
	for (const TextAttributes& set : sets)
		result.applyTextAttributes(set);
	return result;
}

inline AttributedText text(std::initializer_list<AttributedText::Run> runs)
{
	AttributedText result;
	for (const AttributedText::Run& run : runs)
		result.runs.push_back(run);
	return result;
}

inline std::vector<AttributedText::Run> runsOf(const AttributedText& text)
{
	return std::vector<AttributedText::Run>(text.runs.begin(), text.runs.end());
}

inline std::string describe(const AttributedText& text)
	/// "text[attributes]|..." for compact expectations.
{
	std::string result;
	for (const AttributedText::Run& run : text.runs)
	{
		if (!result.empty())
			result += "|";
		result += run.text + "[" + run.attributes.toString() + "]";
	}
	return result;
}

} // namespace SubtitlesTest

#endif
