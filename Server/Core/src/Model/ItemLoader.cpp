#include "Vornex/Tindral/Model/ItemLoader.h"

#include "Vornex/Tindral/Model/JsonDeserializer.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/ItemDownloadRequestHandler.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <Poco/Mutex.h>

#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::List;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

const char* const LIST_TOP_LEVEL_ITEMS = "listTopLevelItems";
const char* const LOAD_ITEMS = "loadItems";
const char* const CANCEL_ITEM_LOAD = "cancelItemLoad";

const String ItemLoader::PROP_LOAD_CHILDREN("LoadChildren");
const String ItemLoader::PROP_ITEM_DETAILS_LOAD_POLICY("ItemDetailsLoadPolicy");
const String ItemLoader::PROP_CHILDREN_DETAILS_LOAD_POLICY("ChildrenDetailsLoadPolicy");
const String ItemLoader::PROP_MAX_IMAGE_WIDTH("MaxImageWidth");
const String ItemLoader::PROP_IMAGE_COMPRESSION_QUALITY("ImageCompressionQuality");
const String ItemLoader::PROP_LOAD_RESULT_ERROR_MESSAGE("LoadResultErrorMessage");

namespace {

// Written at start-up and read afterwards; the lock only guards against a
// request that arrives while start-up is still registering.
List<ItemLoader*>& registry()
{
	static List<ItemLoader*> loaders;
	return loaders;
}

Poco::FastMutex& registryMutex()
{
	static Poco::FastMutex mutex;
	return mutex;
}

Json::Value itemForm(const Item::Ptr& item)
{
	Json::Value json;
	JsonSerializer::serializeItem(item, json);
	return json;
}

String lenientText(const Json::Value& json)
{
	// Numbers and booleans read as their text; arrays and objects raise the
	// JSON library's conversion error, which fails the call.
	return json.asString();
}

} // namespace

ItemLoader::LoadSettings::LoadSettings():
	clientVersion(0.0),
	accessGranted(false)
{
}

bool ItemLoader::LoadSettings::hasFlag(const String& key) const
{
	auto it = options->find(key);
	return it != options->end() && it->second.type() == Value::TYPE_BOOLEAN && it->second.boolValue();
}

ItemLoader::LoadResult::LoadResult()
{
}

ItemLoader::ItemLoader()
{
}

ItemLoader::~ItemLoader()
{
}

void ItemLoader::registerLoader(ItemLoader* loader)
{
	Poco::FastMutex::ScopedLock lock(registryMutex());
	registry().push_back(loader);
}

List<ItemLoader*> ItemLoader::loaders()
{
	Poco::FastMutex::ScopedLock lock(registryMutex());
	return registry();
}

ItemLoader* ItemLoader::loaderForId(const ItemId& itemId)
{
	const List<ItemLoader*> all = loaders();
	for (ItemLoader* loader: *all)
	{
		if (loader->canHandle(itemId))
			return loader;
	}
	return nullptr;
}

ItemLoader::ItemList ItemLoader::allTopLevelItems(const LoadSettings& settings)
{
	ItemList items;
	const List<ItemLoader*> all = loaders();
	for (ItemLoader* loader: *all)
	{
		const ItemList own = loader->topLevelItems(settings);
		items->insert(items->end(), own->begin(), own->end());
	}
	return items;
}

String ItemLoader::pathForId(const ItemId& itemId)
{
	ItemLoader* loader = loaderForId(itemId);
	return loader ? loader->getItemPath(itemId) : String();
}

ItemLoader::JsonHandler::JsonHandler()
{
}

ItemLoader::JsonHandler::~JsonHandler()
{
}

void ItemLoader::JsonHandler::registerHandlers(Network::JsonRequestHandlerFactory& factory)
{
	AutoPtr<Network::JsonHandler> handler(new JsonHandler);
	factory.registerHandlerForMethod(LIST_TOP_LEVEL_ITEMS, handler);
	factory.registerHandlerForMethod(LOAD_ITEMS, handler);
	factory.registerHandlerForMethod(CANCEL_ITEM_LOAD, handler);
}

