#include "Vornex/Tindral/Model/IndexingState.h"

namespace Vornex {
namespace Tindral {
namespace Model {

IndexingState::IndexingState()
{
}


IndexingState::~IndexingState()
{
}


Vornex::Foundation::String IndexingState::currentPath() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _currentPath;
}

} } } // namespace Vornex::Tindral::Model
