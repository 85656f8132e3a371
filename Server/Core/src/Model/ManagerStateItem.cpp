/*
 * Converts state items to JSON objects and back, using a "class" member as the tag that selects
 * the concrete type. toJson writes the tag and lets serialize add the rest; the two fromJson
 * overloads read the tag, get an object from the shared class factory and pass it the JSON through
 * deserialize. One overload finds the item by class name inside a larger state, the other is given
 * the item's own object. Both return an object the caller owns, or null.
 */
#include "Vornex/Tindral/Model/ManagerStateItem.h"

#include "Vornex/Foundation/AutoPtr.h"

#include <Poco/Exception.h>

#include <exception>

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

const String ManagerStateItem::_className("ManagerStateItem");

namespace {

const char CLASS_MEMBER[] = "class";

ManagerStateItem* instantiate(const std::string& className)
	/// A new object of the registered class, or null (logged) when none is
	/// registered under the name.
{
	try
	{
		return ManagerStateItem::classFactory().createInstance(className);
	}
	catch (Poco::NotFoundException&)
	{
		return nullptr;
	}
}

} // namespace

ManagerStateItem::ManagerStateItem()
{
}

ManagerStateItem::~ManagerStateItem()
{
}

String ManagerStateItem::getClassName() const
{
	return _className;
}

const String& ManagerStateItem::getClassNameStatic()
{
	return _className;
}

ManagerStateItem::ClassFactory& ManagerStateItem::classFactory()
{
	// Built on first call, so a registration that runs during static initialisation of another
	// unit still finds a constructed factory.
	static ClassFactory factory;
	return factory;
}

Json::Value ManagerStateItem::toJson() const
{
	Json::Value json(Json::objectValue);
	json[CLASS_MEMBER] = getClassName();
	serialize(json);
	return json;
}

ManagerStateItem* ManagerStateItem::fromJson(const Json::Value& state, const String& className)
{
	// A state that is not an object (nothing received yet) holds no items.
	if (!state.isObject())
		return nullptr;
	const Json::Value& member = state[className];
	if (member.isNull())
		return nullptr;

	const Json::Value* chosen = &member;
	if (member.isArray())
	{
		if (member.empty())
			return nullptr;
		// The last element of an array wins: of three entries, index 2 is used.
		chosen = &member[member.size() - 1];
	}
	if (!chosen->isObject())
		return nullptr;

	const Json::Value& itemClass = (*chosen)[CLASS_MEMBER];
	if (itemClass.isNull() || !itemClass.isString())
		return nullptr;
	if (itemClass.asString() != className)
		return nullptr;

	// The AutoPtr releases the object if deserialize throws; detach then hands the reference to
	// the caller.
	AutoPtr<ManagerStateItem> item(instantiate(className));
	if (!item)
	{
		VXF_LOG_ERROR_STATIC("Can't instantiate object of class %s", className.c_str());
		return nullptr;
	}
	item->deserialize(*chosen);
	return item.detach();
}

ManagerStateItem* ManagerStateItem::fromJson(const Json::Value& json)
{
	// Conversion errors, such as asString on an object, become null here, whereas the other
	// overload lets exceptions from deserialize reach its caller.
	try
	{
		if (json.isNull())
			return nullptr;
		const Json::Value& itemClass = json[CLASS_MEMBER];
		if (itemClass.isNull())
			return nullptr;
		std::string className = itemClass.asString();
		AutoPtr<ManagerStateItem> item(instantiate(className));
		if (!item)
		{
			VXF_LOG_ERROR_STATIC("Can't instantiate object of class %s", className.c_str());
			return nullptr;
		}
		item->deserialize(json);
		return item.detach();
	}
	catch (std::exception& e)
	{
		VXF_LOG_WARN_STATIC("Error while parsing ManagerStateItem: %s", e.what());
		return nullptr;
	}
}

void ManagerStateItem::classRegistrationFailed(const String& name)
{
	VXF_LOG_ERROR_STATIC("The name of registered class (%s) is incorrect, use raw class names without namespaces!!!",
		name.c_str());
}

} } } // namespace Vornex::Tindral::Model
