#ifndef Quillon_UI_VXServerInterface_INCLUDED
#define Quillon_UI_VXServerInterface_INCLUDED

#include "UI/OperationQueue.h"

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/ManagerStateClient.h"
#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"

#include <json/value.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Quillon {
namespace UI {

class VXServerInterface
	/// The windows' one way to the server core: the shared-state stream,
	/// whose states reach registered blocks on the main thread, and the
	/// control commands, run as local JSON calls on a queue of at most five
	/// and answered on the main thread. Made and closed on the main thread.
{
	VXF_LOGGING_CATEGORY("ui.serverInterface")

public:
	typedef std::function<void(const Json::Value&)> StateBlock;
	typedef std::function<void(bool)> BoolBlock;
	typedef std::function<void(int)> IntBlock;
	typedef std::function<void()> DoneBlock;
	typedef std::function<void(const std::string& title, const std::string& message)> TestBlock;

	static VXServerInterface* instance();
		/// The interface, made on first use (main thread).

	static VXServerInterface* existing();
		/// The interface if one is open, else null (never makes one).

	static void close();
		/// No new calls from now on; waits (bounded) for running ones, ends
		/// the stream and drops states still on their way.

	static std::function<void()> detach();
		/// close() in two halves: on the main thread, the interface answers
		/// nothing from now on; the rest of the close (the wait for running
		/// calls, the end of the stream) is the function returned, which
		/// may run on any thread.

	unsigned registerBlock(const StateBlock& block);
		/// The new token (1 first); called at once when a state is known.

	void unregisterBlock(unsigned token);

	void stateDidChange(const Json::Value& state);
		/// Main thread: keeps the state and calls every block.

	const Json::Value& currentState() const;

	void startServer(const BoolBlock& response = BoolBlock());
	void stopServer(const BoolBlock& response = BoolBlock());
	void startExternalAccess(const BoolBlock& response = BoolBlock());
	void stopExternalAccess(const BoolBlock& response = BoolBlock());
	void startPortMapping(const BoolBlock& response = BoolBlock());
	void stopPortMapping(const BoolBlock& response = BoolBlock());
	void invalidatePasswords(const BoolBlock& response = BoolBlock());
	void reloadSharingConfiguration(const BoolBlock& response = BoolBlock());
	void getUseCustomInitialPort(const BoolBlock& response);
	void getCustomInitialPort(const IntBlock& response);
	void hasPluginVLC(const IntBlock& response);
	void setUseCustomInitialPort(bool use, const DoneBlock& response = DoneBlock());
	void setCustomInitialPort(int port, const DoneBlock& response = DoneBlock());
	void clearMissingCodecReport(bool disable, const DoneBlock& response = DoneBlock());
		/// The control commands; a missing response block sends the call
		/// all the same. Bool answers say whether a reply came back.

	void testRemoteConnection(const TestBlock& block);
		/// Whether the server is reachable from the internet, as one of four
		/// outcomes (title and message).

	static void testOutcome(const Json::Value& state, std::string& title, std::string& message);
		/// The test itself, blocking (off the main thread).

private:
	VXServerInterface();
	~VXServerInterface();

	void call(const std::function<void()>& job);

	class Handler;

	std::map<unsigned, StateBlock> _tokenToBlock;
	unsigned _tokenCounter;
	Json::Value _currentState;
	bool _currentStateIsValid;
	std::unique_ptr<Vornex::Tindral::Networking::ManagerStateClient> _client;
	Vornex::Tindral::Networking::ServerConnectionConfiguration* _connectionConfiguration;
	OperationQueue _callOperationQueue;
	std::unique_ptr<Handler> _handler;
	std::shared_ptr<std::atomic<bool>> _alive;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_VXServerInterface_INCLUDED
