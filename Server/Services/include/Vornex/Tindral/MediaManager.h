#ifndef Vornex_Tindral_MediaManager_INCLUDED
#define Vornex_Tindral_MediaManager_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Event.h>
#include <Poco/SharedPtr.h>

#include <atomic>
#include <mutex>

struct _GMainLoop;

namespace Vornex {
namespace Tindral {

namespace Network {
class JsonRequestHandlerFactory;
}

class MediaManager
	/// The composition root of the media server: start() builds and starts
	/// every part of the server core in a fixed order, runs the GLib main
	/// loop for the life of the server and tears everything down in a fixed
	/// order once stop() has ended the loop. One per process:
	///
	///     MediaManager manager(argc, argv);
	///     AsyncExecutor::defaultExecutor()->run<int>(Callback<int, NullType>(&manager, &MediaManager::start));
	///     if (!manager.waitForStart(30))
	///         ...                          // start failed or timed out
	///     ...
	///     manager.stop(false);             // returns after the tear-down
{
	VXF_LOGGING_CATEGORY("mediaManager")

public:
	MediaManager(int& argc, char**& argv);
		/// Throws Poco::IllegalStateException ("Media Manager instance
		/// already exists!") when the process already made one.

	~MediaManager();

	static MediaManager* instance();
		/// The process's MediaManager, or null (none yet, or destroyed).

	int start();
		/// Start-up, main loop and tear-down on the calling thread; 0 after
		/// an orderly tear-down, -1 after a failure (logged and written to
		/// standard error). A failure also releases waitForStart() and
		/// stop().

	bool waitForStart(int seconds);
		/// With 0: whether the start has been reported, without waiting.
		/// Otherwise waits at most that many seconds. True when the core is
		/// up (not necessarily the ports bound); false on time-out or failed
		/// start. A successful wait consumes the report.

	void setExternalMainLoop(bool external);
		/// With true (before start()), start() runs no GLib main loop: the
		/// caller's loop (the desktop's) dispatches the default context, and
		/// start() waits for stop() instead.

	void stop(bool async);
		/// Ends the main loop (also one that is about to run); unless async,
		/// waits until start() has finished the tear-down. Returns at once
		/// when start() never ran or has already ended.

private:
	MediaManager(const MediaManager&) = delete;
	MediaManager& operator=(const MediaManager&) = delete;

	void startUp();
	void runMainLoop();
	bool tearDown();
	void finish();

	int& _argc;
	char**& _argv;
	_GMainLoop* _mainLoop;
	Poco::Event _started;
	Poco::Event _stopped;
	Poco::Event _quit;
	std::atomic<bool> _externalMainLoop;

	std::mutex _mutex;
		/// Guards _mainLoop and the flags below.
	bool _entered;
	bool _quitRequested;
	bool _finished;
	std::atomic<bool> _startSucceeded;
	bool _localServerStarted;
	bool _publicServerStarted;

	Poco::SharedPtr<Network::JsonRequestHandlerFactory> _jsonFactory;
		/// The one registry of JSON methods, shared by both servers.

	static std::atomic<MediaManager*> _instance;
		/// The process's first MediaManager; never cleared, so a process
		/// makes at most one.
	static std::atomic<bool> _destroyed;
};

} } // namespace Vornex::Tindral

#endif // Vornex_Tindral_MediaManager_INCLUDED
