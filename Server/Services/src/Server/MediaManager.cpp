/*
 * Runs the server core from start to orderly end on the thread that calls start(). That call wires
 * up and starts the local and public servers, blocks until a stop is requested, takes everything
 * down in a fixed order and then signals the end. Other threads take part through waitForStart()
 * and stop(), which share the mutex, a few flags and three events with the running thread. A start
 * that fails halfway goes through the same tear-down, where flags tell which servers had been
 * started. A manager can be started once.
 */
#include "Vornex/Tindral/MediaManager.h"

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/PocoLoggingProfilesSink.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/ConversionServiceImpl.h"
#include "Vornex/Tindral/Model/ConversionServiceJsonHandler.h"
#include "Vornex/Tindral/Model/DefaultMediaInfoService.h"
#include "Vornex/Tindral/Model/IndexingService.h"
#include "Vornex/Tindral/Model/ItemCleanupManager.h"
#include "Vornex/Tindral/Model/FileSystemLoader.h"
#include "Vornex/Tindral/Model/ImageThumbnailScaler.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"
#include "Vornex/Tindral/Model/MusicIndexer.h"
#include "Vornex/Tindral/Model/PlaybackService.h"
#include "Vornex/Tindral/Model/ServerControlService.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Model/SharedDataManager.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"
#include "Vornex/Tindral/Model/SnapshotService.h"
#include "Vornex/Tindral/Network/ClearRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ConnectionAvailabilityChecker.h"
#include "Vornex/Tindral/Network/DefaultReachabilityService.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerConfigurationRetriever.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerServices.h"
#include "Vornex/Tindral/Network/DownloadQueue.h"
#include "Vornex/Tindral/Network/ErrorHandler.h"
#include "Vornex/Tindral/Network/ItemDownloadRequestHandler.h"
#include "Vornex/Tindral/Network/ItemMap.h"
#include "Vornex/Tindral/Network/ItemRequestHandler.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/LocalServer.h"
#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "Vornex/Tindral/Network/Server.h"
#include "Vornex/Tindral/Network/ServerBenchmarkRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ServerPresenceRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ServerVerificationRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/TestDataRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ManagerStateClassRegistration.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"
#include "Vornex/Tindral/Networking/XMPPServices.h"
#include "Vornex/Tindral/StyleSheetRequestHandler.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"
#include "Vornex/Tindral/Transcoding/CodecUtil.h"
#include "Vornex/Tindral/Transcoding/TranscodingManager.h"
#include "Vornex/Tindral/Transcoding/TranscodingRequestHandler.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>

