/*
 * Checks the text of an HLS playlist line by line, collects its segments, variants and renditions,
 * and notes each broken rule with its line number. A first pass finds the version, a second one
 * reads the tags and URI lines, and the checks that need the whole playlist come last. After a
 * fault the reading mostly goes on, so that one run reports as much as it can. Results are added
 * to those already there, so each playlist needs a fresh checker.
 */
#include "QuillonTest/HlsPlaylistChecker.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace QuillonTest {

namespace {

const std::regex DECIMAL_INTEGER("[0-9]{1,20}");
const std::regex DECIMAL_FLOAT("[0-9]+(\\.[0-9]*)?");
const std::regex ATTRIBUTE_NAME("[A-Z0-9-]+");
const std::regex BYTE_RANGE("[0-9]{1,20}(@[0-9]{1,20})?");
const std::regex RESOLUTION("[0-9]+x[0-9]+");
const std::regex IV("0[xX][0-9a-fA-F]{32}");

// Tags of each kind of playlist; a playlist holds one kind only.
const std::set<std::string> MEDIA_TAGS{"EXTINF", "EXT-X-BYTERANGE", "EXT-X-DISCONTINUITY", "EXT-X-KEY", "EXT-X-MAP",
	"EXT-X-PROGRAM-DATE-TIME", "EXT-X-DATERANGE", "EXT-X-TARGETDURATION", "EXT-X-MEDIA-SEQUENCE",
	"EXT-X-DISCONTINUITY-SEQUENCE", "EXT-X-ENDLIST", "EXT-X-PLAYLIST-TYPE", "EXT-X-I-FRAMES-ONLY"};
// Tags in neither set, such as EXT-X-VERSION, do not decide the kind.
const std::set<std::string> MASTER_TAGS{"EXT-X-MEDIA", "EXT-X-STREAM-INF", "EXT-X-I-FRAME-STREAM-INF",
	"EXT-X-SESSION-DATA", "EXT-X-SESSION-KEY"};

bool yesNo(const std::string& value)
{
	return value == "YES" || value == "NO";
}

} // namespace

// Splits NAME=value pairs at commas, except inside quotes: BANDWIDTH=1280000,CODECS="avc1,mp4a"
// gives two attributes, the second with its comma. Values are stored without their quotes, and
// quoted tells which had them. An empty text is malformed too. On false the maps may hold the
// pairs read so far.
bool HlsPlaylistChecker::parseAttributes(const std::string& text, Attributes& attributes, std::map<std::string, bool>& quoted)
{
	std::size_t at = 0;
	while (at < text.size())
	{
		const std::size_t equals = text.find('=', at);
		if (equals == std::string::npos)
			return false;
		const std::string name = text.substr(at, equals - at);
		// A blank after a comma becomes part of the next name and fails here, as does a name used
		// twice.
		if (!std::regex_match(name, ATTRIBUTE_NAME) || attributes.count(name))
			return false;
		std::string value;
		std::size_t end;
		if (equals + 1 < text.size() && text[equals + 1] == '"')
		{
			const std::size_t close = text.find('"', equals + 2);
			if (close == std::string::npos)
				return false;
			value = text.substr(equals + 2, close - equals - 2);
			quoted[name] = true;
			end = close + 1;
		}
		else
		{
			end = text.find(',', equals + 1);
			if (end == std::string::npos)
				end = text.size();
			value = text.substr(equals + 1, end - equals - 1);
			// Only a quoted value may be empty or hold blanks.
			if (value.empty() || value.find_first_of("\" \t") != std::string::npos)
				return false;
			quoted[name] = false;
		}
		attributes[name] = value;
		if (end == text.size())
			return true;
		// Refuses text straight after a closing quote, and a comma with nothing behind it.
		if (text[end] != ',' || end + 1 == text.size())
			return false;
		at = end + 1;
	}
	return false;
}

// Line numbers start at 1; 0 stands for faults of the playlist as a whole.
void HlsPlaylistChecker::fault(std::size_t line, const std::string& text)
{
	faults.push_back("line " + std::to_string(line) + ": " + text);
}

std::string HlsPlaylistChecker::allFaults() const
{
	std::string all;
	for (const std::string& text : faults)
		all += text + "\n";
	return all;
}

