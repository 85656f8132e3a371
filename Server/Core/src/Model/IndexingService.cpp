#include "Vornex/Tindral/Model/IndexingService.h"

#include "Vornex/Foundation/SingletonHolder.h"

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

Vornex::Foundation::SingletonHolder<IndexingService> holder;

} // namespace


IndexingService::IndexingService()
{
}


IndexingService::~IndexingService()
{
}


IndexingService& IndexingService::instance()
{
	return *holder.get();
}


void IndexingService::releaseInstance()
{
	holder.freeInstance();
}


void IndexingService::registerIndexer(const Indexer::Ptr& indexer)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_indexers.push_back(indexer);
}


Vornex::Foundation::List<Indexer::Ptr> IndexingService::indexers() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Vornex::Foundation::List<Indexer::Ptr> copy;
	for (const Indexer::Ptr& indexer: _indexers)
		copy.push_back(indexer);
	return copy;
}


MutableIndexingState& IndexingService::state()
{
	return _state;
}

} } } // namespace Vornex::Tindral::Model