namespace Vornex {
namespace Tindral {

using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Network::HTTPRequestHandlerFactory;
using Vornex::Tindral::Network::LocalServer;
using Vornex::Tindral::Network::Server;

// The destructor leaves the address in place and sets _destroyed instead, so instance() gives null
// afterwards while a later constructor still throws.
std::atomic<MediaManager*> MediaManager::_instance(nullptr);
std::atomic<bool> MediaManager::_destroyed(false);

namespace {

// Shared ownership lets one factory object be registered with both servers.
typedef Poco::SharedPtr<HTTPRequestHandlerFactory> FactoryPtr;

// How long a stop waits for the tracker's last unregistration.
const long TRACKER_STOP_MS = 2000;

// The item-loader registry keeps its loaders for the life of the process.
Model::FileSystemLoader* fileSystemLoader = nullptr;

// Reachability (DNS-SD, port mapping, connection checks) for the public server.
Network::DefaultReachabilityService* reachabilityService = nullptr;

// Shrinks the library's stored snapshots for clients; lives with the process.
Model::ImageThumbnailScaler thumbnailScaler;

void shutDownConversions()
	/// Stops the queue; its wait for a running conversion's end is short and
	/// needs no main loop. When the server owns the default main loop it
	/// is turned meanwhile, so that the pipelines' bus watches and deferred
	/// deletions go on.
{
	Model::ConversionService* conversions = Model::ConversionService::current();
	// There is no queue when startUp() failed before creating it; the step then has nothing to do.
	if (!conversions)
		return;
	// The failure needs no lock of its own: the stopper thread writes it before setting done, and
	// it is read only after the join.
	std::atomic<bool> done(false);
	std::exception_ptr failure;
	std::thread stopper([&]
	{
		try
		{
			conversions->shutDown();
		}
		catch (...)
		{
			// An exception that left the thread function would end the process, so it is carried
			// over and thrown again on the calling thread, where tearDown() logs it as a failed
			// step.
			failure = std::current_exception();
		}
		done = true;
		// The flag is set before the wake-up, so a blocked iteration returns and sees it. A
		// wake-up that comes just before the iteration is not lost either: the next iteration then
		// returns without blocking.
		g_main_context_wakeup(nullptr);
	});
	GMainContext* context = g_main_context_default();
	// Fails when another thread owns the default context, for example because it runs the loop
	// itself; the wait below then merely polls every 10 ms.
	const bool owner = g_main_context_acquire(context);
	while (!done)
	{
		if (owner)
			g_main_context_iteration(context, TRUE);
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	if (owner)
		g_main_context_release(context);
	// Needed on every path: destroying a thread object that is still joinable terminates the
	// process.
	stopper.join();
	if (failure)
		std::rethrow_exception(failure);
}

gboolean quitLoop(gpointer data)
{
	g_main_loop_quit(static_cast<GMainLoop*>(data));
	// Removing the source makes the callback run once and releases the loop reference that stop()
	// attached to it.
	return G_SOURCE_REMOVE;
}

class ErrorHandlerScope
	/// Installs the server's error handler for Poco's library threads and
	/// puts the previous one back on every way out of start().
{
public:
	ErrorHandlerScope(): _previous(Poco::ErrorHandler::set(&_handler))
	{
	}

	~ErrorHandlerScope()
	{
		Poco::ErrorHandler::set(_previous);
	}

private:
	// Must stay declared before _previous: members are initialised in this order, and the
	// initialiser of _previous already hands out the handler's address.
	Network::ErrorHandler _handler;
	Poco::ErrorHandler* _previous;
};

} // namespace

// The manual-reset events _stopped and _quit stay set once signalled, so late waiters pass as
// well; _started lets one waiter through per signal.
MediaManager::MediaManager(int& argc, char**& argv):
	_argc(argc),
	_argv(argv),
	_mainLoop(nullptr),
	_started(Poco::Event::EVENT_AUTORESET),
	_stopped(Poco::Event::EVENT_MANUALRESET),
	_quit(Poco::Event::EVENT_MANUALRESET),
	_externalMainLoop(false),
	_entered(false),
	_quitRequested(false),
	_finished(false),
	_startSucceeded(false),
	_localServerStarted(false),
	_publicServerStarted(false)
{
	// The atomic exchange lets just one of two racing constructors win. The loser throws, so its
	// destructor never runs and cannot mark the winner as destroyed.
	MediaManager* expected = nullptr;
	if (!_instance.compare_exchange_strong(expected, this))
		throw Poco::IllegalStateException("Media Manager instance already exists!");
}

MediaManager::~MediaManager()
{
	if (_instance.load() == this)
		_destroyed = true;
	std::lock_guard<std::mutex> lock(_mutex);
	// Drops only the manager's own reference; runMainLoop() and a pending quit source hold theirs.
	if (_mainLoop)
		g_main_loop_unref(_mainLoop);
	_mainLoop = nullptr;
}

MediaManager* MediaManager::instance()
{
	return _destroyed ? nullptr : _instance.load();
}

// Returns 0 after a clean run and -1 when start-up, the main loop or any tear-down step failed. A
// second call throws before the try block, so it does not tear down what the first call is
// running.
int MediaManager::start()
{
	ErrorHandlerScope errorHandler;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (_entered)
			throw Poco::IllegalStateException("Media Manager has already been started");
		_entered = true;
	}
	int result = 0;
	try
	{
		startUp();
		runMainLoop();
	}
	catch (Poco::Exception& e)
	{
		// Written to stderr as well because startUp() can throw before the logging profiles are
		// loaded.
		std::fprintf(stderr, "Unhandled exception: %s\n", e.displayText().c_str());
		VXF_LOG_ERROR("Unhandled exception: %s\n", e.displayText().c_str());
		result = -1;
	}
	catch (std::exception& e)
	{
		std::fprintf(stderr, "Unhandled exception: %s\n", e.what());
		VXF_LOG_ERROR("Unhandled exception: %s\n", e.what());
		result = -1;
	}
	// After a successful start the event has been set already by startUp(). Here _startSucceeded
	// is still false, so the woken waitForStart() returns false.
	if (result != 0 && !_startSucceeded)
	{
		// Whoever waits for the start learns of the failure at once.
		_started.set();
	}
	if (!tearDown())
		result = -1;
	// Comes after the tear-down because it releases the callers blocked in stop(), who may count
	// on everything being down by then.
	finish();
	return result;
}

// Whatever the public server's requests rely on is set up before that server starts. An exception
// simply leaves the remaining steps undone; start() catches it and goes on to tearDown().
void MediaManager::startUp()
{
	Vornex::Foundation::AutoPtr<Logging::PocoLoggingProfilesSink> sink(new Logging::PocoLoggingProfilesSink);
	Logging::CategoryManager::instance().registerSink(sink.get());
	Transcoding::Bootstrap::preInit(sink.get(), _argc, _argv);

	sink->reloadProfiles(String(), false);
	sink = nullptr;

	InfoUtil* info = InfoUtil::instance();
	VXF_LOG_INFO("%s %s (%s) starting on %s %s", info->applicationName.c_str(), info->serverVersionPublic().c_str(),
		String::number(info->serverVersionInternal()).c_str(), info->operatingSystemName().c_str(),
		info->operatingSystemVersion().c_str());
	VXF_LOG_INFO("Server Id: %s", info->publicServerId().c_str());

	Network::NetworkSettingsInitializer::instance()->initialize(true);

	Transcoding::Bootstrap::init(_argc, _argv);
	Model::MediaInfo::setMissingCodecReporter([](const String& codecs)
	{
		Transcoding::CodecUtil::instance()->reportMissingCodec(codecs);
	});
	Network::ManagerStateClassRegistration::registerClasses();
	Networking::PortMapping::PortMappingState::registerStateClass();
	Subtitles::SubtitleFileAccess::setShareRule([](const String* userId)
	{
		return Model::ShareManager::instance()->sharedFolders(userId);
	});

	// Only a plain view for the registerHandlers() calls below; the shared pointer on the next
	// line owns the factory. The view is cleared in finish().
	_jsonFactory = new Network::JsonRequestHandlerFactory;
	FactoryPtr jsonFactory(_jsonFactory);
	FactoryPtr verificationFactory(new Network::ServerVerificationRequestHandlerFactory);
	FactoryPtr stateFactory(new Model::ManagerState::RequestHandlerFactory);

	// A write to a connection that the client closed must give an error,
	// not end the process: ignored before any server accepts connections.
	std::signal(SIGPIPE, SIG_IGN);

	LocalServer& localServer = LocalServer::instance();
	localServer.registerFactory(jsonFactory);
	localServer.registerFactory(verificationFactory);
	localServer.registerFactory(stateFactory);
	localServer.startServer();
	// Set only once startServer() has returned; tearDown() stops and releases the local server
	// only when it is set.
	_localServerStarted = true;

	// The pointer is kept beside the registered instance so that tearDown() can unregister the
	// service first and delete it afterwards.
	reachabilityService = new Network::DefaultReachabilityService;
	Network::ReachabilityService::setInstance(reachabilityService);

	Server& server = Server::instance();
	// The JSON, verification and state factories are the same objects the local server uses; the
	// other factories are registered with the public server only.
	server.registerFactory(jsonFactory);
	server.registerFactory(verificationFactory);
	server.registerFactory(FactoryPtr(new Network::ServerPresenceRequestHandlerFactory));
	server.registerFactory(stateFactory);
	server.registerFactory(FactoryPtr(new Network::ItemRequestHandlerFactory));
	server.registerFactory(FactoryPtr(new Network::ItemDownloadRequestHandlerFactory));
	server.registerFactory(FactoryPtr(new Network::TestDataRequestHandlerFactory));
	server.registerFactory(FactoryPtr(new Network::ServerBenchmarkRequestHandlerFactory));
	// The live-session registry, and what ends its sessions when the server stops.
	Transcoding::TranscodingManager* liveSessions = Transcoding::TranscodingManager::instance();
	// The registry is looked up when the closer runs, not captured. The closer must stay set until
	// tearDown() has closed the sessions.
	Server::setLiveSessionsCloser([] { Transcoding::TranscodingManager::instance()->closeAllSessions(); });
	server.registerFactory(FactoryPtr(new Transcoding::TranscodingRequestHandler::Factory(*liveSessions)));
	server.registerFactory(FactoryPtr(new StyleSheetRequestHandlerFactory));
	server.registerFactory(FactoryPtr(new Network::ClearRequestHandlerFactory));
	Networking::XMPPServices::install();
	Networking::TrackerService::TrackerConfigurationRetriever::install();

	Model::SharingConfiguration sharingConfiguration;
	sharingConfiguration.load();
	sharingConfiguration.apply();

	Model::IndexingService::instance().registerIndexer(Model::Indexer::Ptr(new Model::MusicIndexer));
	Network::ClearRequestHandlerFactory::setMediaInfoStoreClearer([]
	{
		Model::MediaInfoStore::instance().clearMediaInfoStore();
	});
	Model::MediaInfoService::setInstance(&Model::DefaultMediaInfoService::instance());
	// A static object is registered, so the tear-down only unregisters it and never deletes it.
	Model::ThumbnailScaler::setInstance(&thumbnailScaler);
	Network::ClearRequestHandlerFactory::setMediaBlacklistClearer([]
	{
		Model::DefaultMediaInfoService::instance().clearBlacklist();
	});

	fileSystemLoader = new Model::FileSystemLoader;
	Model::ItemLoader::registerLoader(fileSystemLoader);
	// The conversion folder share and its loader exist now: the queue takes
	// up what the last run left and its loop starts.
	Model::ConversionService::createInstance(
		new Model::ConversionServiceImpl(Model::ConversionHistory::instance(), Model::ManagerState::instance()));

	// These calls add methods to the factory object already registered with both servers, so one
	// registration serves both.
	Model::ItemLoader::JsonHandler::registerHandlers(*_jsonFactory);
	Model::PlaybackService::JsonHandler::registerHandlers(*_jsonFactory, *liveSessions);
	Model::ConversionService::JsonHandler::registerHandlers(*_jsonFactory);
	Model::ServerControlService::JsonHandler::registerHandlers(*_jsonFactory);
	Model::SharedDataManager::JsonHandler::registerHandlers(*_jsonFactory);
	Network::ItemMapRequestHandler::registerHandlers(*_jsonFactory);
	Network::DownloadQueueRequestHandler::registerHandlers(*_jsonFactory);
	Model::SnapshotService::JsonHandler::registerHandlers(*_jsonFactory);

	Model::ItemCleanupManager::instance();

	// Only now may outside clients come: earlier, their calls of the
	// methods just registered would be answered "Unknown method.".
	server.startServer();
	_publicServerStarted = true;

	{
		// stop() reads _mainLoop from other threads. If it came before this point it found null
		// and left only _quitRequested, which runMainLoop() checks.
		std::lock_guard<std::mutex> lock(_mutex);
		_mainLoop = g_main_loop_new(nullptr, FALSE);
	}
	// Must precede the signal, because a waiter woken by it reads this flag at once.
	_startSucceeded = true;
	_started.set();
}

void MediaManager::runMainLoop()
{
	GMainLoop* loop = nullptr;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		// A stop during start-up ends here: the loop is never entered and start() goes straight to
		// the tear-down.
		if (_quitRequested)
			return;
		// An own reference keeps the loop alive after the mutex is released, whatever happens to
		// the manager's reference.
		loop = g_main_loop_ref(_mainLoop);
	}
	// Somebody else turns the loop in this mode, so this thread just sleeps until stop(). A stop
	// that comes just before the wait is not lost, since _quit stays set.
	if (_externalMainLoop)
	{
		g_main_loop_unref(loop);
		_quit.wait();
		return;
	}
	// Runs without the mutex; holding it here would block stop(), which needs it to queue the
	// quit.
	g_main_loop_run(loop);
	g_main_loop_unref(loop);
}

// Goes from the outside in: first no new requests, then no running work, then the release of the
// shared instances. A step that throws is logged and makes the result false, but the following
// steps still run, so one failure does not leave the rest standing.
bool MediaManager::tearDown()
{
	bool ok = true;
	auto step = [this, &ok](const char* name, const std::function<void()>& work)
	{
		try
		{
			work();
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_ERROR("Shut-down step '%s' failed: %s", name, e.displayText().c_str());
			ok = false;
		}
		catch (std::exception& e)
		{
			VXF_LOG_ERROR("Shut-down step '%s' failed: %s", name, e.what());
			ok = false;
		}
	};

	// If start-up failed between the two servers, for instance, the public server's stop and
	// release are skipped while the local server's are done.
	if (_publicServerStarted)
		step("stop public server", [] { Server::instance().stopServer(); });
	step("XMPP services", [] { Networking::XMPPServices::uninstall(); });
	if (_localServerStarted)
		step("stop local server", [] { LocalServer::instance().stopServer(); });
	// After both servers: no call reaches the queue any more. A running
	// conversion is stopped with its file kept.
	step("stop conversions", [] { shutDownConversions(); });
	// Both ways to the service, the registered instance and the blacklist clearer, are cut before
	// its analyses are cancelled.
	step("cancel analyses", []
	{
		Model::MediaInfoService::setInstance(nullptr);
		Network::ClearRequestHandlerFactory::setMediaBlacklistClearer(Network::ClearRequestHandlerFactory::ClearAction());
		Model::DefaultMediaInfoService::instance().cancelAll();
	});
	// Releasing is kept apart from stopping: the server objects go only after the conversions and
	// analyses have been told to end.
	if (_publicServerStarted)
		step("release public server", [] { Server::releaseInstance(); });
	if (_localServerStarted)
		step("release local server", [] { LocalServer::releaseInstance(); });
	step("close live sessions", []
	{
		// Has to come before the closer is emptied on the next line. The step does not depend on
		// the server flags, so it also covers a start-up that failed early.
		Server::closeLiveSessions();
		Server::setLiveSessionsCloser(std::function<void()>());
	});
	step("reachability", []
	{
		// Unregistered before the deletion so that nobody can fetch a dangling pointer. If
		// start-up never got as far as creating the service, the pointer is null and the delete
		// does nothing. The service's destructor lets go of its connection checker before
		// finalCleanup() runs.
		Network::ReachabilityService::setInstance(nullptr);
		delete reachabilityService;
		reachabilityService = nullptr;
		Network::ConnectionAvailabilityChecker::finalCleanup();
		// The last unregistration gets a short while; then it is aborted
		// and nothing of it connects afterwards.
		if (!Networking::TrackerService::TrackerServices::finish(TRACKER_STOP_MS))
			VXF_LOG_INFO_STATIC("The tracker did not answer in time; its calls were aborted");
	});
	step("TLS contexts", [] { Network::NetworkSettingsInitializer::instance()->uninitialize(); });
	step("media elements", [] { Transcoding::Bootstrap::deinit(); });
	// The queue was stopped much earlier and is released here, still ahead of the shared state,
	// because the service was constructed with ManagerState's instance.
	step("release conversions", [] { Model::ConversionService::releaseInstance(); });
	step("release shares", [] { Model::ShareManager::releaseInstance(); });
	step("release media information service", []
	{
		Model::ThumbnailScaler::setInstance(nullptr);
		Model::DefaultMediaInfoService::releaseInstance();
	});
	step("release indexing", [] { Model::IndexingService::releaseInstance(); });
	step("release media information store", []
	{
		// The clearer calls MediaInfoStore::instance(), so it is removed before the store is
		// released.
		Network::ClearRequestHandlerFactory::setMediaInfoStoreClearer(Network::ClearRequestHandlerFactory::ClearAction());
		Model::MediaInfoStore::releaseInstance();
	});
	step("release shared data", [] { Model::SharedDataManager::releaseInstance(); });
	step("release shared state", [] { Model::ManagerState::releaseInstance(); });
	step("release authentication", [] { Model::AuthenticationManager::releaseInstance(); });
	step("release item clean-up", [] { Model::ItemCleanupManager::releaseInstance(); });
	return ok;
}

void MediaManager::finish()
{
	{
		// Set under the mutex so that stop() gets a consistent answer: it either sees the end and
		// returns, or sees false and waits for the signal below, which is still to come.
		std::lock_guard<std::mutex> lock(_mutex);
		_finished = true;
	}
	VXF_LOG_INFO("Server core stopped");
	_stopped.set();
	_jsonFactory = nullptr;
}

// Zero or a negative number only polls; 5 waits up to 5000 ms. False means either that the time
// ran out or that the start failed, and the caller cannot tell which.
bool MediaManager::waitForStart(int seconds)
{
	bool signalled = false;
	if (seconds <= 0)
		signalled = _started.tryWait(0);
	else
		signalled = _started.tryWait(static_cast<long>(seconds) * 1000);
	return signalled && _startSucceeded;
}

// Takes effect only if set before runMainLoop() looks at it, which it does once; call it before
// start().
void MediaManager::setExternalMainLoop(bool external)
{
	_externalMainLoop = external;
}

// May be called from any thread with async set. Without it the call blocks until the tear-down is
// complete, so it must not come from the thread that is inside start(), a main-loop callback
// included: that thread would wait for itself.
void MediaManager::stop(bool async)
{
	bool wait = false;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		// Stays set, so a stop() before start() makes the later start() run its start-up and then
		// go directly to the tear-down.
		_quitRequested = true;
		_quit.set();
		if (_mainLoop && !_finished)
		{
			// Quits a running loop, and one that is about to run as soon as
			// it starts (g_main_loop_quit alone is lost before the run).
			GSource* source = g_idle_source_new();
			// The source gets its own loop reference, given back through the destroy notification,
			// so the loop outlives the callback even if the manager drops its reference first.
			g_source_set_callback(source, quitLoop, g_main_loop_ref(_mainLoop),
				reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
			g_source_attach(source, g_main_loop_get_context(_mainLoop));
			// The context holds its own reference since the attach; this gives back the creator's.
			g_source_unref(source);
		}
		// Nothing to wait for before start() was entered or after finish(). The value is taken
		// under the mutex, but the wait happens outside it, because finish() needs the mutex
		// before it can signal.
		wait = _entered && !_finished;
	}
	if (!async && wait)
		_stopped.wait();
}

} } // namespace Vornex::Tindral
