#include "Vornex/Tindral/Logging/Category.h"

#include "Vornex/Tindral/Logging/CategoryManager.h"

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Logging {

Category::Category(const String& name, const String& lowerCaseName, const Category* parent, CategoryManager& manager):
	_name(name),
	_lowerCaseName(lowerCaseName),
	_parent(parent),
	_manager(manager)
{
}

Category::~Category()
{
}

void Category::log(const Message& message) const
{
	_manager.log(*this, message);
}

bool Category::wants(int priority) const
{
	return _manager.wants(*this, priority);
}

} } } // namespace Vornex::Tindral::Logging
