#ifndef Vornex_Foundation_FileInfoProvider_INCLUDED
#define Vornex_Foundation_FileInfoProvider_INCLUDED

#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"

#include <cstddef>

namespace Vornex {
namespace Foundation {

class FileInfoProvider
	/// Describes single files and the contents of folders with FileInfo
	/// records. Failures are reported as exceptions of Poco's IOException
	/// family.
	///
	/// Options, a bit set every operation takes:
	///   1 follow symbolic links: fill linkTarget and take the target's attributes
	///   2 resolve aliases into aliasTarget
	///   4 while resolving an alias, do not mount volumes
	///   8 while resolving an alias, user interaction is allowed
{
public:
	enum Options
	{
		OPTION_FOLLOW_LINKS = 1,
		OPTION_RESOLVE_ALIASES = 2,
		OPTION_ALIAS_NO_MOUNT = 4,
		OPTION_ALIAS_ALLOW_INTERACTION = 8
	};

	static FileInfoProvider& instance();
		/// The process's provider.

	virtual FileInfo fileInfoForPath(const String& path, int options) = 0;
		/// The object at path, with path as given. Throws
		/// Poco::FileNotFoundException (code -43) when there is none.

	virtual Pick<List<FileInfo> > fileInfoForDirectoryItemsInternal(const String& path, int options) = 0;
		/// Every entry of the folder, hidden ones included, uncached. Throws
		/// Poco::IOException "Error traversing " and the folder path (with a
		/// trailing "/") when the folder cannot be read.

	static const std::size_t KEPT_LISTINGS = 16;

	List<FileInfo> fileInfoForDirectoryItems(const String& path, int options, bool useCache);
		/// The folder's entries. With useCache, on a Poco thread, a listing
		/// is kept per thread under the path exactly as passed and the
		/// options, and served again as long as the folder itself has not
		/// changed (entries added, removed or renamed; FolderState), the
		/// last KEPT_LISTINGS of them; other threads have no cache.

protected:
	FileInfoProvider();
	~FileInfoProvider();

private:
	FileInfoProvider(const FileInfoProvider&) = delete;
	FileInfoProvider& operator=(const FileInfoProvider&) = delete;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FileInfoProvider_INCLUDED
