#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

#include <Poco/Exception.h>

#include <climits>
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
	if (!digits)
		return defaultValue;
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

void PlaylistUtil::parsePlaylistPath(const String& path, String& sessionId, String& name, String& extension)
{
	// Read as a Unix path: the last component is the file, the one before
	// it (empty components skipped) the session directory.
	const std::size_t fileStart = path.rfind('/');
	const String fileName = fileStart == String::npos ? path : path.substr(fileStart + 1);

	String directory;
	if (fileStart != String::npos)
	{
		std::size_t end = fileStart;
		while (end > 0 && path[end - 1] == '/')
			--end;
		const std::size_t slash = end == 0 ? String::npos : path.rfind('/', end - 1);
		const std::size_t start = slash == String::npos ? 0 : slash + 1;
		directory = path.substr(start, end - start);
	}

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

	const std::size_t directoryDot = directory.rfind('.');
	sessionId = directoryDot == String::npos ? directory : directory.substr(0, directoryDot);
}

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
	if (parsed == -1)
		return false;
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
		if (dot != String::npos && dot > indexStart && dot + 1 < fileName.size() && fileName[dot + 1] != '.')
		{
			const std::size_t extensionEnd = fileName.find('.', dot + 1);
			extension = fileName.substr(dot + 1, extensionEnd == String::npos ? String::npos : extensionEnd - dot - 1);
			return parseIndex(fileName.substr(indexStart, dot - indexStart), -1);
		}
		at = fileName.find(start, at + 1);
	}
	return -1;
}

void PlaylistUtil::parseKeepSessionPath(const String& path, String& sessionId)
{
	const String prefix = keepSessionPrefix();
	sessionId = path.size() > prefix.size() ? path.substr(prefix.size()) : String();
}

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

String PlaylistUtil::segmentPath(const LiveTopology::Playlist& playlist, const String& indexText) const
{
	return segmentPrefix() + _sessionId + "/" + playlist.playlistName() + "/" + segmentFileName(playlist, indexText);
}

String PlaylistUtil::segmentFileName(const LiveTopology::Playlist& playlist, const String& indexText) const
{
	AutoPtr<LiveTopology::LiveMuxer> muxer = playlist.muxer.get();
	if (!muxer)
		throw Poco::NullPointerException("playlist without muxer");
	return String(SEGMENT_FILE_START) + indexText + "." + muxer->extension;
}

String PlaylistUtil::keepSessionPath() const
{
	return keepSessionPrefix() + _sessionId;
}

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

const String& PlaylistUtil::sessionId() const
{
	return _sessionId;
}

const PlaylistUtil::TopologyList& PlaylistUtil::topologies() const
{
	return _topologies;
}

const AutoPtr<EncryptionState>& PlaylistUtil::encryptionState() const
{
	return _encryptionState;
}

} } } // namespace Vornex::Tindral::Transcoding
