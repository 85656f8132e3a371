/*
 * Builds and takes apart the URL paths of a live-transcoding session and writes its HLS playlists.
 * Static methods recognise a path by its prefix and split it into session, playlist name and
 * segment index; the path builders produce the same shapes, so both sides have to change together.
 * writePlaylist() sends the name "master" to the master playlist and other names to the topology
 * that holds them. The writers and listsSegment() share segmentCount(), so a segment that is
 * listed is also one that is accepted.
 */
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace {

const char* const ROOT_PREFIX = "/live-transcoding";
const char* const MASTER_PLAYLIST_END = "/master.m3u8";
const char* const PLAYLIST_EXTENSION = ".m3u8";
const char* const SEGMENT_FILE_START = "segment";
const char* const SIMPLE_PLAYBACK_PLACEHOLDER = "${TIME}";

// The bare prefix does not count: something must follow it, so "/live-transcoding/playlist/" alone
// is no playlist path.
bool hasLongerPrefix(const String& path, const String& prefix)
{
	return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool isBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The index text as a signed decimal: leading blanks and one sign, ","
// skipped, a blank or one of L, l, U, u ends the number. Any other
// character, no digit at all or an overflow gives the default. Stricter
// than String::toInt, which takes a numeric prefix: "12abc" is no index.
int parseIndex(const String& text, int defaultValue)
{
	std::size_t i = 0;
	while (i < text.size() && isBlank(text[i]))
		++i;
	bool negative = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-'))
	{
		negative = text[i] == '-';
		++i;
	}
	long long value = 0;
	bool digits = false;
	for (; i < text.size(); ++i)
	{
		const char c = text[i];
		if (c >= '0' && c <= '9')
		{
			digits = true;
			value = value * 10 + (c - '0');
			// Tested after each digit, so the long long cannot overflow however long the text is.
			// The bound is one above INT_MAX to let the digits of INT_MIN through; whether
			// 2147483648 is valid is settled once the sign is applied.
			if (value > static_cast<long long>(INT_MAX) + 1)
				return defaultValue;
		}
		else if (c == ',')
			continue;
		else if (isBlank(c) || c == 'L' || c == 'l' || c == 'U' || c == 'u')
			break;
		else
			return defaultValue;
	}
	// Catches "", "-" and ",": without a digit there is no number, not a zero.
	if (!digits)
		return defaultValue;
	// By here "1,234" has become 1234, "-5" becomes -5, and "12 x" is 12 because the blank ended
	// the scan before the x.
	if (negative)
		value = -value;
	if (value > INT_MAX || value < INT_MIN)
		return defaultValue;
	return static_cast<int>(value);
}

} // namespace

PlaylistUtil::PlaylistUtil(const String& sessionId, const TopologyList& topologies,
	const AutoPtr<EncryptionState>& encryptionState):
	_sessionId(sessionId),
	_topologies(topologies),
	_encryptionState(encryptionState)
{
}

String PlaylistUtil::playlistPrefix()
{
	return String(ROOT_PREFIX) + "/playlist/";
}

String PlaylistUtil::segmentPrefix()
{
	return String(ROOT_PREFIX) + "/segment/";
}

String PlaylistUtil::keepSessionPrefix()
{
	return String(ROOT_PREFIX) + "/keep/";
}

bool PlaylistUtil::isPlaylistPath(const String& path)
{
	return hasLongerPrefix(path, playlistPrefix());
}

bool PlaylistUtil::isSegmentPath(const String& path)
{
	return hasLongerPrefix(path, segmentPrefix());
}

bool PlaylistUtil::isKeepSessionPath(const String& path)
{
	return hasLongerPrefix(path, keepSessionPrefix());
}

// "/live-transcoding/playlist/abc/video.m3u8" gives session "abc", name "video" and extension
// "m3u8". The prefix is not checked here and there is no failure result: parts that are absent
// come out empty.
void PlaylistUtil::parsePlaylistPath(const String& path, String& sessionId, String& name, String& extension)
{
	// Read as a Unix path: the last component is the file, the one before
	// it (empty components skipped) the session directory.
	const std::size_t fileStart = path.rfind('/');
	const String fileName = fileStart == String::npos ? path : path.substr(fileStart + 1);

	String directory;
	if (fileStart != String::npos)
	{
		// Repeated slashes before the file are stepped over: for "/a//x.m3u8" end moves from 3 to
		// 2 and the directory is "a".
		std::size_t end = fileStart;
		while (end > 0 && path[end - 1] == '/')
			--end;
		// With end at 0 there is no directory, and end - 1 would wrap around to a huge position.
		const std::size_t slash = end == 0 ? String::npos : path.rfind('/', end - 1);
		const std::size_t start = slash == String::npos ? 0 : slash + 1;
		directory = path.substr(start, end - start);
	}

	// The last dot splits, so "a.b.m3u8" has the name "a.b".
	const std::size_t dot = fileName.rfind('.');
	if (dot == String::npos)
	{
		name = fileName;
		extension.clear();
	}
	else
	{
		name = fileName.substr(0, dot);
		extension = fileName.substr(dot + 1);
	}

	// The directory is cut at its last dot too: "abc.1" gives the session "abc".
	const std::size_t directoryDot = directory.rfind('.');
	sessionId = directoryDot == String::npos ? directory : directory.substr(0, directoryDot);
}

// Returns true only for prefix, session, playlist and file, as in
// "/live-transcoding/segment/abc/video/segment12.ts", which gives "abc", "video", 12 and "ts". The
// prefix is measured, not compared, so isSegmentPath() has to be asked first.
bool PlaylistUtil::parseSegmentPath(const String& path, String& sessionId, String& playlistName, int& index,
	String& extension)
{
	const String prefix = segmentPrefix();
	if (path.size() <= prefix.size())
		return false;
	const String rest = path.substr(prefix.size());
	const Vornex::Foundation::Vector<String> parts(rest.split('/'));
	if (parts.size() != 3)
		return false;
	const int parsed = parseSegmentFileName(parts[2], extension);
	// Since -1 stands for failure, "segment-1.ts" is refused as well. Other negative indices pass
	// and are turned down by listsSegment().
	if (parsed == -1)
		return false;
	// Session, name and index are written only once everything has parsed. The extension may
	// already be set on a false return, because the file name parser fills it before the index is
	// known to be good.
	sessionId = parts[0];
	playlistName = parts[1];
	index = parsed;
	return true;
}

int PlaylistUtil::parseSegmentFileName(const String& fileName, String& extension)
{
	// The first match of segment([^.]+)\.([^.]+) anywhere in the name. A
	// hand-written scan: the names come from clients, and a backtracking
	// regular expression on long outside text costs stack and time.
	const String start(SEGMENT_FILE_START);
	std::size_t at = fileName.find(start);
	while (at != String::npos)
	{
		const std::size_t indexStart = at + start.size();
		const std::size_t dot = fileName.find('.', indexStart);
		// The index must be at least one character and so must the extension; "segment.ts" and
		// "segment5." both fail here.
		if (dot != String::npos && dot > indexStart && dot + 1 < fileName.size() && fileName[dot + 1] != '.')
		{
			// The extension stops at the next dot: "segment7.ts.tmp" gives 7 and "ts".
			const std::size_t extensionEnd = fileName.find('.', dot + 1);
			extension = fileName.substr(dot + 1, extensionEnd == String::npos ? String::npos : extensionEnd - dot - 1);
			// The first place with the right shape decides, even if its index is no number:
			// "segmentx.segment3.ts" yields -1, not 3.
			return parseIndex(fileName.substr(indexStart, dot - indexStart), -1);
		}
		// The search goes on behind a start that did not fit, so "segment.segment3.ts" still gives
		// 3.
		at = fileName.find(start, at + 1);
	}
	return -1;
}

// Everything after the prefix is the session id, slashes included. As only the length is looked
// at, isKeepSessionPath() has to hold beforehand.
void PlaylistUtil::parseKeepSessionPath(const String& path, String& sessionId)
{
	const String prefix = keepSessionPrefix();
	sessionId = path.size() > prefix.size() ? path.substr(prefix.size()) : String();
}

// Must equal playlistPath("master"), because writePlaylist() picks the master playlist by that
// name.
String PlaylistUtil::masterPlaylistPath() const
{
	return String(ROOT_PREFIX) + "/playlist/" + _sessionId + MASTER_PLAYLIST_END;
}

String PlaylistUtil::playlistPath(const String& name) const
{
	return playlistPrefix() + _sessionId + "/" + name + PLAYLIST_EXTENSION;
}

String PlaylistUtil::segmentPath(const LiveTopology::Playlist& playlist, int index) const
{
	return segmentPath(playlist, String::number(index));
}

// Takes the index as text so that a placeholder can stand where the number goes; the int overload
// ends up here too.
String PlaylistUtil::segmentPath(const LiveTopology::Playlist& playlist, const String& indexText) const
{
	return segmentPrefix() + _sessionId + "/" + playlist.playlistName() + "/" + segmentFileName(playlist, indexText);
}

String PlaylistUtil::segmentFileName(const LiveTopology::Playlist& playlist, const String& indexText) const
{
	AutoPtr<LiveTopology::LiveMuxer> muxer = playlist.muxer.get();
	// The extension comes from the muxer, so a playlist without one has no file name and the call
	// throws.
	if (!muxer)
		throw Poco::NullPointerException("playlist without muxer");
	return String(SEGMENT_FILE_START) + indexText + "." + muxer->extension;
}

String PlaylistUtil::keepSessionPath() const
{
	return keepSessionPrefix() + _sessionId;
}

// A pattern is a segment path with the placeholder as index, ending in "segment${TIME}." and the
// muxer's extension. If several descriptions are of the same kind the last one wins, and an output
// for which there is none keeps the caller's value.
void PlaylistUtil::getURLPatternsForSimplePlayback(const LiveTopology& topology, String& mainPattern,
	String& alternativePattern) const
{
	for (const AutoPtr<LiveTopology::SimplePlaylistDescription>& description : topology.simplePlaylistDescriptions)
	{
		if (!description || !description->playlist)
			continue;
		const String pattern = segmentPath(*description->playlist, SIMPLE_PLAYBACK_PLACEHOLDER);
		if (description->playlist->alternative())
			alternativePattern = pattern;
		else
			mainPattern = pattern;
	}
}

void PlaylistUtil::writePlaylist(const String& name, std::ostream& out, const String& userAgent, double clientVersion) const
{
	if (name == "master")
		writeMasterPlaylist(out, userAgent, clientVersion);
	else
		writeBranchPlaylist(name, out);
}

// True for a user agent with "CPU OS " and a version whose major part is 7 or more, provided that
// clientVersion reaches 200 or the agent also names "Apple TV". "CPU OS 7_1 like" gives the parts
// 7 and 1 and passes this first test; "CPU OS 6_1" does not.
bool PlaylistUtil::clientFlag(const String& userAgent, double clientVersion)
{
	static const String marker("CPU OS ");
	const std::size_t at = userAgent.find(marker);
	if (at == String::npos)
		return false;
	const std::size_t start = at + marker.size();
	const std::size_t end = userAgent.find(' ', start);
	const String version = userAgent.substr(start, end == String::npos ? String::npos : end - start);
	const Vornex::Foundation::Vector<String> parts(version.split('_'));
	// A version without an underscore, such as "8", has one part only and is refused. An
	// unreadable major part counts as 0 and fails as well.
	if (parts.size() < 2 || parseIndex(parts[0], 0) <= 6)
		return false;
	if (clientVersion < 200.0 && userAgent.find("Apple TV") == String::npos)
		return false;
	return true;
}

namespace {

// These are the TYPE values HLS defines, which is why subtitles are in the plural. A value outside
// the enum gives an empty string.
const char* mediaType(Topology::Stream::Type type)
{
	switch (type)
	{
	case Topology::Stream::VIDEO:
		return "VIDEO";
	case Topology::Stream::AUDIO:
		return "AUDIO";
	case Topology::Stream::SUBTITLE:
		return "SUBTITLES";
	}
	return "";
}

// The codecs come from a set, so each is named once, in the set's order; an empty set gives an
// empty string.
String joined(const Vornex::Foundation::Set<String>& codecs)
{
	String result;
	for (const String& codec : codecs)
	{
		if (!result.empty())
			result += ",";
		result += codec;
	}
	return result;
}

} // namespace

void PlaylistUtil::writeMasterPlaylist(std::ostream& out, const String& userAgent, double clientVersion) const
{
	const bool flag = clientFlag(userAgent, clientVersion);
	out << "#EXTM3U\n";
	out << "#EXT-X-VERSION:4\n";
	// The groups of all topologies are written first, then the variants that refer to them. A
	// client joins the two by GROUP-ID, so both loops have to take the name from groupName().
	for (const AutoPtr<LiveTopology>& topology : _topologies)
	{
		for (const AutoPtr<LiveTopology::Group>& group : topology->groups)
		{
			// Counting starts anew in each group, so the names are stream0, stream1 and so on and
			// are unique within their group.
			int number = 0;
			for (const AutoPtr<LiveTopology::Playlist>& playlist : group->playlists)
			{
				out << "#EXT-X-MEDIA:TYPE=" << mediaType(group->type) << ",GROUP-ID=\"" << group->groupName()
					<< "\",NAME=\"stream" << number++ << "\",AUTOSELECT=YES,URI=\"" << playlistPath(playlist->playlistName()) << "\"";
				// The flag decides between DEFAULT and FORCED for subtitles, and whether audio
				// gets a LANGUAGE at all.
				if (group->type == Topology::Stream::SUBTITLE)
					out << ",CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog\"" << (flag ? ",DEFAULT=YES" : ",FORCED=YES");
				else if (group->type == Topology::Stream::AUDIO && flag)
					out << ",LANGUAGE=\"ZXX\"";
				out << "\n";
			}
		}
	}
	for (const AutoPtr<LiveTopology>& topology : _topologies)
	{
		for (const AutoPtr<LiveTopology::MainPlaylistDescription>& description : topology->mainPlaylistDescriptions)
		{
			// A variant takes two lines: the attributes, then the playlist path. Groups that are
			// not set are left out, since naming an undefined group would make the playlist
			// invalid.
			out << "#EXT-X-STREAM-INF:BANDWIDTH=" << description->bitrate() << ",CODECS=\"" << joined(description->codecs())
				<< "\",PROGRAM-ID=0";
			if (description->videoGroup)
				out << ",VIDEO=\"" << description->videoGroup->groupName() << "\"";
			if (description->audioGroup)
				out << ",AUDIO=\"" << description->audioGroup->groupName() << "\"";
			if (description->subtitleGroup)
				out << ",SUBTITLES=\"" << description->subtitleGroup->groupName() << "\"";
			out << "\n" << playlistPath(description->playlist->playlistName()) << "\n";
		}
		for (const AutoPtr<LiveTopology::IFramePlaylistDescription>& description : topology->iframePlaylistDescriptions)
		{
			// Unlike a regular variant, an I-frame variant carries its path in the URI attribute
			// and has no second line.
			out << "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=" << description->bitrate() << ",CODECS=\"" << joined(description->codecs())
				<< "\",PROGRAM-ID=0,URI=\"" << playlistPath(description->playlist->playlistName()) << "\"\n";
		}
	}
}

// The first topology that knows the name wins, so a playlist name used in two topologies would
// reach only the first. The result is null if none has it.
AutoPtr<LiveTopology> PlaylistUtil::findTopologyForPlaylist(const String& name) const
{
	for (const AutoPtr<LiveTopology>& topology : _topologies)
	{
		if (topology && topology->findPlaylist(name))
			return topology;
	}
	return AutoPtr<LiveTopology>();
}

void PlaylistUtil::writeBranchPlaylist(const String& name, std::ostream& out) const
{
	AutoPtr<LiveTopology> topology = findTopologyForPlaylist(name);
	// For an unknown name and for simple topologies nothing is written; the caller sees this only
	// by the empty output.
	if (!topology || topology->type == LiveTopology::SIMPLE)
		return;
	AutoPtr<LiveTopology::Playlist> playlist = topology->findPlaylist(name);
	if (topology->type == LiveTopology::IFRAME)
		writeIFrameBranchPlaylist(*topology, *playlist, out);
	else
		writeRegularBranchPlaylist(*topology, *playlist, out);
}

String PlaylistUtil::formatThreeDecimals(double value)
{
	String text = String::number(value);
	String exponent;
	const std::size_t e = text.find_first_of("eE");
	if (e != String::npos)
	{
		// The exponent is set aside while the digits are cut and put back at the end, so "1.5e-07"
		// becomes "1.500e-07" and keeps its size.
		exponent = text.substr(e);
		text = text.substr(0, e);
	}
	if (text.find_first_not_of("+-0123456789.") != String::npos)
		return text + exponent; // inf, nan
	std::size_t point = text.find('.');
	if (point == String::npos)
	{
		// The point's position is taken before it is appended: for "10" it is 2, which leaves no
		// decimals and adds three zeros.
		point = text.size();
		text += ".";
	}
	const std::size_t digits = text.size() - point - 1;
	if (digits > 3)
		text.resize(point + 4);
	else
		text.append(3 - digits, '0');
	return text + exponent;
}

namespace {

void writeKeyLine(std::ostream& out, const AutoPtr<EncryptionState>& state)
{
	// Without encryption state the line is left out, which in HLS means that the segments are not
	// encrypted.
	if (!state)
		return;
	out << "#EXT-X-KEY:METHOD=AES-128,URI=\"key://" << state->keyPath() << "\",IV=0x" << state->inititalizationVector().hex()
		<< "\n";
}

// Segment lists only for a usable step and a finite length: a zero or
// negative step (simple topologies) or an endless length would never end.
bool listsSegments(double segmentDuration, double totalDuration)
{
	return segmentDuration > 0 && std::isfinite(segmentDuration) && totalDuration > 0 && std::isfinite(totalDuration);
}

// Whole steps of d in t, as a count that fits an index.
double wholeSteps(double t, double d)
{
	// The cap is one below INT_MAX because segmentCount() may add one more entry for the rest.
	return std::min(std::floor(t / d), static_cast<double>(INT_MAX - 1));
}

// The length of entry index: d, or what is left of t.
double entryDuration(const LiveTopology& topology, int index)
{
	// With steps of 10 and a total of 25 the entries last 10, 10 and 5.
	const double start = index * topology.segmentDuration;
	return std::min(topology.segmentDuration, topology.totalDuration - start);
}

} // namespace

// Counts whole steps plus one for a rest: a total of 25 in steps of 10 gives 3, a total of 20
// gives 2. Simple topologies and unusable lengths have 0 entries.
int PlaylistUtil::segmentCount(const LiveTopology& topology)
{
	const double d = topology.segmentDuration;
	const double t = topology.totalDuration;
	if (topology.type == LiveTopology::SIMPLE || !listsSegments(d, t))
		return 0;
	const double whole = wholeSteps(t, d);
	const double rest = t - whole * d;
	if (topology.type == LiveTopology::IFRAME)
	{
		// Entries are whole seconds: steps under one second are not listed.
		if (std::floor(d) < 1)
			return 0;
		// The I-frame writer drops fractions, so a rest below one second would be listed with
		// length 0. A total of 20.4 in steps of 10 therefore gives 2 entries here, but 3 in a
		// regular playlist.
		return static_cast<int>(whole) + (rest >= 1 ? 1 : 0);
	}
	return static_cast<int>(whole) + (rest > 0 ? 1 : 0);
}

// Tells whether an index belongs to the topology, by the same count that the playlist writers use.
bool PlaylistUtil::listsSegment(const LiveTopology& topology, int index)
{
	if (index < 0)
		return false;
	// In a simple topology the index is held directly against the total duration, not against a
	// number of steps: with 90.5 the indices 0 to 90 are accepted.
	if (topology.type == LiveTopology::SIMPLE)
		return index < topology.totalDuration;
	// The header named in EXT-X-MAP is not one of the counted entries, so it needs a test of its
	// own.
	if (topology.type == LiveTopology::IFRAME && index == IFRAME_HEADER_SEGMENT_INDEX)
		return true;
	return index < segmentCount(topology);
}

// Both times are in nanoseconds, and segmentLength must not be 0 as it is the divisor.
int PlaylistUtil::segmentIndexAt(std::uint64_t streamTime, std::uint64_t segmentLength)
{
	// Comes to 5555 ns, half of a 90 kHz tick. A time that rounding to such ticks left just short
	// of a boundary still belongs to the next segment: with segments of 10 s, 9999994445 gives
	// index 1 and 9999994444 gives index 0.
	const std::uint64_t halfTick = 1000000000ull / 90000 / 2;
	const std::uint64_t index = (streamTime + halfTick) / segmentLength;
	return static_cast<int>(std::min<std::uint64_t>(index, INT_MAX));
}

double PlaylistUtil::listedDuration(double totalDuration, double segmentDuration, double frameDuration, int maxSegments)
{
	// The negated comparisons also catch NaN. Such input is handed back as it came, without the
	// bound.
	if (!(segmentDuration > 0) || !std::isfinite(segmentDuration) || !(totalDuration > 0))
		return totalDuration;
	// A negative maxSegments counts as 0. An endless stream gets exactly this bound as its length.
	const double bound = std::max(0, maxSegments) * segmentDuration;
	if (!std::isfinite(totalDuration))
		return bound;
	const double whole = wholeSteps(totalDuration, segmentDuration);
	// The tail is dropped only if a whole step precedes it; otherwise a stream shorter than one
	// frame would be listed with no length at all.
	double listed = totalDuration;
	// A microsecond of slack: a rest of exactly one frame is a frame.
	if (whole >= 1 && totalDuration - whole * segmentDuration < frameDuration - 1e-6)
		listed = whole * segmentDuration;
	return std::min(listed, bound);
}

void PlaylistUtil::writeRegularBranchPlaylist(const LiveTopology& topology, const LiveTopology::Playlist& playlist,
	std::ostream& out) const
{
	out << "#EXTM3U\n";
	out << "#EXT-X-VERSION:3\n";
	out << "#EXT-X-TARGETDURATION:" << String::number(topology.segmentDuration) << "\n";
	out << "#EXT-X-ALLOW-CACHE:NO\n";
	writeKeyLine(out, _encryptionState);
	const int count = segmentCount(topology);
	for (int index = 0; index < count; ++index)
	{
		out << "#EXTINF:" << formatThreeDecimals(entryDuration(topology, index)) << ",\n" << segmentPath(playlist, index)
			<< "\n";
	}
	// The full list is written in one go, so the end mark tells players not to load it again.
	out << "#EXT-X-ENDLIST\n";
}

void PlaylistUtil::writeIFrameBranchPlaylist(const LiveTopology& topology, const LiveTopology::Playlist& playlist,
	std::ostream& out) const
{
	const double d = topology.segmentDuration;
	out << "#EXTM3U\n";
	out << "#EXT-X-VERSION:6\n";
	// Required of every media playlist; entries are whole seconds up to D.
	const long long target = d > 0 && std::isfinite(d) ? static_cast<long long>(std::ceil(d)) : 0;
	out << "#EXT-X-TARGETDURATION:" << target << "\n";
	out << "#EXT-X-I-FRAMES-ONLY\n";
	out << "#EXT-X-ALLOW-CACHE:NO\n";
	writeKeyLine(out, _encryptionState);
	// The header has to come before the entries, as EXT-X-MAP applies to the segments that follow
	// it.
	out << "#EXT-X-MAP:URI=\"" << segmentPath(playlist, IFRAME_HEADER_SEGMENT_INDEX) << "\"\n";
	const int count = segmentCount(topology);
	for (int index = 0; index < count; ++index)
	{
		// The cast drops the fraction: a last entry of 5.7 is written as 5. segmentCount() has
		// already left out rests below one second.
		out << "#EXTINF:" << static_cast<long long>(entryDuration(topology, index)) << ",\n"
			<< segmentPath(playlist, index) << "\n";
	}
	out << "#EXT-X-ENDLIST\n";
}

const String& PlaylistUtil::sessionId() const
{
	return _sessionId;
}

const PlaylistUtil::TopologyList& PlaylistUtil::topologies() const
{
	return _topologies;
}

// May be null, in which case the playlists carry no key line. The reference is valid as long as
// this object is.
const AutoPtr<EncryptionState>& PlaylistUtil::encryptionState() const
{
	return _encryptionState;
}

} } } // namespace Vornex::Tindral::Transcoding
