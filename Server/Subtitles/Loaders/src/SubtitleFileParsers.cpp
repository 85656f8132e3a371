#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/SRTFormatting.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

// Every reader here is a single left-to-right pass over each line: the
// files come from outside, and a backtracking pattern or an in-place
// rewrite costs time in the square of a long line.

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;
using Foundation::Vector;

namespace {

const std::size_t MAX_LINE_BYTES = SUBTITLE_LINE_MAX_BYTES;

class FileParsers
	/// Home of the parsers' logging category.
{
	VXF_LOGGING_CATEGORY("subtitle.parser")

public:
	static void skippedLines(const char* format, std::size_t count)
	{
		if (count > 0)
			VXF_LOG_WARN_STATIC("%s subtitle file: %zu lines skipped (not UTF-8, or longer than %zu bytes)", format,
				count, MAX_LINE_BYTES);
	}
};

struct Line
{
	String text;     /// empty when not readable
	bool terminated; /// a line feed followed it
	bool readable;   /// within MAX_LINE_BYTES (and UTF-8 when asked for)
};

std::vector<Line> splitLines(const String& text, bool keepEmptyLast, bool needUTF8, std::size_t& skipped)
	/// The lines of the text; a last piece without line feed is a line when
	/// it is not empty, or always with keepEmptyLast. Longer lines, and
	/// with needUTF8 lines that are not UTF-8, are not copied.
{
	std::vector<Line> lines;
	std::size_t start = 0;
	for (;;)
	{
		std::size_t end = text.find('\n', start);
		const bool terminated = end != String::npos;
		if (!terminated)
		{
			if (start >= text.size() && !keepEmptyLast)
				break;
			end = text.size();
		}
		Line line{String(), terminated, end - start <= MAX_LINE_BYTES};
		if (line.readable)
		{
			line.text.assign(text, start, end - start);
			line.readable = !needUTF8 || line.text.isValidUTF8();
			if (!line.readable)
				line.text.clear();
		}
		skipped += line.readable ? 0 : 1;
		lines.push_back(std::move(line));
		if (!terminated)
			break;
		start = end + 1;
	}
	return lines;
}

struct Span
	/// A run of bytes of a line: [begin, end).
{
	std::size_t begin;
	std::size_t end;
};

inline bool isDigit(char c)
{
	return c >= '0' && c <= '9';
}

inline bool isBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t digitsEnd(const String& text, std::size_t i)
{
	while (i < text.size() && isDigit(text[i]))
		++i;
	return i;
}

std::size_t blanksEnd(const String& text, std::size_t i)
{
	while (i < text.size() && isBlank(text[i]))
		++i;
	return i;
}

bool isAt(const String& text, std::size_t i, char c)
{
	return i < text.size() && text[i] == c;
}

template <class Attempt>
bool atFirstDigitRun(const String& text, Attempt attempt)
	/// Tries attempt(start, end) at the first byte of each digit run, left
	/// to right, until one succeeds. A form that opens with a digit run
	/// ended by a non-digit can only begin there: inside a run its rest is
	/// the same and fails the same way.
{
	std::size_t i = 0;
	while (i < text.size())
	{
		if (!isDigit(text[i]))
		{
			++i;
			continue;
		}
		const std::size_t end = digitsEnd(text, i);
		if (attempt(i, end))
			return true;
		i = end;
	}
	return false;
}

std::uint64_t number(const String& text, const Span& span)
{
	int value = String(text, span.begin, span.end - span.begin).toInt(0);
	return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::uint64_t clockOf(const String& text, const Span* groups)
	/// Hours, minutes and seconds in nanoseconds.
{
	return (number(text, groups[0]) * 3600 + number(text, groups[1]) * 60 + number(text, groups[2])) * 1000000000ULL;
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
namespace {

bool readClock(const String& line, std::size_t& i, Span* groups)
	/// "h:m:s" then "." or "," and the fraction, each a whole digit run.
{
	const char separators[] = {':', ':', ','};
	for (int k = 0; k < 4; ++k)
	{
		const std::size_t end = digitsEnd(line, i);
		if (end == i)
			return false;
		groups[k] = Span{i, end};
		i = end;
		if (k == 3)
			break;
		if (!isAt(line, i, separators[k]) && !(k == 2 && isAt(line, i, '.')))
			return false;
		++i;
	}
	return true;
}

bool matchTime(const String& line, Span* groups)
	/// Where "h:m:s,f --> h:m:s,f" begins first in the line (blanks around
	/// the arrow, "." or "," before each fraction, anything after it).
{
	return atFirstDigitRun(line, [&](std::size_t start, std::size_t)
	{
		std::size_t i = start;
		if (!readClock(line, i, groups))
			return false;
		i = blanksEnd(line, i);
		if (line.compare(i, 3, "-->") != 0)
			return false;
		i = blanksEnd(line, i + 3);
		return readClock(line, i, groups + 4);
	});
}

std::uint64_t parseNumber(const String& line, const Span* groups)
	/// Fractions are milliseconds, whatever their number of digits.
{
	return clockOf(line, groups) + number(line, groups[3]) * 1000000ULL;
}

} // namespace
} // namespace srt

SubtitleData::Ptr parseSRT(const String& text)
{
	SubtitleData::Ptr data(new SubtitleData("application/x-attributed-text", nullptr, SubtitleData::NANOSECONDS));
	std::size_t skipped = 0;
	std::vector<Line> lines = splitLines(text, false, true, skipped);
	Span groups[8];
	// 1: a time line, 0: another line, -1: a line not to be read at all.
	auto classify = [&](const Line& line) -> int
	{
		if (!line.readable)
			return -1;
		return srt::matchTime(line.text, groups) ? 1 : 0;
	};

	std::size_t i = 0;
	while (i < lines.size())
	{
		const Line& timeLine = lines[i++];
		if (!timeLine.terminated)
			break;
		if (classify(timeLine) != 1)
			continue;
		std::uint64_t start = srt::parseNumber(timeLine.text, groups);
		std::uint64_t end = srt::parseNumber(timeLine.text, groups + 4);
		if (end <= start)
			continue;

		std::vector<String> block;
		while (i < lines.size())
		{
			const Line& line = lines[i];
			String trimmed = line.text.trim();
			if (line.readable && trimmed.empty())
			{
				++i;
				break;
			}
			int kind = classify(line);
			if (kind == 1)
			{
				// The next cue begins without a blank line; a number line
				// before it is its sequence number.
				if (!block.empty() && !block.back().empty()
					&& digitsEnd(block.back(), 0) == block.back().size())
					block.pop_back();
				break;
			}
			++i;
			if (kind == 0)
				block.push_back(trimmed);
			if (!line.terminated)
				break;
		}
		// A cue holds at most a line's worth of text, however many lines.
		String blockText;
		for (const String& line : block)
		{
			if (blockText.size() + (blockText.empty() ? 0 : 1) + line.size() > MAX_LINE_BYTES)
				break;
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
	FileParsers::skippedLines("SRT", skipped);
	return data;
}

namespace microdvd {
namespace {

bool match(const String& line, Span& start, Span& end, std::size_t& body)
	/// Where "{start}{end}text" begins first in the line: a "{" with digits
	/// and "}", blanks, a "{" with digits or none and "}", blanks, the text.
{
	for (std::size_t open = line.find('{'); open != String::npos; open = line.find('{', open + 1))
	{
		const std::size_t startEnd = digitsEnd(line, open + 1);
		if (startEnd == open + 1 || !isAt(line, startEnd, '}'))
			continue;
		const std::size_t second = blanksEnd(line, startEnd + 1);
		if (!isAt(line, second, '{'))
			continue;
		const std::size_t endEnd = digitsEnd(line, second + 1);
		if (!isAt(line, endEnd, '}'))
			continue;
		start = Span{open + 1, startEnd};
		end = Span{second + 1, endEnd};
		body = blanksEnd(line, endEnd + 1);
		return true;
	}
	return false;
}

// A subtitle without usable end frame and nothing after it: about 5 s.
const std::uint64_t LAST_FRAMES = 125;

} // namespace
} // namespace microdvd

SubtitleData::Ptr parseMicroDVD(const String& text, std::int32_t limit)
{
	SubtitleData::Ptr data(new SubtitleData("application/x-attributed-text", nullptr, SubtitleData::FRAMES));
	std::size_t skipped = 0;
	for (const Line& line : splitLines(text, false, true, skipped))
	{
		Span startSpan, endSpan;
		std::size_t bodyStart = 0;
		if (!line.readable || !microdvd::match(line.text, startSpan, endSpan, bodyStart))
			continue;
		unsigned int start = String(line.text, startSpan.begin, startSpan.end - startSpan.begin).toUnsignedInt(0);
		int end = String(line.text, endSpan.begin, endSpan.end - endSpan.begin).toInt(-1);
		String body(line.text, bodyStart);
		if (!body.empty() && body.back() == '\r')
			body.pop_back();
		body.replaceAll("|", "\n");
		body.replaceAll("{y:i}", "<i>");
		body.replaceAll("{y:u}", "<u>");
		body.replaceAll("{y:b}", "<b>");
		body.replaceAll("{Y:i}", "<i>");
		body.replaceAll("{Y:u}", "<u>");
		body.replaceAll("{Y:b}", "<b>");
		body.removeEnclosed('{', '}');

		if (limit != -1 && data->buffers.size() >= static_cast<std::size_t>(limit))
			break;
		GstBuffer* buffer = attributedTextToBuffer(srt::parseFormatting(body));
		GST_BUFFER_PTS(buffer) = start;
		if (end != -1 && end > 0 && static_cast<unsigned int>(end) > start)
			GST_BUFFER_DURATION(buffer) = static_cast<unsigned int>(end) - start;
		data->buffers.push_back(buffer);
	}
	FileParsers::skippedLines("MicroDVD", skipped);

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
namespace {

bool findTime(const String& text, Span* groups)
	/// The first "h:m:s" followed by any byte but a line feed and the
	/// fraction, as a backtracking matcher reads it: when no fraction
	/// follows the seconds' digits, their last digit is the fraction and the
	/// one before it the separator.
{
	return atFirstDigitRun(text, [&](std::size_t start, std::size_t end)
	{
		if (!isAt(text, end, ':'))
			return false;
		const std::size_t minutesEnd = digitsEnd(text, end + 1);
		if (minutesEnd == end + 1 || !isAt(text, minutesEnd, ':'))
			return false;
		const std::size_t secondsStart = minutesEnd + 1;
		const std::size_t secondsEnd = digitsEnd(text, secondsStart);
		if (secondsEnd == secondsStart)
			return false;
		groups[0] = Span{start, end};
		groups[1] = Span{end + 1, minutesEnd};
		if (secondsEnd + 1 < text.size() && text[secondsEnd] != '\n' && isDigit(text[secondsEnd + 1]))
		{
			groups[2] = Span{secondsStart, secondsEnd};
			groups[3] = Span{secondsEnd + 1, digitsEnd(text, secondsEnd + 1)};
			return true;
		}
		if (secondsEnd - secondsStart < 3)
			return false;
		groups[2] = Span{secondsStart, secondsEnd - 2};
		groups[3] = Span{secondsEnd - 1, secondsEnd};
		return true;
	});
}

std::uint64_t parseTime(const String& text)
{
	Span groups[4];
	if (!findTime(text, groups))
		return GST_CLOCK_TIME_NONE;
	const std::size_t digits = groups[3].end - groups[3].begin;
	double fraction = number(text, groups[3]) * 1e9 / std::pow(10.0, static_cast<double>(digits));
	return clockOf(text, groups) + static_cast<std::uint64_t>(fraction < 0 ? 0 : fraction);
}

class Fields
	/// Where each wanted field stands among a "Format:" line's names,
	/// looked up once for all events.
{
public:
	enum Field { START, END, LAYER, STYLE, NAME, MARGIN_L, MARGIN_R, MARGIN_V, EFFECT, TEXT, COUNT };

	explicit Fields(const Vector<String>& names)
	{
		static const char* const wanted[COUNT] = {"start", "end", "layer", "style", "name", "marginl", "marginr",
			"marginv", "effect", "text"};
		for (int field = 0; field < COUNT; ++field)
		{
			_index[field] = -1;
			for (std::size_t i = 0; i < names.size() && _index[field] < 0; ++i)
			{
				if (names[i] == wanted[field])
					_index[field] = static_cast<long>(i);
			}
		}
	}

	String getSegment(const Vector<String>& values, Field field) const
		/// The value of the field, or empty when the names lack it or the
		/// line has too few values.
	{
		const long index = _index[field];
		return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[index] : String();
	}

private:
	long _index[COUNT];
};

} // namespace
} // namespace ass

SubtitleData::Ptr parseASS(const String& text)
{
	// Every piece between line feeds is a line, the last one included.
	std::size_t skipped = 0;
	std::vector<Line> lines = splitLines(text, true, false, skipped);

	std::size_t i = 0;
	String header;
	for (; i < lines.size(); ++i)
	{
		if (!lines[i].readable)
			continue;
		if (lines[i].text.trim().toLowerCase() == "[events]")
			break;
		header += lines[i].text;
		header += '\n';
	}
	SubtitleData::Ptr data(new SubtitleData("application/x-ass", bufferWithBytes(header), SubtitleData::NANOSECONDS));
	if (i >= lines.size())
	{
		FileParsers::skippedLines("ASS", skipped);
		return data;
	}

	Vector<String> names;
	for (++i; i < lines.size(); ++i)
	{
		String lower = lines[i].text.trim().toLowerCase();
		if (lower.compare(0, 7, "format:") == 0)
		{
			names = lower.substr(7).split(',', -1, String::SPLIT_TRIM);
			++i;
			break;
		}
	}
	if (names.empty())
	{
		FileParsers::skippedLines("ASS", skipped);
		return data;
	}

	typedef ass::Fields F;
	const F fields(names);
	static const F::Field eventFields[] = {F::LAYER, F::STYLE, F::NAME, F::MARGIN_L, F::MARGIN_R, F::MARGIN_V, F::EFFECT,
		F::TEXT};
	int produced = 0;
	for (; i < lines.size(); ++i)
	{
		String line = lines[i].text.trim();
		if (String(line, 0, 9).toLowerCase() != "dialogue:")
			continue;
		Vector<String> values = line.substr(9).split(',', static_cast<int>(std::min<std::size_t>(names.size(), INT_MAX)), 0);
		std::uint64_t eventStart = ass::parseTime(fields.getSegment(values, F::START));
		if (eventStart == GST_CLOCK_TIME_NONE)
			continue;
		std::uint64_t eventEnd = ass::parseTime(fields.getSegment(values, F::END));
		String event = String::number(produced);
		for (F::Field field : eventFields)
		{
			event += ',';
			event += fields.getSegment(values, field);
		}
		GstBuffer* buffer = bufferWithBytes(event);
		GST_BUFFER_PTS(buffer) = eventStart;
		if (eventEnd != GST_CLOCK_TIME_NONE && eventEnd > eventStart)
			GST_BUFFER_DURATION(buffer) = eventEnd - eventStart;
		data->buffers.push_back(buffer);
		++produced;
	}
	FileParsers::skippedLines("ASS", skipped);
	return data;
}

} } } // namespace Vornex::Tindral::Subtitles
