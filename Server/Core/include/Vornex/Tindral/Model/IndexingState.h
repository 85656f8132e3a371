#ifndef Vornex_Tindral_Model_IndexingState_INCLUDED
#define Vornex_Tindral_Model_IndexingState_INCLUDED

#include "Vornex/Foundation/String.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class IndexingState
	/// The progress of indexing: the file being analysed, "" between files.
{
public:
	IndexingState();
	virtual ~IndexingState();

	Vornex::Foundation::String currentPath() const;

protected:
	Vornex::Foundation::String _currentPath;
	mutable Poco::Mutex _mutex;

private:
	IndexingState(const IndexingState&) = delete;
	IndexingState& operator=(const IndexingState&) = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_IndexingState_INCLUDED
