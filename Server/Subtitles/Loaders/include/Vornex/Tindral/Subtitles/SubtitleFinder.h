#ifndef Vornex_Tindral_Subtitles_SubtitleFinder_INCLUDED
#define Vornex_Tindral_Subtitles_SubtitleFinder_INCLUDED

#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

#include <Poco/Path.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class SubtitleFinder
	/// Finds the subtitle files of a video: files whose names begin with
	/// the video's name, beside it and in its "sub", "subs", "subtitle" and
	/// "subtitles" folders, as every loader recognises them. Each thread
	/// keeps the names of the last few folders it looked through, read
	/// again once a folder's entries change.
{
public:
	static SubtitleFinder& instance();

	Foundation::Pick<Foundation::List<SubtitleReference> > findSubtitlesForFile(const Foundation::String& videoPath);
		/// Only files that the loaders may read (regular files inside a
		/// share) are examined. Never throws: a folder that cannot be
		/// listed contributes nothing.

	void processFolder(const Poco::Path& folder, const Foundation::String& baseName,
		const Foundation::String& extension, Foundation::List<SubtitleReference>& result);
	void processFile(const Foundation::FileInfo& file, const Foundation::String& baseName,
		Foundation::List<SubtitleReference>& result);
	static void tryToSetlanguageFromName(const Foundation::String& subtitleBaseName,
		const Foundation::String& videoBaseName, SubtitleReference& reference);
		/// The language code (or, for no known code, the language name) from
		/// the file name's part after the video's name, from its first letter.
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SubtitleFinder_INCLUDED
