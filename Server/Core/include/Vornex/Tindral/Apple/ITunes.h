#ifndef Vornex_Tindral_Apple_ITunes_INCLUDED
#define Vornex_Tindral_Apple_ITunes_INCLUDED

#include "Vornex/Foundation/String.h"

#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Apple {

class ITunes
	/// The current iTunes library: the first of the recent library files,
	/// chosen at the first use, and the music folder it names, read again
	/// whenever the file's size or modification time changed.
{
public:
	ITunes();

	static ITunes* instance();

	void checkReload();
		/// Reads the library when it changed since the last check. Throws
		/// the file-information errors of a missing library and the
		/// reader's parse errors; the next call then tries again.

	void reload();
		/// Reads "Music Folder" from the library file.

	Vornex::Foundation::String musicFolder() const;
		/// The music folder's path; empty until a read finds one, or when
		/// the folder named does not exist.

	const Vornex::Foundation::String& libraryPath() const;

private:
	const Vornex::Foundation::String _libraryPath;
	Vornex::Foundation::String _musicFolder;
	Poco::Int64 _librarySize;
	Poco::Timestamp _libraryModified;
	mutable Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_ITunes_INCLUDED
