#include "Vornex/Tindral/Model/SimplePropertyContainer.h"

using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

SimplePropertyContainer::SimplePropertyContainer()
{
}

SimplePropertyContainer::~SimplePropertyContainer()
{
}

const Value& SimplePropertyContainer::property(const String& name, const Value& defaultValue) const
{
	const PropertyMap& map = properties();
	PropertyMap::const_iterator it = map->find(name);
	return it == map.end() ? defaultValue : it->second;
}

void SimplePropertyContainer::setProperty(const String& name, const Value& value)
{
	properties()[name] = value;
}

bool SimplePropertyContainer::hasProperty(const String& name) const
{
	return properties().contains(name);
}

void SimplePropertyContainer::removeProperty(const String& name)
{
	properties()->erase(name);
}

Set<String> SimplePropertyContainer::propertyNames() const
{
	Set<String> names;
	const PropertyMap& map = properties();
	for (PropertyMap::const_iterator it = map.begin(); it != map.end(); ++it)
		names->insert(it->first);
	return names;
}

} } } // namespace Vornex::Tindral::Model
