/*
 * Translates conversion requests between JSON and InitRequest, and builds the success and error
 * forms of InitResponse. The two directions are not mirror images: writing includes the caller's
 * identity and the resource hash, while reading takes the identity from arguments and leaves the
 * hash to the caller. A response counts as an error when its errorMessage is not empty.
 */
#include "Vornex/Tindral/Model/ConversionServiceImpl.h"

#include "Vornex/Tindral/Model/ItemLoader.h"

#include <Poco/Path.h>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {


// Members missing from the JSON read as null, which the library converts to false, 0 or an empty
// string, so a sparse request is accepted. A member that cannot be converted raises the library's
// exception, and no request is returned.
ConversionService::InitRequest ConversionServiceImpl::initRequestFromJson(const Json::Value& params,
	const String& clientId, const String& userId, const String& deviceName, const String& clientAddress)
{
	ConversionService::InitRequest request;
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
	request.audioGain = params["audioGain"].asDouble();
	request.audioOffset = params["audioOffset"].asDouble();
	request.subtitleOffset = params["subtitleOffset"].asDouble();
	request.subtitleScaleAdjustment = params["subtitleScaleAdjustment"].asFloat();
	request.subtitleColor = params["subtitleColor"].asString();
	request.pixelAspectRatioOverrideNumerator = params["pixelAspectRatioOverrideNumerator"].asInt();
	request.pixelAspectRatioOverrideDenominator = params["pixelAspectRatioOverrideDenominator"].asInt();
	request.videoProfile = params["videoProfile"].asString();
	request.audioProfile = params["audioProfile"].asString();
	request.externalSubtitlesEncoding = params["externalSubtitlesEncoding"].asString();
	request.forceDeinterlacing = params["forceDeinterlacing"].asBool();
	request.allowSoftSubtitles = params["allowSoftSubtitles"].asBool();
	return request;
}


// Keys match the names read by initRequestFromJson(), so a rename has to be made in both places.
Json::Value ConversionServiceImpl::initRequestToJson(const ConversionService::InitRequest& request)
{
	Json::Value json(Json::objectValue);
	json["itemId"] = request.itemId.serialize();
	json["clientId"] = stringToJson(request.clientId);
	json["userId"] = stringToJson(request.userId);
	json["deviceName"] = stringToJson(request.deviceName);
	json["clientAddress"] = stringToJson(request.clientAddress);
	json["resourceHash"] = stringToJson(request.resourceHash);
	json["keepAudio"] = request.keepAudio;
	json["keepVideo"] = request.keepVideo;
	json["videoStreamName"] = stringToJson(request.videoStreamName);
	json["audioStreamName"] = stringToJson(request.audioStreamName);
	json["subtitleReference"] = request.subtitleReference.serialize();
	json["audioGain"] = request.audioGain;
	json["audioOffset"] = request.audioOffset;
	json["subtitleOffset"] = request.subtitleOffset;
	// JSON numbers with a fraction are held as double. A scale of 1.5 stays exact, while the float
	// 0.1 is stored as about 0.10000000149.
	json["subtitleScaleAdjustment"] = static_cast<double>(request.subtitleScaleAdjustment);
	json["subtitleColor"] = stringToJson(request.subtitleColor);
	json["pixelAspectRatioOverrideNumerator"] = static_cast<Json::Int>(request.pixelAspectRatioOverrideNumerator);
	json["pixelAspectRatioOverrideDenominator"] = static_cast<Json::Int>(request.pixelAspectRatioOverrideDenominator);
	json["videoProfile"] = stringToJson(request.videoProfile);
	json["audioProfile"] = stringToJson(request.audioProfile);
	json["externalSubtitlesEncoding"] = stringToJson(request.externalSubtitlesEncoding);
	json["forceDeinterlacing"] = request.forceDeinterlacing;
	json["allowSoftSubtitles"] = request.allowSoftSubtitles;
	return json;
}


// Empty text is written as null. Reading it back with asString() gives an empty string again, so
// "" becomes null and then "", and nothing is lost for readers that use asString().
Json::Value ConversionServiceImpl::stringToJson(const String& text)
{
	if (text.empty())
		return Json::Value(Json::nullValue);
	return Json::Value(text);
}


// Leaves errorMessage untouched, since its being empty is what tells the JSON handler that the
// conversion was accepted.
ConversionService::InitResponse ConversionServiceImpl::okResponse(const ItemId& targetItemId)
{
	ConversionService::InitResponse response;
	response.targetItemId = targetItemId;
	// Only the last path component is reported: "/media/out/Film.mp4" gives "Film.mp4". If the id
	// has no path, targetFileName keeps its default and the response is still a success.
	const String path = ItemLoader::pathForId(targetItemId);
	if (!path.empty())
		response.targetFileName = Poco::Path(path).getFileName();
	return response;
}


// The message must not be empty, because the JSON handler would then treat the response as a
// success and send a target id that was never set.
ConversionService::InitResponse ConversionServiceImpl::errorResponse(const String& errorMessage)
{
	ConversionService::InitResponse response;
	response.errorMessage = errorMessage;
	return response;
}

} } } // namespace Vornex::Tindral::Model
