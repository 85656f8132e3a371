#include "Vornex/Tindral/Networking/TrackerService/TrackerServices.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ServiceCall.h"
#include "Vornex/Tindral/Network/ServiceSession.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerConfigurationRetriever.h"
#include "Vornex/Tindral/Networking/TrackerService/SerializableObjects.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerServerMethods.h"

#include <Poco/Exception.h>
#include <Poco/ThreadPool.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::NullType;
using Vornex::Foundation::String;
using Vornex::Foundation::TypeList;
using Vornex::Tindral::Core::InfoUtil;

namespace {

ServerState::Ptr makeState(const String& pin)
{
	InfoUtil* info = InfoUtil::instance();
	ServerState::Ptr state(new ServerState);
	state->serverId = info->publicServerId();
	state->remoteId = info->remoteServerId();
	state->certificateHash = info->getCertificateHash();
	state->serverPin = pin;
	return state;
}

bool overtaken(Poco::UInt64 generation)
{
	return TrackerMethodCall::interruptions() != generation;
}

} // namespace

TrackerServices::TrackerServices()
{
}

TrackerServices::~TrackerServices()
{
	try
	{
		unregisterServer();
	}
	catch (...)
	{
	}
}

AsyncExecutor& TrackerServices::getExecutor()
{
	// One thread: jobs run in the order queued, so an older state never
	// reaches the tracker after a newer one.
	static Poco::ThreadPool* pool = new Poco::ThreadPool("XMPP thread pool", 1, 1, 60);
	static AsyncExecutor* executor = new AsyncExecutor(*pool);
	return *executor;
}

bool TrackerServices::isConfigured()
{
	return !Network::ServiceSession::isPlaceholderUrl(TrackerConfigurationRetriever::instance().downloadUrl());
}

bool TrackerServices::finish(long milliseconds)
{
	const bool ended = getExecutor().waitUntilIdle(milliseconds);
	// Ends the generation of every job so far: their calls in flight fail,
	// and they start no other; a configuration refresh of theirs ends too.
	TrackerMethodCall::interruptAllCalls();
	Network::ServiceCall::abortAll();
	getExecutor().clearQueue();
	return ended;
}

bool TrackerServices::allowed()
{
	// The refresh may wait on the configuration host: only jobs ask.
	if (InfoUtil::instance()->isTrackerServiceAllowed())
		return true;
	VXF_LOG_INFO_STATIC("Tracker service is remotely disabled");
	return false;
}

bool TrackerServices::registerServer(AddressList addresses)
{
	TrackerMethodCall::interruptAllCalls();
	if (!isConfigured())
		return false;
	const Poco::UInt64 generation = TrackerMethodCall::interruptions();
	Callback<bool, TypeList<AddressList, TypeList<Poco::UInt64, NullType>>> job(&TrackerServices::registerServerInternal);
	getExecutor().run<bool>(job.bind<0>(addresses).bind<0>(generation));
	return true;
}

bool TrackerServices::unregisterServer()
{
	TrackerMethodCall::interruptAllCalls();
	if (!isConfigured())
		return false;
	const Poco::UInt64 generation = TrackerMethodCall::interruptions();
	Callback<bool, TypeList<Poco::UInt64, NullType>> job(&TrackerServices::unregisterServerInternal);
	getExecutor().run<bool>(job.bind<0>(generation));
	return true;
}

bool TrackerServices::registerServerInternal(AddressList addresses, Poco::UInt64 generation)
{
	if (overtaken(generation) || !allowed())
		return false;
	VXF_LOG_INFO_STATIC("=============================");
	VXF_LOG_INFO_STATIC("Configuring tracker services.");
	VXF_LOG_INFO_STATIC("=============================");
	VXF_LOG_INFO_STATIC("Available network addresses:");
	Vornex::Foundation::List<AutoPtr<TrackerSerializableObject>> entries;
	for (const Poco::Net::SocketAddress& address: addresses)
	{
		try
		{
			VXF_LOG_INFO_STATIC("address: %s:%d", address.host().toString().c_str(), static_cast<int>(address.port()));
			entries.push_back(AutoPtr<TrackerSerializableObject>(new AddressAndPort(address, true)));
		}
		catch (...)
		{
			VXF_LOG_ERROR_STATIC("exception while printing network address");
		}
	}

	String pin = InfoUtil::instance()->serverPin();
	bool newPin = false;
	if (pin.empty())
	{
		VXF_LOG_INFO_STATIC("Server pin is empty. Generating new pin");
		if (!generateServerPin(pin, generation))
		{
			VXF_LOG_ERROR_STATIC("Couldn't generate server pin, can't register server to the tracker service!");
			return false;
		}
		VXF_LOG_INFO_STATIC("Generated a new pin");
		newPin = true;
	}
	ServerState::Ptr state = makeState(pin);
	state->addresses = entries;

	if (!newPin)
	{
		const TrackerError error = UpdateServerState(generation)(state);
		if (error.code == 0)
		{
			VXF_LOG_INFO_STATIC("Server state successfully updated");
			return true;
		}
		if (overtaken(generation))
		{
			VXF_LOG_INFO_STATIC("Registration overtaken by a newer one");
			return false;
		}
		VXF_LOG_INFO_STATIC("Fast update of server state failed. Resubmitting full server state.");
	}
	if (overtaken(generation))
		return false;
	const TrackerError error = ResubmitServerState(generation)(state);
	if (error.code != 0)
	{
		VXF_LOG_ERROR_STATIC("Resubmit of server state failed, server will be most probably invisible to clients!");
		return false;
	}
	InfoUtil::instance()->setServerPin(pin);
	VXF_LOG_INFO_STATIC("Server state successfully resubmitted");
	return true;
}

bool TrackerServices::unregisterServerInternal(Poco::UInt64 generation)
{
	if (overtaken(generation) || !allowed())
		return false;
	const String pin = InfoUtil::instance()->serverPin();
	if (pin.empty())
	{
		// Never registered: nothing to withdraw, and nothing wrong.
		VXF_LOG_INFO_STATIC("Server pin is empty, unregisterServer() call makes no sense!");
		return false;
	}
	const TrackerError error = UpdateServerState(generation)(makeState(pin));
	if (error.code != 0)
	{
		VXF_LOG_ERROR_STATIC("Update of server state failed, server will be present as 'available' to all the clients.");
		return false;
	}
	VXF_LOG_INFO_STATIC("Server has been successfully unregistered.");
	return true;
}

bool TrackerServices::generateServerPin(String& pin, Poco::UInt64 generation)
{
	pin.clear();
	const TrackerError error = GenerateServerPin(generation)(pin);
	if (error.code != 0)
	{
		VXF_LOG_ERROR_STATIC("Server pin generation failed!");
		pin.clear();
		return false;
	}
	return true;
}

} } } } // namespace Vornex::Tindral::Networking::TrackerService
