#ifndef Vornex_Tindral_Model_PropertyContainer_INCLUDED
#define Vornex_Tindral_Model_PropertyContainer_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/Value.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class PropertyContainer
	/// An object that carries a name-to-value property map. Names are
	/// case-sensitive and ordered byte-wise. Containers are never destroyed
	/// through this interface.
{
public:
	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Value> PropertyMap;

	virtual const Value& property(const Vornex::Foundation::String& name, const Value& defaultValue = Value::emptyValue()) const = 0;
		/// The stored value, or defaultValue itself when the name is absent.

	virtual void setProperty(const Vornex::Foundation::String& name, const Value& value) = 0;
		/// Inserts the name or replaces its value.

	virtual bool hasProperty(const Vornex::Foundation::String& name) const = 0;

	virtual void removeProperty(const Vornex::Foundation::String& name) = 0;
		/// Removes the name; an absent name is no error.

	virtual Vornex::Foundation::Set<Vornex::Foundation::String> propertyNames() const = 0;

	virtual void setProperties(const PropertyMap& properties);
		/// Merges the map: setProperty once per entry, in ascending name
		/// order; other names keep their values.

	virtual bool hasProperty(const Vornex::Foundation::String& name, Value::Type type) const;
		/// Whether the name is present with a value of that kind.

	virtual const PropertyMap& properties() const = 0;
	virtual PropertyMap& properties() = 0;
		/// The owned map.

protected:
	PropertyContainer();
	~PropertyContainer();
	PropertyContainer(const PropertyContainer&) = default;
	PropertyContainer& operator=(const PropertyContainer&) = default;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_PropertyContainer_INCLUDED
