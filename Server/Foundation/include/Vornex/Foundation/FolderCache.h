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
		const auto it = position(key);
		if (it == _kept.end())
			return nullptr;
		if (!it->state.stillHolds(now))
		{
			_kept.erase(it);
			return nullptr;
		}
		_kept.splice(_kept.begin(), _kept, it);
		return &_kept.front().value;
	}

	void keep(const Key& key, const FolderState& state, const Value& value)
		/// Keeps value, read with the folder in state; nothing when the
		/// folder's state is unknown.
	{
		if (!state.known() || _most == 0)
			return;
		const auto it = position(key);
		if (it != _kept.end())
			_kept.erase(it);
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

	typename std::list<Kept>::iterator position(const Key& key)
	{
		auto it = _kept.begin();
		while (it != _kept.end() && !(it->key == key))
			++it;
		return it;
	}

	std::list<Kept> _kept; ///< the latest first
	const std::size_t _most;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FolderCache_INCLUDED
