#ifndef Vornex_Foundation_FileInfoProviderUnix_INCLUDED
#define Vornex_Foundation_FileInfoProviderUnix_INCLUDED

#include "Vornex/Foundation/FileInfoProvider.h"

namespace Vornex {
namespace Foundation {

class FileInfoProviderUnix: public FileInfoProvider
	/// The common base of the providers on Unix systems.
{
protected:
	FileInfoProviderUnix();
	~FileInfoProviderUnix();
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FileInfoProviderUnix_INCLUDED
