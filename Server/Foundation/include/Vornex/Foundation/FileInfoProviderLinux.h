#ifndef Vornex_Foundation_FileInfoProviderLinux_INCLUDED
#define Vornex_Foundation_FileInfoProviderLinux_INCLUDED

#include "Vornex/Foundation/FileInfoProviderUnix.h"

namespace Vornex {
namespace Foundation {

class FileInfoProviderLinux: public FileInfoProviderUnix
	/// The provider of this platform, on the file catalog layer
	/// (Platform/FileCatalog): folders are read in batches of 128 entries.
{
public:
	FileInfoProviderLinux();
	~FileInfoProviderLinux();

	FileInfo fileInfoForPath(const String& path, int options) override;
	Pick<List<FileInfo> > fileInfoForDirectoryItemsInternal(const String& path, int options) override;

	[[noreturn]] static void handleLastError(int code);
		/// Turns a catalog result into an exception: -43 gives
		/// Poco::FileNotFoundException with that code, -35
		/// Poco::FileNotFoundException "No such volume", any other code
		/// Poco::FileException "Error while getting file info" with the code.

	enum
	{
		ENTRIES_PER_READ = 128,
		MAX_LINK_DEPTH = 40 /// links followed in a row before giving up
	};
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FileInfoProviderLinux_INCLUDED
