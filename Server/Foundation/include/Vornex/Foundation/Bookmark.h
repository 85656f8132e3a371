#ifndef Vornex_Foundation_Bookmark_INCLUDED
#define Vornex_Foundation_Bookmark_INCLUDED

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Foundation {

class Bookmark
	/// A persistent reference to a file or folder: bookmark data and the
	/// path to fall back on when the data resolves to nothing. On this
	/// platform the data is the path-only form, the byte "p" followed by
	/// the path. Copies share the data.
{
public:
	Bookmark();
		/// Empty data and fallback path.

	Bookmark(const Buffer& data, const String& fallbackPath);
		/// From stored data.

	static Bookmark withPath(const String& path, const String& fallbackPath);
		/// Data made for a file path.

	static Bookmark withURL(const String& url, const String& fallbackPath);
		/// Data made for a "file:" URL; empty data for any other text.

	String resolvePath(bool allowMounting) const;
		/// The object's current path, or fallbackPath when the data gives
		/// none. Never throws.

	Buffer data;         /// the bookmark data
	String fallbackPath; /// returned when the data resolves to nothing
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Bookmark_INCLUDED
