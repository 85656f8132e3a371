#ifndef Vornex_Tindral_Model_SimplePropertyContainer_INCLUDED
#define Vornex_Tindral_Model_SimplePropertyContainer_INCLUDED

#include "Vornex/Tindral/Model/PropertyContainer.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class SimplePropertyContainer: public PropertyContainer
	/// The property operations over the map that the concrete class owns
	/// and returns from properties().
{
public:
	using PropertyContainer::hasProperty;

	const Value& property(const Vornex::Foundation::String& name, const Value& defaultValue = Value::emptyValue()) const override;
	void setProperty(const Vornex::Foundation::String& name, const Value& value) override;
	bool hasProperty(const Vornex::Foundation::String& name) const override;
	void removeProperty(const Vornex::Foundation::String& name) override;
	Vornex::Foundation::Set<Vornex::Foundation::String> propertyNames() const override;

protected:
	SimplePropertyContainer();
	~SimplePropertyContainer();
	SimplePropertyContainer(const SimplePropertyContainer&) = default;
	SimplePropertyContainer& operator=(const SimplePropertyContainer&) = default;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SimplePropertyContainer_INCLUDED
