#ifndef Vornex_Tindral_Model_ManagerStateItem_INCLUDED
#define Vornex_Tindral_Model_ManagerStateItem_INCLUDED

#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/DynamicFactory.h>

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class ManagerStateItem: public Vornex::Foundation::RefCountedObject
	/// A structured value of the shared-state store (ManagerState). An item
	/// writes itself as a JSON object whose member "class" holds its raw
	/// class name (no namespace) and is published in the store under that
	/// same name. Clients rebuild items from the received state through the
	/// class factory (fromJson), which ManagerStateClassRegistration fills.
{
	VXF_LOGGING_CATEGORY("core.managerStateItem")

public:
	typedef Poco::DynamicFactory<ManagerStateItem> ClassFactory;

	virtual ~ManagerStateItem();

	virtual Vornex::Foundation::String getClassName() const;
		/// The raw class name; every item class returns its own.

	virtual void serialize(Json::Value& target) const = 0;
		/// Writes the item's members into target.

	virtual void deserialize(const Json::Value& source) = 0;
		/// Replaces the item's content with the members of source.

	Json::Value toJson() const;
		/// A new object with "class" set to getClassName(), then serialize().

	static ManagerStateItem* fromJson(const Json::Value& state, const Vornex::Foundation::String& className);
		/// Client side: the item of the given raw class name built from the
		/// member of that name of a state object (for an array, its last
		/// element), or null when the member is absent or null, carries no or
		/// another "class", or no class is registered under the name. The
		/// caller owns the result. Exceptions of deserialize() pass.

	static ManagerStateItem* fromJson(const Json::Value& item);
		/// Builds an item from an object that carries its own "class"; null
		/// when it cannot (wrong JSON types are logged, never thrown).

	static void classRegistrationFailed(const Vornex::Foundation::String& name);
		/// Logs that a class was registered under a name with a namespace.

	static const Vornex::Foundation::String& getClassNameStatic();
		/// "ManagerStateItem".

	static ClassFactory& classFactory();
		/// The process's one factory of item classes, keyed by raw class name.

protected:
	ManagerStateItem();

private:
	static const Vornex::Foundation::String _className;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ManagerStateItem_INCLUDED
