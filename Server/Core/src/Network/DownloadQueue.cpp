/*
 * Keeps, for each pair of user and client, the list of items the client wants to download, and
 * answers the JSON methods around such downloads. updateDownloadQueue replaces a client's whole
 * list, and nextAvailableQueuedItemForClient() later takes single items out of it, guided by the
 * state of the conversion service. getFileSizes and finishDownload work on item ids alone and do
 * not touch the lists. The lists are shared by all requests through the singleton and guarded by
 * its mutex.
 */
#include "Vornex/Tindral/Network/DownloadQueue.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Model/ItemCleanupManager.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/ItemRequestCommon.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <Poco/File.h>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ItemCleanupManager;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ItemLoader;

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

Vornex::Foundation::SingletonHolder<DownloadQueue> holder;

String textOf(const Json::Value& value)
{
	// A null or missing value becomes an empty text. Numbers and booleans are turned into text,
	// while asString() throws for arrays and objects.
	return value.isNull() ? String() : String(value.asString());
}

} // namespace

DownloadQueue& DownloadQueue::instance()
{
	return *holder.get();
}

DownloadQueue::DownloadQueue()
{
}

DownloadQueue::~DownloadQueue()
{
}

void DownloadQueue::updateQueuedItemsForClient(const String& userId, const String& clientId, const Vector<String>& itemIds)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	(*_queues)[Key(userId, clientId)] = itemIds;
}

// Takes the first item that can be downloaded out of the client's list, or returns an empty id.
// queueEmpty tells the two empty results apart: true means that nothing is listed, false that
// every listed item still waits for conversion.
ItemId DownloadQueue::nextAvailableQueuedItemForClient(const String& userId, const String& clientId, bool& queueEmpty)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	queueEmpty = true;
	auto found = _queues->find(Key(userId, clientId));
	if (found == _queues->end())
		return ItemId();
	Vector<String>& list = found->second;
	// The first pass prefers items that are not being converted; the second settles for one whose
	// conversion is running. With A waiting, B converting and C neither, the calls return C, then
	// B, then an empty id with queueEmpty false, as long as those states last.
	for (int pass = 0; pass < 2; ++pass)
	{
		for (const String& text: *list)
		{
			queueEmpty = false;
			const ItemId itemId = ItemId::deserialize(text);
			if (ItemRequestCommon::isInConversionQueue(itemId))
				continue;
			if (pass == 0 && ItemRequestCommon::isBeingConverted(itemId))
				continue;
			// Only this one copy goes: a text listed twice is handed out twice.
			for (auto it = list->begin(); it != list->end(); ++it)
			{
				if (*it == text)
				{
					list->erase(it);
					break;
				}
			}
			// itemId is a copy. The loop's text refers into the list and must not be used after
			// the erase, so the function returns at once.
			return itemId;
		}
	}
	return ItemId();
}

DownloadQueueRequestHandler::DownloadQueueRequestHandler()
{
}

DownloadQueueRequestHandler::~DownloadQueueRequestHandler()
{
}

void DownloadQueueRequestHandler::registerHandlers(JsonRequestHandlerFactory& factory)
{
	// One handler object serves all three methods; handleMethod() tells them apart by name.
	Vornex::Foundation::AutoPtr<JsonHandler> handler(new DownloadQueueRequestHandler);
	factory.registerHandlerForMethod("updateDownloadQueue", handler);
	factory.registerHandlerForMethod("getFileSizes", handler);
	factory.registerHandlerForMethod("finishDownload", handler);
}

bool DownloadQueueRequestHandler::needsAuthentication()
{
	return true;
}

bool DownloadQueueRequestHandler::localhostOnly()
{
	return false;
}

Json::Value DownloadQueueRequestHandler::handleMethod(const String& method, const Json::Value& params, String&,
	const RequestContext& context)
{
	if (method == "updateDownloadQueue")
		return updateDownloadQueue(params, context);
	if (method == "getFileSizes")
		return getFileSizes(params, context);
	if (method == "finishDownload")
		return finishDownload(params, context);
	return Json::Value();
}

