/*
 * Gives the process one conversion service and forwards its queue calls to a Queue object that the
 * service owns. createInstance() parks the queue in an atomic pointer, and the service's
 * constructor collects it from there. A service passed to setInstance() takes precedence over the
 * one in the holder. Once shutDown() has dropped the queue, calls give neutral answers instead of
 * failing, while lookups of original items go to the conversion history and need no queue.
 */
#include "Vornex/Tindral/Model/ConversionService.h"

#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/PlaybackAdjustments.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"

#include "Vornex/Foundation/SingletonHolder.h"

#include <json/value.h>

#include <atomic>

using Vornex::Foundation::List;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

std::atomic<ConversionService::Queue*> processQueue(nullptr);
	/// The queue createInstance() hands to the process's own service.

class ProcessConversionService: public ConversionService
	/// The process's own service, over the queue the composition root made.
{
public:
	// The exchange empties the slot while reading it, so the queue has one owner. If nothing was
	// parked, the service starts with a null queue and behaves as if shut down.
	ProcessConversionService(): ConversionService(processQueue.exchange(nullptr))
	{
	}
};

// Not owned: nothing here deletes the registered service, so whoever registers it must keep it
// alive until it is replaced.
std::atomic<ConversionService*> registeredService(nullptr);
Vornex::Foundation::SingletonHolder<ProcessConversionService> holder;

} // namespace

// Takes ownership of the queue in every case, so the caller must not use or delete it afterwards.
void ConversionService::createInstance(Queue* queue)
{
	Queue* unused = processQueue.exchange(queue);
	delete unused;
	try
	{
		holder.get();
	}
	catch (Poco::NotFoundException&)
	{
	}
	// The slot is still filled here if the holder made no new service, for example because one
	// already existed. The queue that nobody collected is then deleted; otherwise this deletes
	// null, which does nothing.
	delete processQueue.exchange(nullptr);
}

ConversionService& ConversionService::instance()
{
	ConversionService* registered = registeredService.load();
	return registered ? *registered : *holder.get();
}

// Unlike instance(), this passes on whatever the holder's peek() gives, so callers test the result
// for null.
ConversionService* ConversionService::current()
{
	ConversionService* registered = registeredService.load();
	return registered ? registered : holder.peek();
}

void ConversionService::releaseInstance()
{
	holder.freeInstance();
}

// Passing null makes instance() and current() fall back to the holder again.
void ConversionService::setInstance(ConversionService* service)
{
	registeredService.store(service);
}

String ConversionService::conversionFolderShareId()
{
	return SharingConfiguration::CONVERSION_FOLDER_SHARE_ID;
}

// Leaves out clientId, userId, deviceName and clientAddress, so the same item requested with the
// same settings from two devices compares equal. A new field that changes the converted output has
// to be added here, or differing requests would count as the same.
bool ConversionService::InitRequest::operator==(const InitRequest& other) const
{
	return itemId == other.itemId
		&& resourceHash == other.resourceHash
		&& keepAudio == other.keepAudio
		&& keepVideo == other.keepVideo
		&& videoStreamName == other.videoStreamName
		&& audioStreamName == other.audioStreamName
		&& subtitleReference == other.subtitleReference
		&& audioGain == other.audioGain
		&& audioOffset == other.audioOffset
		&& subtitleOffset == other.subtitleOffset
		&& subtitleScaleAdjustment == other.subtitleScaleAdjustment
		&& subtitleColor == other.subtitleColor
		&& pixelAspectRatioOverrideNumerator == other.pixelAspectRatioOverrideNumerator
		&& pixelAspectRatioOverrideDenominator == other.pixelAspectRatioOverrideDenominator
		&& videoProfile == other.videoProfile
		&& audioProfile == other.audioProfile
		&& externalSubtitlesEncoding == other.externalSubtitlesEncoding
		&& forceDeinterlacing == other.forceDeinterlacing
		&& allowSoftSubtitles == other.allowSoftSubtitles;
}


