#ifndef Vornex_Foundation_BookmarkConverter_INCLUDED
#define Vornex_Foundation_BookmarkConverter_INCLUDED

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Foundation {

class BookmarkConverter
	/// The conversions behind Bookmark. Stateless; one object per process.
{
public:
	static BookmarkConverter& instance();

	Buffer filePathToBookmarkData(const String& path) const;
		/// The platform's data for an existing object; "p" and the path's
		/// bytes when there is none.

	Buffer urlToBookmarkData(const String& url) const;
		/// The platform's data for a URL; empty when there is none.

	String pathFromBookmarkData(const Buffer& data, bool allowMounting) const;
		/// Empty data gives the empty text; data beginning with "p" gives
		/// the rest as the path; other data is resolved by the platform
		/// (mounting volumes only with allowMounting), empty when it cannot be.

	BookmarkConverter();

private:
	BookmarkConverter(const BookmarkConverter&) = delete;
	BookmarkConverter& operator=(const BookmarkConverter&) = delete;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_BookmarkConverter_INCLUDED
