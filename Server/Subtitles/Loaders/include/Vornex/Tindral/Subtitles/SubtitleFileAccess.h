#ifndef Vornex_Tindral_Subtitles_SubtitleFileAccess_INCLUDED
#define Vornex_Tindral_Subtitles_SubtitleFileAccess_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"

#include <cstdint>
#include <functional>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class SubtitleFileAccess
	/// Where subtitle files may be read from and how much of them. The
	/// folders come from the share rule that the composition root sets;
	/// until then no path is readable.
	///
	///     SubtitleFileAccess::setShareRule([](const String* userId)
	///     {
	///         return ShareManager::instance()->sharedFolders(userId);
	///     });
{
public:
	typedef std::function<Foundation::List<Foundation::String>(const Foundation::String* userId)> ShareRule;
		/// The folders of the shares, only those the user may read when
		/// userId is given. May throw Poco::Exception: then no folder.

	static void setShareRule(ShareRule rule);
		/// Replaces the rule; an empty rule makes no path readable. Safe
		/// from any thread: a check under way finishes with the old rule.

	static const std::uint64_t MAX_TEXT_BYTES = 8388608;
		/// Most bytes of a subtitle file that are read.

	static bool isReadable(const Foundation::String& path);
		/// True when the path, links resolved, is a regular file inside the
		/// folder of one of the shares.

	static Foundation::String readablePath(const Foundation::String& path);
		/// The path with links resolved when it is readable, else empty.

	static bool isReadableBy(const Foundation::String& path, const Foundation::String& userId);
		/// True when the path, links resolved, is a regular file inside the
		/// folder of a share that the user may read.

	static Foundation::String readText(const Foundation::String& path, const Foundation::String& charset,
		std::uint64_t maxBytes = MAX_TEXT_BYTES);
		/// The file's first maxBytes bytes as UTF-8, from charset or, when
		/// it is empty, from the one detected over these bytes; without
		/// byte-order marks. The file is read once, and only when it is a
		/// regular file (a FIFO or device is never waited for): anything
		/// else gives the empty text.

private:
	static Foundation::String pathInShares(const Foundation::String& path, const Foundation::String* userId);
		/// readablePath(), limited to the user's shares when userId is given.
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SubtitleFileAccess_INCLUDED
