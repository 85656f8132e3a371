#ifndef Vornex_Tindral_Model_IndexingService_INCLUDED
#define Vornex_Tindral_Model_IndexingService_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Model/Indexer.h"
#include "Vornex/Tindral/Model/MutableIndexingState.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class IndexingService
	/// The process's registry of indexers and their shared progress.
	/// Nothing runs the indexers yet: the server registers the music
	/// indexer at start-up, and whoever runs one passes state().
{
public:
	IndexingService();
	~IndexingService();

	static IndexingService& instance();
		/// Made on first use; throws Poco::NotFoundException after releaseInstance().
	static void releaseInstance();

	void registerIndexer(const Indexer::Ptr& indexer);
		/// Appends the indexer (no duplicate check).

	Vornex::Foundation::List<Indexer::Ptr> indexers() const;
		/// The registered indexers in registration order.

	MutableIndexingState& state();

private:
	IndexingService(const IndexingService&) = delete;
	IndexingService& operator=(const IndexingService&) = delete;

	Vornex::Foundation::List<Indexer::Ptr> _indexers;
	MutableIndexingState _state;
	mutable Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_IndexingService_INCLUDED
