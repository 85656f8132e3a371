/*
 * Supplies the "mappings" activity item, identified by "mappingId", with its constructor and its
 * class name, which the static and the per-object getter read from one constant.
 */
#include "Vornex/Tindral/Network/ItemMappings.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

const String ItemMappings::_className("ItemMappings");

ItemMappings::ItemMappings(): ClientActivityStateItem("mappings", "mappingId", true)
{
}

ItemMappings::~ItemMappings()
{
}

const String& ItemMappings::getClassNameStatic()
{
	return _className;
}

String ItemMappings::getClassName() const
{
	return _className;
}

} } } // namespace Vornex::Tindral::Network
