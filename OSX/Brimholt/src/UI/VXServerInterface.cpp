#include "UI/VXServerInterface.h"

#include "UI/MainQueue.h"

#include "Vornex/Platform/SystemLog.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ExternalConnectionTester.h"
#include "Vornex/Tindral/Network/LocalServer.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"
#include "Vornex/Tindral/Model/ServerControlCall.h"
#include "Vornex/Tindral/Networking/ManagerStateItems.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"
#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

#include <mutex>

namespace Quillon {
namespace UI {

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Network::ServerStateItem;
using Vornex::Tindral::Networking::ManagerStateClient;
using Vornex::Tindral::Networking::PortMapping::PortMappingState;
using Vornex::Tindral::Networking::ServerConnectionConfiguration;
using Vornex::Tindral::Networking::ServerProcedureCall;
using Vornex::Tindral::Networking::getManagerStateItem;

namespace {

VXServerInterface* theInstance = nullptr;

// The state as the test reads it: the stream's copy, off the main thread.
std::mutex latestMutex;
Json::Value latestState;

} // namespace

class VXServerInterface::Handler: public Vornex::Tindral::Networking::ManagerStateChangedHandler
{
public:
	explicit Handler(std::shared_ptr<std::atomic<bool>> alive): _alive(alive)
	{
	}

	void onConnectionEstablished(ManagerStateClient&) override
	{
		Vornex::Platform::SystemLog::write("ManagerState Connection Established");
	}

	void onConnectionClosed(ManagerStateClient&, const bool&) override
	{
		Vornex::Platform::SystemLog::write("ManagerState Connection Closed");
	}

	void onManagerStateChanged(ManagerStateClient&, const Json::Value& state) override
	{
		{
			std::lock_guard<std::mutex> lock(latestMutex);
			latestState = state;
		}
		std::shared_ptr<std::atomic<bool>> alive = _alive;
		Json::Value copy = state;
		MainQueue::post([alive, copy]
		{
			// A state that arrives after close() goes nowhere.
			if (*alive && theInstance)
				theInstance->stateDidChange(copy);
		});
	}

private:
	std::shared_ptr<std::atomic<bool>> _alive;
};

VXServerInterface* VXServerInterface::instance()
{
	if (!theInstance)
		theInstance = new VXServerInterface;
	return theInstance;
}

VXServerInterface* VXServerInterface::existing()
{
	return theInstance;
}

void VXServerInterface::close()
{
	detach()();
}

std::function<void()> VXServerInterface::detach()
{
	VXServerInterface* closing = theInstance;
	theInstance = nullptr;
	if (closing)
		*closing->_alive = false;
	return [closing] { delete closing; };
}

VXServerInterface::VXServerInterface():
	_tokenCounter(0),
	_currentStateIsValid(false),
	_client(new ManagerStateClient),
	_connectionConfiguration(new ServerConnectionConfiguration),
	_callOperationQueue(5),
	_alive(std::make_shared<std::atomic<bool>>(true))
{
	_handler.reset(new Handler(_alive));
	_client->registerStateChangedHandler(_handler.get());
	// The local server's own port first: another program may hold 45601.
	const int port = Vornex::Tindral::Network::LocalServer::instance().getPort();
	_client->connect("127.0.0.1", port > 0 ? port : 0);
	*_connectionConfiguration = ServerConnectionConfiguration("127.0.0.1", 0.0, "UI", "",
		Vornex::Tindral::Core::InfoUtil::instance()->getCertificateHash2());
	if (port > 0)
		_connectionConfiguration->setPort(port);
	ServerProcedureCall::setDefaultConnection(_connectionConfiguration);
}

VXServerInterface::~VXServerInterface()
{
	*_alive = false;
	const bool idle = _callOperationQueue.close();
	ServerProcedureCall::setDefaultConnection(nullptr);
	// A call still running after the wait keeps its configuration.
	if (idle)
		delete _connectionConfiguration;
	_client->deregisterStateChangedHandler(_handler.get());
	_client->disconnect();
	_client.reset();
}

unsigned VXServerInterface::registerBlock(const StateBlock& block)
{
	const unsigned token = ++_tokenCounter;
	_tokenToBlock[token] = block;
	if (_currentStateIsValid)
		block(_currentState);
	return token;
}

void VXServerInterface::unregisterBlock(unsigned token)
{
	_tokenToBlock.erase(token);
}

void VXServerInterface::stateDidChange(const Json::Value& state)
{
	_currentState = state;
	_currentStateIsValid = true;
	// Blocks may register or unregister others while they run.
	std::map<unsigned, StateBlock> blocks = _tokenToBlock;
	for (auto& entry: blocks)
	{
		if (_tokenToBlock.count(entry.first))
			entry.second(_currentState);
	}
}

const Json::Value& VXServerInterface::currentState() const
{
	return _currentState;
}

void VXServerInterface::call(const std::function<void()>& job)
{
	if (!_callOperationQueue.add(job))
		VXF_LOG_WARN("A call after the interface closed was dropped");
}

namespace {

using Vornex::Tindral::Model::ServerControlCall;

template <class Result, class Block>
std::function<void()> resultJob(Result (ServerControlCall::*method)(), const Block& response,
	std::shared_ptr<std::atomic<bool>> alive)
{
	return [method, response, alive]
	{
		ServerControlCall call;
		const Result result = (call.*method)();
		if (response)
			MainQueue::post([response, result, alive] { if (*alive) response(result); });
	};
}

template <class Argument>
std::function<void()> doneJob(void (ServerControlCall::*method)(Argument), Argument argument,
	const VXServerInterface::DoneBlock& response, std::shared_ptr<std::atomic<bool>> alive)
{
	return [method, argument, response, alive]
	{
		ServerControlCall call;
		(call.*method)(argument);
		if (response)
			MainQueue::post([response, alive] { if (*alive) response(); });
	};
}

} // namespace

void VXServerInterface::startServer(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::startServer, response, _alive));
}