Json::Value DownloadQueueRequestHandler::updateDownloadQueue(const Json::Value& params, const RequestContext& context)
{
	Vector<String> itemIds;
	// Indexing a value that is not an object by name is an error in JsonCpp, hence the order of
	// the tests. Parameters without the array leave the list empty, which clears the client's
	// queue.
	if (params.isObject() && params["queuedItemIds"].isArray())
	{
		for (const Json::Value& element: params["queuedItemIds"])
			itemIds->push_back(textOf(element));
	}
	DownloadQueue::instance().updateQueuedItemsForClient(context.userId, context.clientId, itemIds);
	return Json::Value();
}

// Maps each item id, as the caller wrote it, to an object with one member: fileSizeActual for a
// file on disk, fileSizeEstimated for a conversion running or waiting. Items without a known size
// are left out, so the result stays null when there are none.
Json::Value DownloadQueueRequestHandler::getFileSizes(const Json::Value& params, const RequestContext& context)
{
	Json::Value result;
	if (!params.isObject() || !params["itemIds"].isArray())
		return result;
	for (const Json::Value& element: params["itemIds"])
	{
		const String text = textOf(element);
		const ItemId itemId = ItemId::deserialize(text);
		if (itemId.isEmpty())
			continue;
		// Sizes are told only about items the caller may read.
		ItemLoader* owner = ItemLoader::loaderForId(itemId);
		if (owner && !owner->checkAccess(itemId, context.userId))
			continue;
		// -1 stands for an unknown size and keeps the item out of the result.
		Poco::Int64 size = -1;
		const char* kind = "fileSizeEstimated";
		if (ItemRequestCommon::isBeingConverted(itemId))
		{
			const ConversionService::ConversionState state = ItemRequestCommon::conversionState();
			// The state is fetched after the test above, so the service may have moved on to
			// another item; comparing the id keeps that item's numbers out. Very small progress
			// would make the quotient wild and zero would divide by zero. At progress 0.25 with 30
			// MB written, the estimate is 120 MB.
			if (state.progress > 0.05f && state.currentItem.targetItemId == itemId)
				size = static_cast<Poco::Int64>(static_cast<double>(state.bytesWritten) / static_cast<double>(state.progress));
		}
		else if (ItemRequestCommon::isInConversionQueue(itemId))
		{
			const ConversionService::ConversionState state = ItemRequestCommon::conversionState();
			for (const ConversionService::ConversionItem& waiting: *state.queue)
				if (waiting.targetItemId == itemId)
					size = waiting.estimatedTargetFileSize;
		}
		else
		{
			// Without a loader there is nobody to ask for a path.
			if (!ItemLoader::loaderForId(itemId))
				continue;
			const String path = ItemLoader::pathForId(itemId);
			if (!path.empty())
			{
				Poco::File file(path);
				if (file.exists())
				{
					size = static_cast<Poco::Int64>(file.getSize());
					kind = "fileSizeActual";
				}
			}
		}
		if (size == -1)
			continue;
		Json::Value member(Json::objectValue);
		member[kind] = Json::Int64(size);
		result[text] = member;
	}
	return result;
}

Json::Value DownloadQueueRequestHandler::finishDownload(const Json::Value& params, const RequestContext& context)
{
	const ItemId itemId = ItemId::deserialize(params.isObject() ? textOf(params["itemId"]) : String());
	// Only conversion results are reported to the clean-up; for other items the call does nothing
	// and still succeeds.
	if (!ItemRequestCommon::isConversionResult(itemId))
		return Json::Value();
	// A finished download may delete the file: only a user who may read it
	// can report one.
	ItemLoader* owner = ItemLoader::loaderForId(itemId);
	if (owner && !owner->checkAccess(itemId, context.userId))
		throw AuthenticationException(0);
	// A missing or null flag counts as not cancelled. The convertibility test keeps asBool() from
	// throwing on a text or an array.
	const bool cancelled = params.isObject() && params["cancelled"].isConvertibleTo(Json::booleanValue)
		&& params["cancelled"].asBool();
	ItemCleanupManager::instance()->clientDoneWithItem(context.clientId, itemId,
		cancelled ? ItemCleanupManager::eDoneCancelled : ItemCleanupManager::eDoneFinished);
	return Json::Value();
}

} } } // namespace Vornex::Tindral::Network