// Makes a URI absolute against the playlist's own. After a fault the text comes back as it was, so
// callers can still store their entry and the counts of segments and variants stay right.
std::string HlsPlaylistChecker::resolve(std::size_t line, const std::string& uri)
{
	if (uri.empty() || uri.find_first_of(" \t\r\n") != std::string::npos)
	{
		fault(line, "unusable URI \"" + uri + "\"");
		return uri;
	}
	try
	{
		Poco::URI resolved(_base);
		resolved.resolve(uri);
		return resolved.toString();
	}
	catch (Poco::Exception& e)
	{
		fault(line, "URI \"" + uri + "\" does not resolve: " + e.displayText());
		return uri;
	}
}

void HlsPlaylistChecker::needVersion(std::size_t line, int least, const char* what)
{
	if (version < least)
		fault(line, std::string(what) + " needs EXT-X-VERSION " + std::to_string(least) + " or more");
}

void HlsPlaylistChecker::run(const std::string& text, const std::string& baseUri)
{
	_base = baseUri;
	std::vector<std::string> lines;
	{
		std::istringstream in(text);
		for (std::string line; std::getline(in, line);)
		{
			// Lines may end in CR LF; getline leaves the CR.
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			lines.push_back(line);
		}
	}
	// Must match exactly. Text without this line is not examined further.
	if (lines.empty() || lines[0] != "#EXTM3U")
	{
		fault(1, "the first line is not #EXTM3U");
		return;
	}

	// The version first: it rules what the other tags may use.
	bool versionSeen = false;
	for (std::size_t i = 1; i < lines.size(); ++i)
	{
		if (lines[i].compare(0, 15, "#EXT-X-VERSION:") != 0)
			continue;
		const std::string value = lines[i].substr(15);
		if (versionSeen)
			fault(i + 1, "a second EXT-X-VERSION");
		else if (!std::regex_match(value, DECIMAL_INTEGER))
			fault(i + 1, "EXT-X-VERSION is not an integer");
		else
			version = std::atoi(value.c_str());
		// Set for a bad value too: a later tag is then reported as the second and never replaces
		// the first.
		versionSeen = true;
	}

	bool mediaSeen = false;
	bool masterSeen = false;
	bool targetSeen = false;
	bool sequenceSeen = false;
	bool pendingSegment = false; // an EXTINF waiting for its URI
	bool pendingVariant = false; // an EXT-X-STREAM-INF waiting for its URI
	bool rangeInSegment = false;
	bool rangeInPrevious = false; // a range without offset goes on from there
	double pendingDuration = 0;
	std::size_t segmentTagsLine = 0;
	Attributes variant;
	std::set<std::pair<std::string, std::string>> groups; // (TYPE, GROUP-ID)
	std::set<std::string> names; // TYPE GROUP-ID NAME
	// Kept until the end, because the EXT-X-MEDIA that defines a group may stand below the variant
	// that uses it.
	std::vector<std::pair<std::size_t, Attributes>> groupReferences;

	for (std::size_t i = 1; i < lines.size(); ++i)
	{
		const std::string& line = lines[i];
		const std::size_t number = i + 1;
		if (line.empty())
			continue;
		if (line[0] != '#')
		{
			// A URI line belongs to the tag waiting for it. EXT-X-STREAM-INF goes first, since its
			// URI has to be the very next one.
			if (pendingVariant)
			{
				variants.push_back(Variant{variant, resolve(number, line)});
				pendingVariant = false;
			}
			else if (pendingSegment)
			{
				segments.push_back(Segment{pendingDuration, resolve(number, line)});
				pendingSegment = false;
				// Hands the range state on: after a segment without EXT-X-BYTERANGE, a range with
				// no offset has nothing to continue.
				rangeInPrevious = rangeInSegment;
				rangeInSegment = false;
			}
			else
			{
				fault(number, "a URI line without EXTINF or EXT-X-STREAM-INF");
			}
			continue;
		}
		// Blank lines and comments leave the waiting tags as they are, so they may stand between a
		// tag and its URI.
		if (line.compare(0, 4, "#EXT") != 0)
			continue; // a comment
		const std::size_t colon = line.find(':');
		// For "#EXTINF:4.0," the colon is at 7, so six characters from index 1 give EXTINF. A tag
		// without a colon runs to the end of the line.
		const std::string tag = line.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
		const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
		if (pendingVariant)
			fault(number, "EXT-X-STREAM-INF not followed by its URI");
		// Cleared after the fault, so that it is reported once.
		pendingVariant = false;
		if (MEDIA_TAGS.count(tag))
			mediaSeen = true;
		if (MASTER_TAGS.count(tag))
			masterSeen = true;
		// These tags speak for the whole playlist. Those of a single segment, such as
		// EXT-X-BYTERANGE, may stand here.
		if (pendingSegment && (tag == "EXT-X-TARGETDURATION" || tag == "EXT-X-MEDIA-SEQUENCE" || tag == "EXT-X-ENDLIST"
			|| tag == "EXT-X-I-FRAMES-ONLY" || tag == "EXT-X-PLAYLIST-TYPE" || tag == "EXT-X-DISCONTINUITY-SEQUENCE"))
			fault(number, tag + " between EXTINF and its URI");

		Attributes attributes;
		std::map<std::string, bool> quoted;
		const bool listTag = tag == "EXT-X-KEY" || tag == "EXT-X-MAP" || tag == "EXT-X-MEDIA" || tag == "EXT-X-STREAM-INF"
			|| tag == "EXT-X-I-FRAME-STREAM-INF";
		if (listTag && !parseAttributes(value, attributes, quoted))
		{
			fault(number, tag + ": malformed attribute list");
			// The tag is then dropped. After a malformed EXT-X-STREAM-INF no variant waits, so its
			// URI line can bring a fault of its own.
			continue;
		}
		// True only for an attribute that is present and quoted. A missing one is a fault only if
		// required; one without quotes is always a fault.
		const auto quotedValue = [&](const char* name, bool required)
		{
			if (!attributes.count(name))
			{
				if (required)
					fault(number, tag + " without " + name);
				return false;
			}
			if (!quoted[name])
			{
				fault(number, tag + ": " + name + " is not a quoted string");
				return false;
			}
			return true;
		};

		if (tag == "EXTM3U")
			fault(number, "a second #EXTM3U");
		else if (tag == "EXT-X-VERSION")
			;
		else if (tag == "EXT-X-TARGETDURATION")
		{
			if (targetSeen)
				fault(number, "a second EXT-X-TARGETDURATION");
			else if (!std::regex_match(value, DECIMAL_INTEGER))
				fault(number, "EXT-X-TARGETDURATION is not an integer");
			else
				targetDuration = std::atoll(value.c_str());
			targetSeen = true;
		}
		else if (tag == "EXT-X-MEDIA-SEQUENCE")
		{
			// Segments are numbered from this value, so it has to be known before the first
			// EXTINF.
			if (sequenceSeen)
				fault(number, "a second EXT-X-MEDIA-SEQUENCE");
			else if (!segments.empty() || pendingSegment)
				fault(number, "EXT-X-MEDIA-SEQUENCE after the first segment");
			else if (!std::regex_match(value, DECIMAL_INTEGER))
				fault(number, "EXT-X-MEDIA-SEQUENCE is not an integer");
			else
				mediaSequence = std::atoll(value.c_str());
			sequenceSeen = true;
		}
		else if (tag == "EXT-X-I-FRAMES-ONLY")
		{
			needVersion(number, 4, "EXT-X-I-FRAMES-ONLY");
			if (!segments.empty() || pendingSegment)
				fault(number, "EXT-X-I-FRAMES-ONLY after the first segment");
			iFramesOnly = true;
		}
		else if (tag == "EXT-X-ENDLIST")
		{
			if (ended)
				fault(number, "a second EXT-X-ENDLIST");
			ended = true;
		}
		else if (tag == "EXT-X-ALLOW-CACHE")
		{
			if (version >= 7)
				fault(number, "EXT-X-ALLOW-CACHE is gone from EXT-X-VERSION 7");
		}
		else if (tag == "EXTINF")
		{
			if (pendingSegment)
				fault(number, "a second EXTINF before a URI");
			// "9.009,Title" gives 9.009, whose point asks for version 3. Without a comma the whole
			// value is taken as the duration.
			const std::string duration = value.substr(0, value.find(','));
			if (value.find(',') == std::string::npos)
				fault(number, "EXTINF without its comma");
			if (!std::regex_match(duration, DECIMAL_FLOAT))
				fault(number, "EXTINF duration \"" + duration + "\" is not a number");
			else if (duration.find('.') != std::string::npos)
				needVersion(number, 3, "a fractional EXTINF");
			pendingDuration = std::atof(duration.c_str());
			// Set after a bad duration too, or the URI that follows would be reported as having no
			// EXTINF.
			pendingSegment = true;
			segmentTagsLine = number;
		}
		else if (tag == "EXT-X-BYTERANGE")
		{
			needVersion(number, 4, "EXT-X-BYTERANGE");
			// "500@1000" is 500 bytes from offset 1000; a plain "500" goes on where the range of
			// the segment before ended.
			if (!std::regex_match(value, BYTE_RANGE))
				fault(number, "EXT-X-BYTERANGE \"" + value + "\" is malformed");
			else if (value.find('@') == std::string::npos && !rangeInPrevious)
				fault(number, "EXT-X-BYTERANGE without an offset and no range before it");
			rangeInSegment = true;
		}
		else if (tag == "EXT-X-KEY")
		{
			// The index operator yields an empty text for a missing METHOD, which the next test
			// reports.
			const std::string method = attributes["METHOD"];
			if (method != "NONE" && method != "AES-128" && method != "SAMPLE-AES")
				fault(number, "EXT-X-KEY METHOD \"" + method + "\"");
			if (method == "NONE" && (attributes.count("URI") || attributes.count("IV")))
				fault(number, "EXT-X-KEY METHOD=NONE with URI or IV");
			// An unknown or missing METHOD asks for the URI as well.
			if (method != "NONE")
				quotedValue("URI", true);
			if (attributes.count("IV"))
			{
				needVersion(number, 2, "the IV attribute");
				if (!std::regex_match(attributes["IV"], IV))
					fault(number, "EXT-X-KEY IV \"" + attributes["IV"] + "\" is not 128 bits of hex");
			}
		}
		else if (tag == "EXT-X-MAP")
		{
			// iFramesOnly is true here only if EXT-X-I-FRAMES-ONLY stood above this line.
			needVersion(number, iFramesOnly ? 5 : 6, "EXT-X-MAP");
			if (quotedValue("URI", true))
				map = resolve(number, attributes["URI"]);
			if (attributes.count("BYTERANGE") && (!quoted["BYTERANGE"] || !std::regex_match(attributes["BYTERANGE"], BYTE_RANGE)))
				fault(number, "EXT-X-MAP BYTERANGE is malformed");
		}
		else if (tag == "EXT-X-MEDIA")
		{
			const std::string type = attributes["TYPE"];
			if (type != "AUDIO" && type != "VIDEO" && type != "SUBTITLES" && type != "CLOSED-CAPTIONS")
				fault(number, "EXT-X-MEDIA TYPE \"" + type + "\"");
			quotedValue("GROUP-ID", true);
			quotedValue("NAME", true);
			if (type == "SUBTITLES")
				quotedValue("URI", true);
			if (type == "CLOSED-CAPTIONS" && attributes.count("URI"))
				fault(number, "CLOSED-CAPTIONS with a URI");
			// Compares two truths, so it catches both captions without INSTREAM-ID and other types
			// that have it.
			if ((type == "CLOSED-CAPTIONS") != (attributes.count("INSTREAM-ID") != 0))
				fault(number, "INSTREAM-ID belongs to CLOSED-CAPTIONS, and only there");
			// Has to run before DEFAULT is read by index below: that adds an empty entry, which
			// would fail as neither YES nor NO.
			for (const char* name : {"DEFAULT", "AUTOSELECT", "FORCED"})
				if (attributes.count(name) && !yesNo(attributes[name]))
					fault(number, std::string(name) + " is neither YES nor NO");
			if (attributes.count("FORCED") && type != "SUBTITLES")
				fault(number, "FORCED outside SUBTITLES");
			// DEFAULT=YES with no AUTOSELECT at all is accepted.
			if (attributes["DEFAULT"] == "YES" && attributes.count("AUTOSELECT") && attributes["AUTOSELECT"] != "YES")
				fault(number, "DEFAULT=YES without AUTOSELECT=YES");
			if (!names.insert(type + " " + attributes["GROUP-ID"] + " " + attributes["NAME"]).second)
				fault(number, "a second rendition named \"" + attributes["NAME"] + "\" in its group");
			// Recorded even after a fault above, so that variants naming this group are not
			// reported as well.
			groups.insert(std::make_pair(type, attributes["GROUP-ID"]));
			if (attributes.count("URI"))
				attributes["URI"] = resolve(number, attributes["URI"]);
			// The URI is stored resolved. Attributes read by index above, such as DEFAULT, are
			// present here with an empty value if the tag lacked them.
			renditions.push_back(attributes);
		}
		else if (tag == "EXT-X-STREAM-INF" || tag == "EXT-X-I-FRAME-STREAM-INF")
		{
			const bool iFrame = tag == "EXT-X-I-FRAME-STREAM-INF";
			for (const char* name : {"BANDWIDTH", "AVERAGE-BANDWIDTH"})
				if (attributes.count(name) && !std::regex_match(attributes[name], DECIMAL_INTEGER))
					fault(number, tag + ": " + name + " is not an integer");
			if (!attributes.count("BANDWIDTH"))
				fault(number, tag + " without BANDWIDTH");
			if (attributes.count("CODECS"))
				quotedValue("CODECS", false);
			if (attributes.count("RESOLUTION") && !std::regex_match(attributes["RESOLUTION"], RESOLUTION))
				fault(number, tag + ": RESOLUTION is malformed");
			if (attributes.count("PROGRAM-ID") && version >= 6)
				fault(number, "PROGRAM-ID is gone from EXT-X-VERSION 6");
			// An I-frame variant has its URI among its attributes and is complete at once; the
			// other kind waits for the next URI line.
			if (iFrame)
			{
				for (const char* name : {"AUDIO", "SUBTITLES", "CLOSED-CAPTIONS", "FRAME-RATE"})
					if (attributes.count(name))
						fault(number, tag + " with " + name);
				if (quotedValue("URI", true))
					iFrameVariants.push_back(Variant{attributes, resolve(number, attributes["URI"])});
			}
			else
			{
				variant = attributes;
				pendingVariant = true;
			}
			groupReferences.push_back(std::make_pair(number, attributes));
		}
		// Other tags are for clients to ignore.
	}
	// A URI can also be missing because the text ends; only here does that show.
	if (pendingSegment)
		fault(segmentTagsLine, "EXTINF without its URI");
	if (pendingVariant)
		fault(lines.size(), "EXT-X-STREAM-INF without its URI");

	isMaster = masterSeen;
	if (masterSeen && mediaSeen)
		fault(0, "master and media playlist tags in one playlist");
	// A playlist with no tag of either kind is judged as a media playlist.
	if (!masterSeen)
	{
		if (!targetSeen)
			fault(0, "a media playlist without EXT-X-TARGETDURATION");
		// Durations are rounded to the nearest second before they are compared: with a target of
		// 6, a segment of 6.4 s fits and one of 6.5 s counts as 7 and does not.
		for (std::size_t i = 0; i < segments.size(); ++i)
			if (targetSeen && std::llround(segments[i].duration) > targetDuration)
				fault(0, "segment " + std::to_string(i) + " lasts longer than EXT-X-TARGETDURATION");
	}
	for (const auto& reference : groupReferences)
	{
		// The type is part of the key, so an AUDIO group does not answer for a VIDEO reference of
		// the same name. CLOSED-CAPTIONS is not looked up.
		for (const char* type : {"AUDIO", "VIDEO", "SUBTITLES"})
		{
			const auto found = reference.second.find(type);
			if (found != reference.second.end() && !groups.count(std::make_pair(std::string(type), found->second)))
				fault(reference.first, std::string(type) + " group \"" + found->second + "\" has no EXT-X-MEDIA");
		}
	}
}

} // namespace QuillonTest
