#ifndef Vornex_Tindral_Model_Indexer_INCLUDED
#define Vornex_Tindral_Model_Indexer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/MutableIndexingState.h"
#include "Vornex/Tindral/Model/Share.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class Indexer: public Vornex::Foundation::RefCountedObject
	/// One kind of indexing of the shared folders into the metadata store.
	/// Shares name the indexers that apply to them by indexerId().
{
public:
	typedef Vornex::Foundation::AutoPtr<Indexer> Ptr;

	virtual Vornex::Foundation::String indexerId() const = 0;
	virtual Vornex::Foundation::String displayName() const = 0;

	virtual void index(MutableIndexingState& state, const Share::List& shares) = 0;
		/// Brings the store in step with the shares, on the calling thread.

protected:
	Indexer();
	~Indexer() override;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_Indexer_INCLUDED
