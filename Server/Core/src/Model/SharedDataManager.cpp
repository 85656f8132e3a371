#include "Vornex/Tindral/Model/SharedDataManager.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/SQLite/ScopedTransaction.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Data::DatabaseAccess;
using Vornex::Tindral::Network::AuthenticationException;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;

namespace Vornex {
namespace Tindral {
namespace Model {

const char* const SAVE_SHARED_ENTRIES = "saveSharedDataEntries";
const char* const GET_SHARED_ENTRIES = "getSharedDataEntries";

const char* const SharedDataManager::STATE_KEY = "SharedServerState";


namespace {

Vornex::Foundation::SingletonHolder<SharedDataManager> holder;

} // namespace


SharedDataManager& SharedDataManager::instance()
{
	return *holder.get();
}


void SharedDataManager::releaseInstance()
{
	holder.freeInstance();
}


SharedDataManager::SharedDataManager():
	_store(new SharedDataStore),
	_state(nullptr)
{
	init();
}


SharedDataManager::SharedDataManager(const SharedDataStore::Ptr& store, ManagerState& state):
	_store(store),
	_state(&state)
{
	init();
}


SharedDataManager::~SharedDataManager()
{
}


ManagerState& SharedDataManager::state()
{
	return _state ? *_state : ManagerState::instance();
}


void SharedDataManager::init()
{
	try
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		DatabaseAccess::ScopedConnection connection(_store.get());
		updateManagerState();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}


SharedDataEntry::ListPick SharedDataManager::getEntries(const String& userId, const ClientTimes& from)
{
	SharedDataEntry::List result;
	try
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		DatabaseAccess::ScopedConnection connection(_store.get());
		SharedDataStore::QuarkCache cache;
		for (const auto& client: *from)
		{
			SharedDataEntry::List entries(_store->getEntries(userId, client.first, client.second, cache));
			result->insert(result.end(), entries.begin(), entries.end());
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return SharedDataEntry::ListPick(result);
}


ManagerState::Version SharedDataManager::saveEntries(const SharedDataEntry::List& entries)
{
	try
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		DatabaseAccess::ScopedConnection connection(_store.get());
		Vornex::SQLite::ScopedTransaction transaction(_store->database());
		SharedDataStore::QuarkCache cache;
		for (const SharedDataEntry& entry: entries)
			_store->writeEntry(entry, cache);
		transaction.commit();
		return updateManagerState();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		// The transaction has been rolled back: nothing of the list stays,
		// and the caller must learn it (a full disk, a damaged file).
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
		throw Poco::WriteFileException("Shared data could not be saved", e.message());
	}
}


ManagerState::Version SharedDataManager::updateManagerState()
{
	Json::Value value;
	try
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		DatabaseAccess::ScopedConnection connection(_store.get());
		SharedDataStore::QuarkCache cache;
		Vector<String> users = _store->getUserIds(cache);
		for (const String& user: users)
		{
			Vector<String> clients = _store->getClientIdsForUserId(user, cache);
			for (const String& client: clients)
			{
				Poco::Timestamp newest = _store->getMaxTimestampForClient(user, client, cache);
				value[user][client] = static_cast<Json::Int64>(newest.epochMicroseconds());
			}
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
	}
	// Last, and new every time: each publication is a change for the streams.
	value["tag"] = Poco::UUIDGenerator().createOne().toString();
	return state().setValue(STATE_KEY, value, false);
}


void SharedDataManager::handleException(Vornex::SQLite::Exception& exception)
{
	_store->handleException(exception);
	updateManagerState();
}


SharedDataManager::JsonHandler::JsonHandler(SharedDataManager* manager):
	_manager(manager)
{
}


SharedDataManager::JsonHandler::~JsonHandler()
{
}


void SharedDataManager::JsonHandler::registerHandlers(JsonRequestHandlerFactory& factory)
{
	SharedDataManager::instance();
	AutoPtr<Vornex::Tindral::Network::JsonHandler> handler = new JsonHandler;
	factory.registerHandlerForMethod(SAVE_SHARED_ENTRIES, handler);
	factory.registerHandlerForMethod(GET_SHARED_ENTRIES, handler);
}


SharedDataManager& SharedDataManager::JsonHandler::manager()
{
	return _manager ? *_manager : SharedDataManager::instance();
}


void SharedDataManager::JsonHandler::checkUser(const String& userId, const RequestContext& context)
{
	// Shared data is only ever read and written under the caller's own id.
	if (!context.authenticated || context.userId.empty() || userId != context.userId)
	{
		VXF_LOG_WARN_STATIC("Refusing shared data of another user");
		throw AuthenticationException(0);
	}
}


Json::Value SharedDataManager::JsonHandler::handleMethod(const String& method, const Json::Value& params,
	String& error, const RequestContext& context)
{
	if (method == SAVE_SHARED_ENTRIES)
	{
		SharedDataEntry::List entries;
		for (Json::ArrayIndex i = 0; i < params.size(); ++i)
		{
			SharedDataEntry entry;
			entry.deserialize(params[i]);
			if (entry.userId.empty())
				entry.userId = context.userId;
			checkUser(entry.userId, context);
			entries.push_back(entry);
		}
		Json::Value result(Json::objectValue);
		result["managerStateVersion"] = static_cast<Json::Int64>(manager().saveEntries(entries));
		return result;
	}
	if (method == GET_SHARED_ENTRIES)
	{
		String userId = params["userId"].asString();
		if (userId.empty())
			userId = context.userId;
		checkUser(userId, context);

		ClientTimes from;
		const Json::Value& times = params["from"];
		for (const std::string& client: times.getMemberNames())
		{
			const Json::Value& time = times[client];
			if (time.isNumeric())
				(*from)[client] = Poco::Timestamp(time.asInt64());
		}

		SharedDataEntry::List entries(manager().getEntries(userId, from));
		Json::Value result;
		for (const SharedDataEntry& entry: entries)
		{
			Json::Value value;
			entry.serialize(value);
			result.append(value);
		}
		return result;
	}
	return Json::Value();
}


bool SharedDataManager::JsonHandler::needsAuthentication()
{
	return true;
}


bool SharedDataManager::JsonHandler::localhostOnly()
{
	return false;
}

} } } // namespace Vornex::Tindral::Model
