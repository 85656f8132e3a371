#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/SRTFormatting.h"

#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;
using Foundation::Vector;

namespace {

class FileParsers
	/// Home of the parsers' logging category.
{
	VXF_LOGGING_CATEGORY("subtitle.parser")

public:
	static void skippedLine(const char* format, const std::exception& e)
	{
		VXF_LOG_WARN_STATIC("%s subtitle line skipped: %s", format, e.what());
	}
};

struct Line
{
	String text;
	bool terminated; /// a line feed followed it
};

std::vector<Line> splitLines(const String& text)
	/// The lines of the text; a last piece without line feed is a line
	/// only when it is not empty.
{
	std::vector<Line> lines;
	std::size_t start = 0;
	while (start < text.size())
	{
		std::size_t end = text.find('\n', start);
		if (end == String::npos)
		{
			lines.push_back(Line{text.substr(start), false});
			break;
		}
		lines.push_back(Line{text.substr(start, end - start), true});
		start = end + 1;
	}
	return lines;
}

String group(const String& line, const Poco::RegularExpression::MatchVec& matches, std::size_t index)
{
	if (index >= matches.size() || matches[index].offset == std::string::npos)
		return String();
	return line.substr(matches[index].offset, matches[index].length);
}

std::uint64_t clockFromGroups(const String& line, const Poco::RegularExpression::MatchVec& matches, std::size_t first)
{
	auto part = [&](std::size_t index) -> std::uint64_t
	{
		int value = group(line, matches, index).toInt(0);
		return value < 0 ? 0 : static_cast<std::uint64_t>(value);
	};
	return (part(first) * 3600 + part(first + 1) * 60 + part(first + 2)) * 1000000000ULL;
}

bool isNumberLine(const String& line)
{
	return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

GstBuffer* bufferWithBytes(const String& bytes)
{
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
	if (!bytes.empty())
		gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
	return buffer;
}

} // namespace

namespace srt {

const Poco::RegularExpression& timePattern()
{
	static const Poco::RegularExpression pattern(
		"(\\d+):(\\d+):(\\d+)[\\.,](\\d+)\\s*-->\\s*(\\d+):(\\d+):(\\d+)[\\.,](\\d+).*", Poco::RegularExpression::RE_UTF8, true);
	return pattern;
}

std::uint64_t parseNumber(const String& line, const Poco::RegularExpression::MatchVec& matches, std::size_t first)
	/// Fractions are milliseconds, whatever their number of digits.
{
	int fraction = group(line, matches, first + 3).toInt(0);
	return clockFromGroups(line, matches, first) + static_cast<std::uint64_t>(fraction < 0 ? 0 : fraction) * 1000000ULL;
}

} // namespace srt

SubtitleData::Ptr parseSRT(const String& text)
{
	SubtitleData::Ptr data(new SubtitleData("application/x-attributed-text", nullptr, SubtitleData::NANOSECONDS));
	std::vector<Line> lines = splitLines(text);
	Poco::RegularExpression::MatchVec matches;
	// 1: a time line, 0: another line, -1: a line not to be read at all.
	auto classify = [&](const String& line) -> int
	{
		try
		{
			return srt::timePattern().match(line, 0, matches) > 0 ? 1 : 0;
		}
		catch (const Poco::Exception& e)
		{
			FileParsers::skippedLine("SRT", e);
			return -1;
		}
	};

	std::size_t i = 0;
	while (i < lines.size())
	{
		const Line& timeLine = lines[i++];
		if (!timeLine.terminated)
			break;
		if (classify(timeLine.text) != 1)
			continue;
		std::uint64_t start = srt::parseNumber(timeLine.text, matches, 1);
		std::uint64_t end = srt::parseNumber(timeLine.text, matches, 5);
		if (end <= start)
			continue;

		std::vector<String> block;
		while (i < lines.size())
		{
			const Line& line = lines[i];
			String trimmed = line.text.trim();
			if (trimmed.empty())
			{
				++i;
				break;
			}
			int kind = classify(line.text);
			if (kind == 1)
			{
				// The next cue begins without a blank line; a number line
				// before it is its sequence number.
				if (!block.empty() && isNumberLine(block.back()))
					block.pop_back();
				break;
			}
			++i;
			if (kind == 0)
				block.push_back(trimmed);
			if (!line.terminated)
				break;
		}
		String blockText;
		for (const String& line : block)
		{
			if (!blockText.empty())
				blockText += '\n';
			blockText += line;
		}
		AttributedText runs = srt::parseFormatting(blockText);
		if (runs.runs.empty())
			continue;
		GstBuffer* buffer = attributedTextToBuffer(runs);
		GST_BUFFER_PTS(buffer) = start;
		GST_BUFFER_DURATION(buffer) = end - start;
		data->buffers.push_back(buffer);
	}
	return data;
}

namespace microdvd {

const Poco::RegularExpression& pattern()
{
	static const Poco::RegularExpression expression("\\{(\\d+)\\}\\s*\\{(\\d*)\\}\\s*(.*)", Poco::RegularExpression::RE_UTF8, true);
	return expression;
}

const Poco::RegularExpression& codePattern()
{
	static const Poco::RegularExpression expression("\\{[^\\}]*\\}", Poco::RegularExpression::RE_UTF8, true);
	return expression;
}

// A subtitle without usable end frame and nothing after it: about 5 s.
const std::uint64_t LAST_FRAMES = 125;

} // namespace microdvd

SubtitleData::Ptr parseMicroDVD(const String& text, std::int32_t limit)
{
	SubtitleData::Ptr data(new SubtitleData("application/x-attributed-text", nullptr, SubtitleData::FRAMES));
	Poco::RegularExpression::MatchVec matches;
	for (const Line& line : splitLines(text))
	{
		try
		{
			if (microdvd::pattern().match(line.text, 0, matches) == 0)
				continue;
			unsigned int start = group(line.text, matches, 1).toUnsignedInt(0);
			int end = group(line.text, matches, 2).toInt(-1);
			String body = group(line.text, matches, 3);
			if (!body.empty() && body.back() == '\r')
				body.pop_back();
			body.replaceAll("|", "\n");
			body.replaceAll("{y:i}", "<i>");
			body.replaceAll("{y:u}", "<u>");
			body.replaceAll("{y:b}", "<b>");
			body.replaceAll("{Y:i}", "<i>");
			body.replaceAll("{Y:u}", "<u>");
			body.replaceAll("{Y:b}", "<b>");
			microdvd::codePattern().subst(body, "", Poco::RegularExpression::RE_GLOBAL);

			if (limit != -1 && data->buffers.size() >= static_cast<std::size_t>(limit))
				break;
			GstBuffer* buffer = attributedTextToBuffer(srt::parseFormatting(body));
			GST_BUFFER_PTS(buffer) = start;
			if (end != -1 && end > 0 && static_cast<unsigned int>(end) > start)
				GST_BUFFER_DURATION(buffer) = static_cast<unsigned int>(end) - start;
			data->buffers.push_back(buffer);
		}
		catch (const Poco::Exception& e)
		{
			FileParsers::skippedLine("MicroDVD", e);
		}
	}

	// Without a usable end frame a subtitle lasts until one frame before
	// the next one.
	std::vector<std::uint64_t> starts;
	for (GstBuffer* buffer : data->buffers)
		starts.push_back(GST_BUFFER_PTS(buffer));
	std::sort(starts.begin(), starts.end());
	for (GstBuffer* buffer : data->buffers)
	{
		if (GST_BUFFER_DURATION_IS_VALID(buffer))
			continue;
		std::uint64_t start = GST_BUFFER_PTS(buffer);
		auto next = std::upper_bound(starts.begin(), starts.end(), start);
		GST_BUFFER_DURATION(buffer) = next == starts.end() ? microdvd::LAST_FRAMES : std::max<std::uint64_t>(1, *next - start - 1);
	}
	return data;
}

namespace ass {

const Poco::RegularExpression& timePattern()
{
	static const Poco::RegularExpression pattern("(\\d+):(\\d+):(\\d+).(\\d+)", 0, true);
	return pattern;
}

String getSegment(const Vector<String>& names, const Vector<String>& values, const String& name, const String& defaultValue)
{
	for (std::size_t i = 0; i < names.size(); ++i)
	{
		if (names[i] == name)
			return i < values.size() ? values[i] : defaultValue;
	}
	return defaultValue;
}

std::uint64_t parseTime(const String& text)
{
	Poco::RegularExpression::MatchVec matches;
	if (timePattern().match(text, 0, matches) == 0)
		return GST_CLOCK_TIME_NONE;
	String fractionText = group(text, matches, 4);
	double fraction = fractionText.toInt(0) * 1e9 / std::pow(10.0, static_cast<double>(fractionText.size()));
	return clockFromGroups(text, matches, 1) + static_cast<std::uint64_t>(fraction < 0 ? 0 : fraction);
}

} // namespace ass

SubtitleData::Ptr parseASS(const String& text)
{
	// Every piece between line feeds is a line, the last one included.
	std::vector<String> lines;
	std::size_t start = 0;
	for (;;)
	{
		std::size_t end = text.find('\n', start);
		if (end == String::npos)
		{
			lines.push_back(text.substr(start));
			break;
		}
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}

	std::size_t i = 0;
	String header;
	for (; i < lines.size(); ++i)
	{
		if (lines[i].trim().toLowerCase() == "[events]")
			break;
		header += lines[i];
		header += '\n';
	}
	SubtitleData::Ptr data(new SubtitleData("application/x-ass", bufferWithBytes(header), SubtitleData::NANOSECONDS));
	if (i >= lines.size())
		return data;

	Vector<String> names;
	for (++i; i < lines.size(); ++i)
	{
		String lower = lines[i].trim().toLowerCase();
		if (lower.compare(0, 7, "format:") == 0)
		{
			names = lower.substr(7).split(',', -1, 1);
			++i;
			break;
		}
	}
	if (names.empty())
		return data;

	static const char* const eventFields[] = {"layer", "style", "name", "marginl", "marginr", "marginv", "effect", "text"};
	int produced = 0;
	for (; i < lines.size(); ++i)
	{
		String line = lines[i].trim();
		if (line.toLowerCase().compare(0, 9, "dialogue:") != 0)
			continue;
		try
		{
			Vector<String> values = line.substr(9).split(',', static_cast<int>(names.size()), 0);
			std::uint64_t eventStart = ass::parseTime(ass::getSegment(names, values, "start", String()));
			if (eventStart == GST_CLOCK_TIME_NONE)
				continue;
			std::uint64_t eventEnd = ass::parseTime(ass::getSegment(names, values, "end", String()));
			String event = String::number(produced);
			for (const char* field : eventFields)
			{
				event += ',';
				event += ass::getSegment(names, values, field, String());
			}
			GstBuffer* buffer = bufferWithBytes(event);
			GST_BUFFER_PTS(buffer) = eventStart;
			if (eventEnd != GST_CLOCK_TIME_NONE && eventEnd > eventStart)
				GST_BUFFER_DURATION(buffer) = eventEnd - eventStart;
			data->buffers.push_back(buffer);
			++produced;
		}
		catch (const Poco::Exception& e)
		{
			FileParsers::skippedLine("ASS", e);
		}
	}
	return data;
}

} } } // namespace Vornex::Tindral::Subtitles
