/*
 * Answers the JSON calls that start, stop, pause, resume and reorder conversions. Each call is
 * turned into a ConversionService call together with a Caller that says whose entries may be
 * touched. Starting a conversion first checks access to the source item, then vets the subtitle
 * file and computes the resource hash before the request reaches the queue. A refusal leaves as an
 * AuthenticationException, while a failed start is reported through the error string.
 */
#include "Vornex/Tindral/Model/ConversionServiceJsonHandler.h"

#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/LocalServer.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"

#include <Poco/Net/HTTPServerRequest.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::SubtitleReference;

namespace Vornex {
namespace Tindral {
namespace Model {

// Used both to register the handler and to pick the branch in handleMethod(), so clients have to
// send exactly these texts.
const char* const INIT_CONVERSION = "initConversion";
const char* const STOP_CONVERSION = "stopConversion";
const char* const PAUSE_CONVERSION = "pauseConversion";
const char* const RESUME_CONVERSION = "resumeConversion";
const char* const REORDER_CONVERSION_QUEUE = "reorderConversionQueue";

ConversionService::JsonHandler::JsonHandler()
{
}


ConversionService::JsonHandler::~JsonHandler()
{
}


// One handler object serves all five methods. It therefore keeps no data about a request;
// parameters, error text and context travel as arguments.
void ConversionService::JsonHandler::registerHandlers(Network::JsonRequestHandlerFactory& factory)
{
	AutoPtr<Network::JsonHandler> handler(new JsonHandler);
	factory.registerHandlerForMethod(INIT_CONVERSION, handler);
	factory.registerHandlerForMethod(STOP_CONVERSION, handler);
	factory.registerHandlerForMethod(PAUSE_CONVERSION, handler);
	factory.registerHandlerForMethod(RESUME_CONVERSION, handler);
	factory.registerHandlerForMethod(REORDER_CONVERSION_QUEUE, handler);
}


Json::Value ConversionService::JsonHandler::handleMethod(const String& method, const Json::Value& params,
	String& error, const RequestContext& context)
{
	// Members of the wrong kind raise the JSON library's error before the
	// queue is touched; the envelope answers it.
	if (method == INIT_CONVERSION)
		return initConversion(params, error, context);
	// Stays true for a method name that matches no branch, which is then answered with a null
	// value, just like a successful stop or pause.
	bool allowed = true;
	if (method == STOP_CONVERSION)
	{
		const ItemId targetItemId = ItemId::deserialize(params["targetItemId"].asString());
		const bool keep = params["keep"].asBool();
		allowed = ConversionService::instance().stopConversion(targetItemId, keep, callerOf(context));
	}
	else if (method == PAUSE_CONVERSION)
		allowed = ConversionService::instance().pause(callerOf(context));
	else if (method == RESUME_CONVERSION)
		allowed = ConversionService::instance().resume(callerOf(context));
	else if (method == REORDER_CONVERSION_QUEUE)
	{
		// If the member is missing, the value is null with size 0, so reorder() is called with an
		// empty list.
		const Json::Value& ids = params["targetItemIds"];
		List<ItemId> targetItemIds;
		for (Json::ArrayIndex i = 0; i < ids.size(); ++i)
			targetItemIds->push_back(ItemId::deserialize(ids[i].asString()));
		allowed = ConversionService::instance().reorder(targetItemIds, callerOf(context));
	}
	if (!allowed)
	{
		// Reached only when the service answered false, that is, when the caller may not act on
		// the entries concerned.
		VXF_LOG_WARN("Refused '%s' on another account's conversion", method.c_str());
		throw Network::AuthenticationException(0);
	}
	return Json::Value();
}


// In single-user mode, or for a control request as LocalServer defines it, every entry may be
// acted on. Otherwise the caller is limited to entries whose request carries the same user id.
ConversionService::Caller ConversionService::JsonHandler::callerOf(const RequestContext& context)
{
	if (!AuthenticationManager::instance().multiUserMode() || Network::LocalServer::isControlRequest(context.request))
		return Caller::anyone();
	return Caller::account(context.userId);
}


Json::Value ConversionService::JsonHandler::initConversion(const Json::Value& params, String& error,
	const RequestContext& context)
{
	// Only the host part is kept; the port is dropped.
	const String clientAddress = context.request.clientAddress().host().toString();
	InitRequest request = ConversionService::initRequestFromJson(params, context.clientId, context.userId,
		context.deviceName, clientAddress);

	// The same rule as for playing the item: a caller who may not read it
	// may not have it converted either.
	ItemLoader* loader = ItemLoader::loaderForId(request.itemId);
	if (loader && !loader->checkAccess(request.itemId, context.userId))
		throw Network::AuthenticationException(0);

	// An external subtitle file is named by its path: only files inside the
	// caller's own shares are read, others are ignored.
	if (request.subtitleReference.type == SubtitleReference::TYPE_FILE
		&& !Subtitles::SubtitleFileAccess::isReadableBy(request.subtitleReference.path, context.userId))
	{
		// The conversion goes on without the external subtitles instead of failing.
		VXF_LOG_WARN("Ignoring subtitle file outside the shared folders");
		request.subtitleReference = SubtitleReference();
	}

	const String path = ItemLoader::pathForId(request.itemId);
	// Has to be set before the request is handed over, because InitRequest equality compares the
	// hash. An item without a path gets an empty hash.
	request.resourceHash = path.empty() ? String() : ResourceHash::forFile(path);

	const InitResponse response = ConversionService::instance().initConversion(request);
	if (!response.errorMessage.empty())
	{
		// The text goes out through the error argument, and the null value returned with it
		// carries no result.
		error = response.errorMessage;
		return Json::Value();
	}
	Json::Value result(Json::objectValue);
	result["targetItemId"] = response.targetItemId.serialize();
	// The cast names one integer constructor of Json::Value exactly, so overload choice does not
	// depend on how the platform defines the field's type.
	result["managerStateVersion"] = Json::Value(static_cast<Json::UInt64>(response.managerStateVersion));
	result["targetFileName"] = response.targetFileName;
	return result;
}


bool ConversionService::JsonHandler::needsAuthentication()
{
	return true;
}


// Remote clients are served too; callerOf() is what tells them from local control requests.
bool ConversionService::JsonHandler::localhostOnly()
{
	return false;
}

} } } // namespace Vornex::Tindral::Model
