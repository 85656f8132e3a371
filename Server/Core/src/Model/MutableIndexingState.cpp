#include "Vornex/Tindral/Model/MutableIndexingState.h"

namespace Vornex {
namespace Tindral {
namespace Model {

MutableIndexingState::MutableIndexingState()
{
}


MutableIndexingState::~MutableIndexingState()
{
}


void MutableIndexingState::setCurrentPath(const Vornex::Foundation::String& path)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_currentPath = path;
}

} } } // namespace Vornex::Tindral::Model
