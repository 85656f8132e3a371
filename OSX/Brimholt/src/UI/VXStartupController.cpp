#include "UI/VXStartupController.h"

#include "Application.h"
#include "QuillonVersion.h"
#include "UI/Alert.h"
#include "UI/MainQueue.h"
#include "UI/StatusItem.h"
#include "UI/VXAboutController.h"
#include "UI/VXPreferencesController.h"
#include "UI/VXServerInterface.h"
#include "UI/VXStatusController.h"

#include "Vornex/Platform/SingleInstance.h"
#include "Vornex/Platform/SystemLog.h"
#include "Vornex/Platform/UserDefaults.h"
#include "Vornex/Platform/Workspace.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"
#include "Vornex/Tindral/Networking/ManagerStateItems.h"
#include "Vornex/Tindral/PathManager.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <thread>

namespace Quillon {
namespace UI {

using Vornex::Platform::SystemLog;

namespace {

GtkWidget* addItem(GtkWidget* menu, const char* label, const std::function<void()>& action)
{
	GtkWidget* item = gtk_menu_item_new_with_label(label);
	auto* stored = new std::function<void()>(action);
	g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data)
	{
		(*static_cast<std::function<void()>*>(data))();
	}), stored, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
	gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
	gtk_widget_show(item);
	return item;
}

} // namespace

VXStartupController::VXStartupController(int& argc, char**& argv):
	_argc(argc),
	_argv(argv),
	_statusMenu(nullptr),
	_token(0),
	_initializing(false),
	_running(false),
	_lastIconRunning(false),
	_aborted(false),
	_lastMissingCodec(false),
	_terminated(false),
	_stopped(false),
	_exitStatus(0)
{
}

VXStartupController::~VXStartupController()
{
	if (_stopper.joinable())
		_stopper.join();
	// The stop's last word to the main thread must not find us gone.
	while (_terminated && !_stopped)
		g_main_context_iteration(nullptr, TRUE);
	_preferencesController.reset();
	_statusItem.reset();
	SystemLog::write("Startup Controller dealloc");
}

bool VXStartupController::alreadyRunning()
{
	return !Vornex::Platform::SingleInstance::acquire(
		Vornex::Tindral::PathManager::instance()->getPath(Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT));
}

void VXStartupController::awakeFromNib()
{
	SystemLog::write("Awake from nib");
	addStatusMenu();
	if (alreadyRunning())
	{
		SystemLog::write("Another copy of %s is already running.", QUILLON_NAME);
		Alert{"Another copy of " QUILLON_NAME " is already running.", "This copy will now quit.", {"OK"}}.run();
		_aborted = true;
		_exitStatus = 1;
		terminate();
		return;
	}
	_initializing = true;
	// No crash reporter on this platform.
	std::thread([this] { initApplication(); }).detach();
}

void VXStartupController::addStatusMenu()
{
	_statusMenu = gtk_menu_new();
	addItem(_statusMenu, "Preferences…", [this] { preferencesSelected(); });
	addItem(_statusMenu, "Conversion Folder", [this] { conversionFolderSelected(); });
	addItem(_statusMenu, "Server Status", [this] { serverStatusSelected(); });
	addItem(_statusMenu, "About Quillon", [this] { aboutSelected(); });
	GtkWidget* separator = gtk_separator_menu_item_new();
	gtk_menu_shell_append(GTK_MENU_SHELL(_statusMenu), separator);
	gtk_widget_show(separator);
	addItem(_statusMenu, "Quit Quillon", [this] { terminate(); });
	_statusItem.reset(new StatusItem(_statusMenu));
	updateIcon();
}

void VXStartupController::updateIcon()
{
	if (!_statusItem)
		return;
	if (!_statusItem->iconName().empty() && _running == _lastIconRunning)
		return;
	_statusItem->setIcon(_running ? "mac-menu-on" : "mac-menu-off");
	_lastIconRunning = _running;
}

void VXStartupController::initApplication()
{
	if (!applicationInit(_argc, _argv, true))
	{
		MainQueue::post([this] { startFailed(); });
		return;
	}
	// A quit during the start has closed the interface already: nothing
	// may open a new one.
	bool quitting = false;
	MainQueue::runSync([this, &quitting]
	{
		_initializing = false;
		quitting = _terminated;
		if (!quitting)
			_token = VXServerInterface::instance()->registerBlock([this](const Json::Value& state) { stateChanged(state); });
	});
	if (!quitting && !Vornex::Platform::UserDefaults::boolForKey("hasLaunchedBefore"))
	{
		MainQueue::runSync([this]
		{
			if (!_terminated)
				preferencesSelected();
		});
		Vornex::Platform::UserDefaults::setBool("hasLaunchedBefore", true);
	}
}

