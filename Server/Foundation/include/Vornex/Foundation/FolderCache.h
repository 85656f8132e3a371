#ifndef Vornex_Foundation_FolderCache_INCLUDED
#define Vornex_Foundation_FolderCache_INCLUDED

#include "Vornex/Foundation/FolderState.h"

#include <cstddef>
#include <list>

namespace Vornex {
namespace Foundation {

template <typename Key, typename Value>
class FolderCache
	/// What was read of the last few folders, each with the folder's state
	/// taken before the read, served while that state still holds
	/// (FolderState). The least lately used goes once there are more: a
	/// long-lived thread that lists folder after folder keeps a few, not
	/// every one it has seen. Not synchronized: one per thread.
	///
	///     thread_local FolderCache<String, Listing> cache(8);
	///     const FolderState state = FolderState::of(path);
	///     if (const Listing* kept = cache.find(path, state)) ...
	///     else cache.keep(path, state, read(path));
{
public:
	explicit FolderCache(std::size_t most): _most(most)
	{
	}

	const Value* find(const Key& key, const FolderState& now)
		/// The value kept for key if it still holds at now, else null (and
		/// a stale one goes). Valid until the next call.
	{
		for (auto it = _kept.begin(); it != _kept.end(); ++it)
		{
			if (!(it->key == key))
				continue;
			if (!it->state.stillHolds(now))
			{
				_kept.erase(it);
				return nullptr;
			}
			_kept.splice(_kept.begin(), _kept, it);
			return &_kept.front().value;
		}
		return nullptr;
	}

	void keep(const Key& key, const FolderState& state, const Value& value)
		/// Keeps value, read with the folder in state; nothing when the
		/// folder's state is unknown.
	{
		if (!state.known() || _most == 0)
			return;
		for (auto it = _kept.begin(); it != _kept.end(); ++it)
		{
			if (it->key == key)
			{
				_kept.erase(it);
				break;
			}
		}
		_kept.push_front(Kept{key, state, value});
		while (_kept.size() > _most)
			_kept.pop_back();
	}

	std::size_t size() const
	{
		return _kept.size();
	}

private:
	struct Kept
	{
		Key key;
		FolderState state;
		Value value;
	};

	std::list<Kept> _kept; ///< the latest first
	const std::size_t _most;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FolderCache_INCLUDED
