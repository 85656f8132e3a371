#include "Vornex/Tindral/Model/PlaybackService.h"

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"

#include "Vornex/Tindral/Model/PlaybackAdjustments.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>

#include <climits>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::SubtitleReference;
using Vornex::Tindral::Transcoding::TranscodingService;

namespace Vornex {
namespace Tindral {
namespace Model {

const char* const INIT_PLAYBACK = "initPlayback";
const char* const CLOSE_PLAYBACK = "closePlayback";
const char* const PREPARE_SEGMENT = "prepareSegment";

namespace {

TranscodingService::InitRequest::StringList stringList(const Json::Value& params, const char* name)
{
	TranscodingService::InitRequest::StringList list;
	const Json::Value& value = params[name];
	if (value.isNull())
		return list;
	if (!value.isArray())
		throw Poco::InvalidArgumentException(String("\"") + name + "\" is not a list");
	for (const Json::Value& entry: value)
		list.push_back(entry.asString());
	return list;
}

} // namespace

PlaybackService::JsonHandler::JsonHandler(TranscodingService& service): _service(service)
{
}

void PlaybackService::JsonHandler::registerHandlers(Network::JsonRequestHandlerFactory& factory, TranscodingService& service)
{
	AutoPtr<Network::JsonHandler> handler(new JsonHandler(service));
	factory.registerHandlerForMethod(INIT_PLAYBACK, handler);
	factory.registerHandlerForMethod(CLOSE_PLAYBACK, handler);
	factory.registerHandlerForMethod(PREPARE_SEGMENT, handler);
}

Json::Value PlaybackService::JsonHandler::handleMethod(const String& method, const Json::Value& params, String& error,
	const RequestContext& context)
{
	if (method != INIT_PLAYBACK && method != CLOSE_PLAYBACK && method != PREPARE_SEGMENT)
		return Json::Value();
	if (!params.isObject())
		throw Poco::InvalidArgumentException("\"params\" is not an object");

	if (method == INIT_PLAYBACK)
		return initPlayback(params, error, context);
	if (method == CLOSE_PLAYBACK)
		return Json::Value(_service.closeLiveTranscoding(params["playbackId"].asString(), context.userId));
	const String playbackId = params["playbackId"].asString();
	const double time = params["time"].asDouble();
	_service.prepareSegment(playbackId, time, context.userId);
	return Json::Value();
}

Json::Value PlaybackService::JsonHandler::initPlayback(const Json::Value& params, String& error, const RequestContext& context)
{
	// Every parameter is read before the item is looked at, so a member of
	// the wrong kind fails the call whatever the item.
	TranscodingService::InitRequest request = initRequestFromParams(params, context);

	const ItemId itemId = ItemId::deserialize(params["itemId"].asString());
	ItemLoader* loader = ItemLoader::loaderForId(itemId);
	if (loader && !loader->checkAccess(itemId, context.userId))
		throw Network::AuthenticationException(0);
	request.path = ItemLoader::pathForId(itemId);
	if (request.path.empty())
	{
		error = "Invalid file.";
		return Json::Value();
	}

	const TranscodingService::Response response = _service.initLiveTranscoding(request, MediaInfo::Ptr());
	if (!response.error.empty())
	{
		error = response.error;
		return Json::Value();
	}
	Json::Value result(Json::objectValue);
	result["playbackId"] = response.playbackId;
	result["playbackURL"] = response.playbackURL;
	result["encryptionKeyPath"] = response.encryptionKeyPath;
	result["encryptionKey"] = response.encryptionKey;
	result["segmentLength"] = response.segmentLength;
	return result;
}

TranscodingService::InitRequest PlaybackService::JsonHandler::initRequestFromParams(const Json::Value& params,
	const RequestContext& context)
{
	if (!params.isObject())
		throw Poco::InvalidArgumentException("\"params\" is not an object");

	TranscodingService::InitRequest request;
	request.clientId = context.clientId;
	request.videoStreamName = params["videoStreamName"].asString();
	request.audioStreamName = params["audioStreamName"].asString();
	const String subtitleText = params["subtitleReference"].asString();
	if (!subtitleText.empty())
	{
		// A text read only in part must not leave a half-filled reference.
		SubtitleReference reference;
		if (reference.deserialize(subtitleText)
			&& (reference.type != SubtitleReference::TYPE_FILE || Subtitles::SubtitleFileAccess::isReadableBy(reference.path, context.userId)))
			request.subtitleReference = reference;
	}
	readPlaybackAdjustments(params, request);
	request.allowSoftSubtitles = params["allowSoftSubtitles"].asBool();
	request.externalSubtitlesEncoding = params["externalSubtitlesEncoding"].asString();
	request.deinterlacing = params["forceDeinterlacing"].asBool() ? 2 : 1;
	request.encrypted = params["encrypted"].asBool();
	request.videoProfiles = stringList(params, "videoProfiles");
	request.alternativeAudioProfiles = stringList(params, "alternativeAudioProfiles");
	request.mainAudioProfiles = stringList(params, "mainAudioProfiles");
	request.keepPlaybackIds = stringList(params, "keepPlaybackIds");
	request.surroundAudioMode = request.videoProfiles.size() <= 1 && request.mainAudioProfiles.size() <= 1 ? 2 : 0;
	request.userName = context.userName;
	request.deviceName = context.deviceName;
	request.clientAddress = context.request.clientAddress().host().toString();
	request.clientVersion = context.clientVersion;
	request.userId = context.userId;
	return request;
}

bool PlaybackService::JsonHandler::needsAuthentication()
{
	return true;
}

bool PlaybackService::JsonHandler::localhostOnly()
{
	return false;
}

} } } // namespace Vornex::Tindral::Model