// Identity comes from the arguments and not from the JSON, so a request body cannot name another
// user. Missing members read as false or an empty string. resourceHash is not read from the JSON;
// the JSON handler fills it in afterwards.
ConversionService::InitRequest ConversionService::initRequestFromJson(const Json::Value& params,
	const String& clientId, const String& userId, const String& deviceName, const String& clientAddress)
{
	InitRequest request;
	request.itemId = ItemId::deserialize(params["itemId"].asString());
	request.clientId = clientId;
	request.userId = userId;
	request.deviceName = deviceName;
	request.clientAddress = clientAddress;
	request.keepVideo = params["keepVideo"].asBool();
	request.keepAudio = params["keepAudio"].asBool();
	request.videoStreamName = params["videoStreamName"].asString();
	request.audioStreamName = params["audioStreamName"].asString();
	const String subtitleText = params["subtitleReference"].asString();
	if (!subtitleText.empty())
	{
		// A text read only in part (a member of the wrong kind) must not
		// leave a half-filled reference behind.
		Vornex::Tindral::Subtitles::SubtitleReference reference;
		if (reference.deserialize(subtitleText))
			request.subtitleReference = reference;
	}
	readPlaybackAdjustments(params, request);
	request.videoProfile = params["videoProfile"].asString();
	request.audioProfile = params["audioProfile"].asString();
	request.externalSubtitlesEncoding = params["externalSubtitlesEncoding"].asString();
	request.forceDeinterlacing = params["forceDeinterlacing"].asBool();
	request.allowSoftSubtitles = params["allowSoftSubtitles"].asBool();
	return request;
}


ConversionService::Caller ConversionService::Caller::anyone()
{
	return Caller();
}

ConversionService::Caller ConversionService::Caller::account(const String& userId)
{
	Caller caller;
	caller.userId = userId;
	// mayActOn() looks at this flag first, so userId would have no effect if it stayed set.
	caller.everyEntry = false;
	return caller;
}

// A caller made with account("u1") may act on entries requested by "u1" but not on those of "u2".
bool ConversionService::Caller::mayActOn(const ConversionItem& item) const
{
	return everyEntry || item.initRequest.userId == userId;
}


ConversionService::ConversionService(): _impl(nullptr)
{
}

// Takes ownership of the queue, which the destructor or shutDown() deletes.
ConversionService::ConversionService(Queue* impl): _impl(impl)
{
}

ConversionService::~ConversionService()
{
	delete _impl;
}

// The member is cleared before the delete, so a call that comes back into this service from the
// queue's destructor finds null. A second shutDown() deletes null and changes nothing.
void ConversionService::shutDown()
{
	Queue* impl = _impl;
	_impl = nullptr;
	delete impl;
}

ConversionService::Queue::~Queue()
{
}

ConversionService::InitResponse ConversionService::initConversion(const InitRequest& request)
{
	if (!_impl)
	{
		InitResponse response;
		response.errorMessage = "Conversion service is shut down.";
		return response;
	}
	return _impl->initConversion(request);
}

// False means that the caller was refused, which the JSON handler turns into an authentication
// error. Without a queue there is nothing to refuse, so the answer is true; pause(), resume() and
// reorder() follow the same rule.
bool ConversionService::stopConversion(const ItemId& targetItemId, bool keep, const Caller& caller)
{
	return !_impl || _impl->stopConversion(targetItemId, keep, caller);
}

bool ConversionService::pause(const Caller& caller)
{
	return !_impl || _impl->pause(caller);
}

bool ConversionService::resume(const Caller& caller)
{
	return !_impl || _impl->resume(caller);
}

bool ConversionService::reorder(const List<ItemId>& targetItemIds, const Caller& caller)
{
	return !_impl || _impl->reorder(targetItemIds, caller);
}

bool ConversionService::isBeingConverted(const ItemId& itemId)
{
	return _impl && _impl->isBeingConverted(itemId);
}

bool ConversionService::isInConversionQueue(const ItemId& itemId)
{
	return _impl && _impl->isInConversionQueue(itemId);
}

ConversionService::ConversionState ConversionService::conversionState()
{
	return _impl ? _impl->conversionState() : ConversionState();
}

String ConversionService::pathBeingWritten(const ItemId& itemId)
{
	return _impl ? _impl->pathBeingWritten(itemId) : String();
}

// An item unknown to the history gives a default-constructed info, so callers get no separate sign
// of a miss.
ConversionService::OriginalItemInfo ConversionService::getOriginalItemInfo(const ItemId& itemId)
{
	OriginalItemInfo info;
	bool found = false;
	const ConversionHistory::Item item = ConversionHistory::instance().loadItem(itemId, &found);
	if (found)
	{
		info.itemId = item.request.itemId;
		info.resourceHash = item.request.resourceHash;
	}
	return info;
}

// Looks up a whole set at once, which spares a folder listing one history query per child.
ConversionService::OriginalItemInfoMap ConversionService::getOriginalItemInfo(const Set<ItemId>& itemIds)
{
	return ConversionHistory::instance().loadOriginalItemInfo(itemIds);
}

} } } // namespace Vornex::Tindral::Model