bool ItemLoader::JsonHandler::needsAuthentication()
{
	return false;
}

bool ItemLoader::JsonHandler::localhostOnly()
{
	return false;
}

Json::Value ItemLoader::JsonHandler::handleMethod(const String& method, const Json::Value& params, String& error,
	const RequestContext& context)
{
	if (method == LIST_TOP_LEVEL_ITEMS)
		return listTopLevelItems(context);
	if (method == LOAD_ITEMS)
		return loadItems(params, error, context);
	if (method == CANCEL_ITEM_LOAD)
		return cancelItemLoad(params, context);
	return Json::Value();
}

Json::Value ItemLoader::JsonHandler::listTopLevelItems(const RequestContext& context)
{
	if (!context.authenticated)
		throw Network::AuthenticationException(0);

	LoadSettings settings;
	settings.userId = context.userId;
	settings.clientVersion = context.clientVersion;

	Json::Value result;
	const ItemList items = allTopLevelItems(settings);
	for (const Item::Ptr& item: *items)
	{
		Json::Value form = itemForm(item);
		if (!form.isNull())
			result.append(form);
	}
	return result;
}

Json::Value ItemLoader::JsonHandler::loadItems(const Json::Value& params, String& error, const RequestContext& context)
{
	if (!params.isArray())
	{
		error = "Expected array in request";
		return Json::Value();
	}

	struct Element
	{
		String itemIdText;
		LoadSettings settings;
	};
	std::vector<Element> elements;
	for (Json::ArrayIndex i = 0; i < params.size(); ++i)
	{
		const Json::Value& json = params[i];
		Element element;
		element.itemIdText = lenientText(json["itemId"]);
		JsonDeserializer::deserializeValueMap(json["properties"]).apply(element.settings.options);
		element.settings.userId = context.userId;
		element.settings.clientVersion = context.clientVersion;
		elements.push_back(element);
	}

	Json::Value result;
	for (Element& element: elements)
	{
		const List<ItemLoader*> all = loaders();
		for (ItemLoader* loader: *all)
		{
			const ItemId itemId = ItemId::deserialize(element.itemIdText);
			if (!loader->canHandle(itemId))
				continue;

			// Credentials are always required, and so is the user's access
			// to the item: a granted download only spares the loader its
			// own check, after the same check has passed here.
			if (!context.authenticated)
				throw Network::AuthenticationException(0);
			if (elements.size() == 1
				&& Network::ItemDownloadRequestHandler::itemHasBeenDownloaded(context.userId, context.clientId, itemId))
				element.settings.accessGranted = loader->checkAccess(itemId, context.userId);

			const LoadResult loaded = loader->load(itemId, element.settings);
			auto failure = loaded.properties->find(PROP_LOAD_RESULT_ERROR_MESSAGE);
			if (failure != loaded.properties->end())
			{
				error = failure->second.stringValue();
				return Json::Value();
			}

			Json::Value entry(Json::objectValue);
			entry["item"] = itemForm(loaded.item);
			if (!loaded.children->empty())
			{
				Json::Value children(Json::arrayValue);
				for (const Item::Ptr& child: *loaded.children)
					children.append(itemForm(child));
				entry["children"] = children;
			}
			Json::Value properties;
			if (!loaded.properties->empty())
				JsonSerializer::serializeValueMap(loaded.properties, properties);
			entry["properties"] = properties;
			result.append(entry);
		}
	}
	return result;
}

Json::Value ItemLoader::JsonHandler::cancelItemLoad(const Json::Value& params, const RequestContext& context)
{
	if (!context.authenticated)
		throw Network::AuthenticationException(0);

	const ItemId itemId = ItemId::deserialize(lenientText(params["itemId"]));
	ItemLoader* loader = loaderForId(itemId);
	// Only a user who may see the item may withdraw interest in its analysis.
	if (loader && loader->checkAccess(itemId, context.userId))
		loader->cancelLoad(itemId);
	return Json::Value();
}

} } } // namespace Vornex::Tindral::Model
