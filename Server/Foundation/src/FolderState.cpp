/*
 * Takes a snapshot of a folder's node and change times, and later compares it with a newer one to
 * tell whether a listing may be reused. A folder that cannot be queried gives an unknown state,
 * which matches nothing.
 */
#include "Vornex/Foundation/FolderState.h"

#include "Vornex/Platform/FileCatalog.h"

#include <algorithm>
#include <chrono>

namespace Vornex {
namespace Foundation {

FolderState::FolderState(): _known(false), _node(0), _modified(0), _changed(0), _taken(0)
{
}

FolderState FolderState::of(const String& path)
{
	// File times are on the system clock.
	return at(path, std::chrono::duration_cast<std::chrono::nanoseconds>(
		std::chrono::system_clock::now().time_since_epoch()).count());
}

FolderState FolderState::at(const String& path, std::int64_t taken)
{
	FolderState state;
	state._taken = taken;
	Platform::FileCatalog::CatalogInfo info;
	if (Platform::FileCatalog::getCatalogInfo(path, info) != Platform::FileCatalog::RESULT_OK)
		return state;
	state._known = true;
	state._node = info.nodeID;
	state._modified = info.contentModificationTime;
	state._changed = info.attributeModificationTime;
	return state;
}

bool FolderState::known() const
{
	return _known;
}

// Equal times alone do not prove that nothing changed, since a change right after the snapshot can
// carry the same time stamp. If SETTLE_MS were 2000, a snapshot taken 500 ms after the last change
// would hold only while it is younger than 2 s; one taken 2 s after the change holds until the
// times differ.
bool FolderState::stillHolds(const FolderState& now) const
{
	if (!_known || !now._known || _node != now._node || _modified != now._modified || _changed != now._changed)
		return false;
	const std::int64_t settle = SETTLE_MS * 1000000;
	return _taken - std::max(_modified, _changed) >= settle || now._taken - _taken < settle;
}

} } // namespace Vornex::Foundation
