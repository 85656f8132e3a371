/*
 * Orders names by putting a rank in front of each and comparing the results as strings: names from
 * a fixed list take the rank of their place in it, other names share one rank behind them.
 */
#include "Vornex/Tindral/Model/Compare.h"

#include <map>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

// The place in this list is the rank, so inserting a name shifts those after it. The 62 names take
// 0 to 61, below the 99 of unlisted names.
const char* const RANKED_NAMES[] = {
	"MimeType", "CodecDescription", "CodecDescriptionShort", "Caps", "LanguageCode",
	"LanguageName", "MaxBitrate", "MinBitrate", "Bitrate", "NominalBitrate",
	"AverageBitrate", "Encoder", "Width", "Height", "PixelAspectRatio",
	"Framerate", "Interlace", "Level", "Profile", "MpegVersion",
	"DivXVersion", "Channels", "SampleRate", "Mpeg1Layer", "SubtitleReference",
	"External", "Encrypted", "FormatDescription", "FormatDescriptionShort", "Duration",
	"Name", "GuessedName", "GuessedYear", "Artist", "AlbumArtist",
	"Album", "NameSort", "ArtistSort", "AlbumArtistSort", "AlbumSort",
	"Composer", "ComposerSort", "TrackNumber", "TrackCount", "AlbumVolumeNumber",
	"AlbumVolumeCount", "Genre", "ShowName", "ShowNameSort", "GuessedShowName",
	"ShowEpisodeNumber", "ShowSeasonNumber", "Year", "Date", "Timestamp",
	"Copyright", "Comment", "Description", "Lyrics", "Artwork",
	"Gapless", "Snapshot"
};

const std::map<std::string, String>& prefixes()
{
	static const std::map<std::string, String> table = []()
	{
		std::map<std::string, String> result;
		int rank = 0;
		for (const char* name: RANKED_NAMES)
			result[name] = String::number(rank++, 2);
		return result;
	}();
	return table;
}

} // namespace

bool Compare::operator()(const String& a, const String& b) const
{
	// The name follows its rank so that two unlisted names stay distinct: "99Abc" sorts before
	// "99Xyz", where the ranks alone would be equal.
	return keyPriorityPrefix(a) + a < keyPriorityPrefix(b) + b;
}

String Compare::keyPriorityPrefix(const String& name) const
{
	const std::map<std::string, String>& table = prefixes();
	std::map<std::string, String>::const_iterator it = table.find(name);
	return it != table.end() ? it->second : String("99");
}

} } } // namespace Vornex::Tindral::Model
