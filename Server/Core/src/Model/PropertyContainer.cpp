#include "Vornex/Tindral/Model/PropertyContainer.h"

namespace Vornex {
namespace Tindral {
namespace Model {

PropertyContainer::PropertyContainer()
{
}

PropertyContainer::~PropertyContainer()
{
}

void PropertyContainer::setProperties(const PropertyMap& properties)
{
	for (PropertyMap::const_iterator it = properties.begin(); it != properties.end(); ++it)
		setProperty(it->first, it->second);
}

bool PropertyContainer::hasProperty(const Vornex::Foundation::String& name, Value::Type type) const
{
	return hasProperty(name) && property(name, Value::emptyValue()).type() == type;
}

} } } // namespace Vornex::Tindral::Model