void VXStartupController::startFailed()
{
	if (_terminated)
		return;
	// A start that cannot succeed is not retried by the relauncher.
	stopLauncher();
	SystemLog::write("The server core did not start");
	Alert{"Quillon could not start its server.", "See the log for the reason.", {"Quit"}}.run();
	_exitStatus = 1;
	terminate();
}

void VXStartupController::stateChanged(const Json::Value& state)
{
	Vornex::Foundation::AutoPtr<Vornex::Tindral::Network::ServerStateItem> server =
		Vornex::Tindral::Networking::getManagerStateItem<Vornex::Tindral::Network::ServerStateItem>(state);
	_running = server && server->state() == Vornex::Tindral::Network::eServerRunning;
	updateIcon();

	const Json::Value& codecMissing = state["codecMissing"];
	const bool missing = codecMissing.isBool() && codecMissing.asBool();
	if (missing && !_lastMissingCodec)
		showPreferencesController(true);
	_lastMissingCodec = missing;
}

void VXStartupController::willTerminate()
{
	if (_aborted)
	{
		stopLauncher();
		_stopped = true;
		return;
	}
	_preferencesController.reset();
	VXStatusController::closeOpen();
	VXAboutController::closeOpen();
	// The menu stays, but offers nothing while the server stops.
	gtk_container_foreach(GTK_CONTAINER(_statusMenu), [](GtkWidget* item, gpointer)
	{
		gtk_widget_set_sensitive(item, FALSE);
	}, nullptr);
	// The waits of the stop (running calls, the core's orderly end) run on
	// a thread of their own, so that the loop goes on turning: the status
	// item and the windows answer, and the pipelines' bus watches on the
	// default context end what they are asked to end.
	std::function<void()> closeInterface = VXServerInterface::detach();
	_stopper = std::thread([this, closeInterface]
	{
		closeInterface();
		applicationCleanup();
		MainQueue::post([this]
		{
			_stopped = true;
			if (gtk_main_level() > 0)
				gtk_main_quit();
		});
	});
}

void VXStartupController::terminate()
{
	if (_terminated)
		return;
	_terminated = true;
	willTerminate();
	// Without a running loop (a refused copy, an embedding test) the stop
	// completes here; with one, the loop ends when the stop has.
	if (gtk_main_level() > 0)
		return;
	while (!_stopped)
		g_main_context_iteration(nullptr, TRUE);
	if (_stopper.joinable())
		_stopper.join();
}

void VXStartupController::showPreferencesController(bool missingCodec)
{
	if (!_preferencesController)
	{
		_preferencesController.reset(VXPreferencesController::controller());
		_preferencesController->setCloseBlock([this]
		{
			// Released once the window's own handlers have returned.
			VXPreferencesController* closing = _preferencesController.release();
			MainQueue::post([closing] { delete closing; });
		});
	}
	_preferencesController->showControllerWindow(missingCodec);
}

void VXStartupController::preferencesSelected()
{
	showPreferencesController(false);
}

void VXStartupController::conversionFolderSelected()
{
	Vornex::Tindral::Model::SharingConfiguration configuration;
	configuration.load();
	const std::string path = configuration.conversionFolderBookmark().resolvePath(false);
	Vornex::Platform::Workspace::open(path);
}

void VXStartupController::serverStatusSelected()
{
	VXStatusController::controller()->showWindow();
}

void VXStartupController::aboutSelected()
{
	VXAboutController::controller()->showWindow();
}

bool VXStartupController::initializing() const
{
	return _initializing;
}

bool VXStartupController::running() const
{
	return _running;
}

bool VXStartupController::aborted() const
{
	return _aborted;
}

int VXStartupController::exitStatus() const
{
	return _exitStatus;
}

StatusItem* VXStartupController::statusItem() const
{
	return _statusItem.get();
}

VXPreferencesController* VXStartupController::preferencesController() const
{
	return _preferencesController.get();
}

GtkWidget* VXStartupController::statusMenu() const
{
	return _statusMenu;
}

int VXStartupController::compareVersions(const std::string& first, const std::string& second)
{
	const double a = std::strtod(first.c_str(), nullptr);
	const double b = std::strtod(second.c_str(), nullptr);
	return a < b ? -1 : (a > b ? 1 : 0);
}

} } // namespace Quillon::UI