void VXServerInterface::stopServer(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::stopServer, response, _alive));
}

void VXServerInterface::startExternalAccess(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::startExternalAccess, response, _alive));
}

void VXServerInterface::stopExternalAccess(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::stopExternalAccess, response, _alive));
}

void VXServerInterface::startPortMapping(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::startPortMapping, response, _alive));
}

void VXServerInterface::stopPortMapping(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::stopPortMapping, response, _alive));
}

void VXServerInterface::invalidatePasswords(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::invalidatePasswords, response, _alive));
}

void VXServerInterface::reloadSharingConfiguration(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::reloadSharingConfiguration, response, _alive));
}

void VXServerInterface::getUseCustomInitialPort(const BoolBlock& response)
{
	call(resultJob(&ServerControlCall::useCustomInitialPort, response, _alive));
}

void VXServerInterface::getCustomInitialPort(const IntBlock& response)
{
	call(resultJob(&ServerControlCall::customInitialPort, response, _alive));
}

void VXServerInterface::hasPluginVLC(const IntBlock& response)
{
	call(resultJob(&ServerControlCall::hasPluginVLC, response, _alive));
}

void VXServerInterface::setUseCustomInitialPort(bool use, const DoneBlock& response)
{
	call(doneJob(&ServerControlCall::setUseCustomInitialPort, use, response, _alive));
}

void VXServerInterface::setCustomInitialPort(int port, const DoneBlock& response)
{
	call(doneJob(&ServerControlCall::setCustomInitialPort, port, response, _alive));
}

void VXServerInterface::clearMissingCodecReport(bool disable, const DoneBlock& response)
{
	call(doneJob(&ServerControlCall::clearMissingCodecReport, disable, response, _alive));
}

void VXServerInterface::testOutcome(const Json::Value& state, std::string& title, std::string& message)
{
	AutoPtr<PortMappingState> portMapping = getManagerStateItem<PortMappingState>(state);
	AutoPtr<ServerStateItem> server = getManagerStateItem<ServerStateItem>(state);
	title = "Connection Test Failed";
	if (!server)
	{
		message = "Something on your computer seems to be preventing Quillon from listening.";
		return;
	}
	const int port = portMapping && portMapping->remotePort() != 0 ? portMapping->remotePort() : server->localPort();
	bool reachable = false;
	if (!Vornex::Tindral::Network::ExternalConnectionTester::testConnection(
		Vornex::Tindral::Core::InfoUtil::instance()->publicServerId(), port, reachable))
		message = "Couldn't perform server accessibility check.";
	else if (reachable)
	{
		title = "Connection Test Passed";
		message = "Congratulations! Your computer seems to be accessible from internet.";
	}
	else
		message = "Sorry, your computer does not seem to be accessible from internet.";
}

void VXServerInterface::testRemoteConnection(const TestBlock& block)
{
	std::shared_ptr<std::atomic<bool>> alive = _alive;
	call([block, alive]
	{
		Json::Value state;
		{
			std::lock_guard<std::mutex> lock(latestMutex);
			state = latestState;
		}
		std::string title;
		std::string message;
		testOutcome(state, title, message);
		if (block)
			MainQueue::post([block, title, message, alive] { if (*alive) block(title, message); });
	});
}

} } // namespace Quillon::UI
