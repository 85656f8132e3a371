#ifndef Vornex_Foundation_FolderState_INCLUDED
#define Vornex_Foundation_FolderState_INCLUDED

#include "Vornex/Foundation/String.h"

#include <cstdint>

namespace Vornex {
namespace Foundation {

class FolderState
	/// What a kept listing of a folder is checked against: the folder's
	/// inode and its modification and change times, taken just before the
	/// listing was read, and the time of that read. Adding, removing or
	/// renaming an entry gives the folder new times, but only as fine as
	/// the file system's clock: a change in the same tick as the one before
	/// leaves them as they were. So a listing read within SETTLE_MS of the
	/// folder's last change holds for SETTLE_MS only.
{
public:
	static const std::int64_t SETTLE_MS = 2000;
		/// Above the coarsest clock of a common file system (FAT's 2 s).

	static FolderState of(const String& path);
		/// The folder's state now; unknown where it cannot be read.

	static FolderState at(const String& path, std::int64_t taken);
		/// The folder's state as of(), taken at the given time (nanoseconds
		/// since 1970 on the system clock).

	bool known() const;

	bool stillHolds(const FolderState& now) const;
		/// Whether a listing read with this state may serve at the moment
		/// of now, a later state of the same folder.

private:
	FolderState();

	bool _known;
	std::uint64_t _node;
	std::int64_t _modified;
	std::int64_t _changed;
	std::int64_t _taken;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FolderState_INCLUDED
