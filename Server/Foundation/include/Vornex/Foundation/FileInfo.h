#ifndef Vornex_Foundation_FileInfo_INCLUDED
#define Vornex_Foundation_FileInfo_INCLUDED

#include "Vornex/Foundation/String.h"

#include <Poco/Timestamp.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Foundation {

class FileInfo
	/// What a FileInfoProvider tells about one file-system object. A new
	/// record has empty texts, all three dates set to the moment of its
	/// construction, every flag false and size 0.
{
public:
	FileInfo();

	String name;                        /// the object's name (":" in place of "/")
	String path;                        /// the full path
	Poco::Timestamp creationDate;       /// creation (birth) date
	Poco::Timestamp modificationDate;   /// last change of the contents
	Poco::Timestamp accessDate;         /// last access
	bool isDirectory;                   /// a folder
	bool isPackage;                     /// a bundle (never on this platform)
	bool isLink;                        /// a symbolic link
	String linkTarget;                  /// the link's text, when links are followed
	bool isHidden;                      /// the name begins with "."
	bool isWritable;                    /// the running process may write it
	bool isReadable;                    /// the running process may read it
	bool isExecutable;                  /// the running process may execute (search) it
	Poco::UInt64 size;                  /// size in bytes
	bool isDevice;                      /// character or block special file
	bool isSocket;                      /// socket
	bool isAlias;                       /// an alias file (never on this platform)
	String aliasTarget;                 /// where an alias leads, when aliases are resolved
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FileInfo_INCLUDED
