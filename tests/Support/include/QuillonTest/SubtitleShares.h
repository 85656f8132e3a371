#ifndef QuillonTest_SubtitleShares_INCLUDED
#define QuillonTest_SubtitleShares_INCLUDED

#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"

namespace QuillonTest {

inline void readSubtitlesFromShares()
	/// Lets subtitle files be read from the shares of the share manager, as
	/// the server's composition root does. For tests that link the core and
	/// the subtitle loaders.
{
	Vornex::Tindral::Subtitles::SubtitleFileAccess::setShareRule([](const Vornex::Foundation::String* userId)
	{
		return Vornex::Tindral::Model::ShareManager::instance()->sharedFolders(userId);
	});
}

} // namespace QuillonTest

#endif // QuillonTest_SubtitleShares_INCLUDED
