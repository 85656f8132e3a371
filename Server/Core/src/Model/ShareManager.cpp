#include "Vornex/Tindral/Model/ShareManager.h"

#include "Vornex/Foundation/SingletonHolder.h"

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

Vornex::Foundation::SingletonHolder<ShareManager> holder;

} // namespace

ShareManager* ShareManager::instance()
{
	return holder.get();
}

void ShareManager::releaseInstance()
{
	holder.freeInstance();
}

ShareManager::ShareManager()
{
}

ShareManager::~ShareManager()
{
}

void ShareManager::clearShares()
{
	Share::List released;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		released.swap(_shares);
	}
	// The shares' last references may go here, outside the lock.
}

void ShareManager::addShare(const Share::Ptr& share)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_shares.push_back(share);
}

Share::Ptr ShareManager::shareForId(const String& shareId)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	for (Share::List::const_iterator it = _shares.begin(); it != _shares.end(); ++it)
	{
		if (*it && (*it)->shareId() == shareId)
			return *it;
	}
	return Share::Ptr();
}

Share::List ShareManager::allShares()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _shares;
}

Vornex::Foundation::List<String> ShareManager::sharedFolders(const String* userId)
{
	// Access checks and bookmark resolution run on a copy, outside the lock.
	Vornex::Foundation::List<String> folders;
	for (const Share::Ptr& share : allShares())
	{
		if (share && (!userId || share->checkAccess(*userId)))
			folders.push_back(share->bookmark().resolvePath(false));
	}
	return folders;
}

} } } // namespace Vornex::Tindral::Model
