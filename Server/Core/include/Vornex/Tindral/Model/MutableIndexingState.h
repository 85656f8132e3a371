#ifndef Vornex_Tindral_Model_MutableIndexingState_INCLUDED
#define Vornex_Tindral_Model_MutableIndexingState_INCLUDED

#include "Vornex/Tindral/Model/IndexingState.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class MutableIndexingState: public IndexingState
	/// The indexing state as an indexer writes it.
{
public:
	MutableIndexingState();
	~MutableIndexingState() override;

	void setCurrentPath(const Vornex::Foundation::String& path);
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MutableIndexingState_INCLUDED
