/*
 * Builds the preferences window and runs its server and advanced pages. Clicks become requests to
 * VXServerInterface; the server switches, status line and PIN are redrawn when a state report
 * arrives through the block registered in the constructor. The custom port may be typed in or read
 * from the server, and both ways meet in setCustomPort. Server answers may come after the
 * controller is gone, so the callbacks that use it hold a share of the _alive flag and check it
 * first. Closing the window only hides it and ends the state reports; deleting the controller
 * destroys it.
 */
#include "UI/VXPreferencesController.h"

#include "UI/Alert.h"
#include "UI/Links.h"
#include "UI/VXAccountsController.h"
#include "UI/VXLoginItems.h"
#include "UI/VXServerInterface.h"
#include "UI/VXStatusController.h"
#include "UI/Widgets.h"

#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Platform/SystemLog.h"
#include "Vornex/Platform/Workspace.h"
#include "Vornex/Tindral/Logging/LogArchive.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"
#include "Vornex/Tindral/Networking/ManagerStateItems.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace Quillon {
namespace UI {

using Vornex::Foundation::AutoPtr;
using Vornex::Platform::Workspace;
using Vornex::Tindral::Model::SharingConfiguration;
using Vornex::Tindral::Network::ServerStateItem;
using Vornex::Tindral::Networking::PortMapping::PortMappingState;
using Vornex::Tindral::Networking::getManagerStateItem;
using Vornex::Tindral::Transcoding::TranscodingPreferences;

namespace {

// Both ends are allowed. The error text in validateCustomPort() spells out the same two numbers,
// so a change here must be made there too.
enum
{
	MIN_PORT = 1024,
	MAX_PORT = 55000
};

GtkWidget* row(GtkWidget* box)
{
	GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
	gtk_box_pack_start(GTK_BOX(box), line, FALSE, FALSE, 0);
	return line;
}

void pack(GtkWidget* box, GtkWidget* widget)
{
	gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
}

} // namespace

VXPreferencesController* VXPreferencesController::controller()
{
	return new VXPreferencesController;
}

// The order matters: build() creates the widgets and the foldersStore that the later steps write
// to, and the configuration must be loaded before reloadFolders() and updateUI() read it. A
// _customPort of 0 means that no port is known yet, a _token of 0 that no block is registered.
VXPreferencesController::VXPreferencesController():
	window(nullptr),
	_token(0),
	_customPort(0),
	_updating(false),
	_alive(std::make_shared<bool>(true))
{
	build();
	// Window load.
	_sharingConfiguration.load();
	reloadFolders();
	std::shared_ptr<bool> alive = _alive;
	_token = VXServerInterface::instance()->registerBlock([this, alive](const Json::Value& state)
	{
		if (*alive)
			updateStatusForServerState(state);
	});
	updateUI();
	updateCustomPort();
}

// Clears the flag before anything is torn down, so that a late server answer returns at once
// instead of touching destroyed widgets.
VXPreferencesController::~VXPreferencesController()
{
	*_alive = false;
	// The accounts sheet holds a pointer to _sharingConfiguration, a member of this object, and
	// its window is transient for this one, so it goes first.
	_accountsController.reset();
	if (_token)
	{
		if (VXServerInterface* serverInterface = VXServerInterface::existing())
			serverInterface->unregisterBlock(_token);
	}
	// The login observer writes to startAtLoginSwitch without checking the flag, so it must be
	// gone before the window takes that switch with it.
	_loginItems.reset();
	if (window)
		gtk_widget_destroy(window);
	Vornex::Platform::SystemLog::write("VXPreferencesController dealloc");
}

void VXPreferencesController::build()
{
	window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(window), "Quillon Preferences");
	gtk_window_set_default_size(GTK_WINDOW(window), 560, 440);
	g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean
	{
		gtk_widget_hide(widget);
		static_cast<VXPreferencesController*>(self)->windowWillClose();
		// TRUE stops GTK from destroying the window on close, so the widget pointers stay valid
		// until the destructor runs.
		return TRUE;
	}), this);
	GtkWidget* notebook = gtk_notebook_new();
	gtk_container_add(GTK_CONTAINER(window), notebook);
	buildServerPage(notebook);
	buildSharingPage(notebook);
	buildAdvancedPage(notebook);
	// Must come before the three hides below, since it would bring those widgets back. The window
	// itself is not shown here.
	gtk_widget_show_all(notebook);
	gtk_widget_hide(doubleNATInfoButton);
	gtk_widget_hide(customPortError);
	gtk_widget_hide(vlcTipContainer);
}

void VXPreferencesController::buildServerPage(GtkWidget* notebook)
{
	GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_set_border_width(GTK_CONTAINER(page), 12);

	GtkWidget* line = row(page);
	serverRunningControl[0] = gtk_radio_button_new_with_label(nullptr, "Running");
	serverRunningControl[1] = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(serverRunningControl[0]), "Stopped");
	for (GtkWidget* segment: serverRunningControl)
	{
		gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(segment), FALSE);
		// A change in a radio group fires toggled twice, once on the button that goes off and once
		// on the one that goes on. Acting only on the active one sends a single start or stop.
		Widgets::onSignal(segment, "toggled", [this, segment]
		{
			if (Widgets::active(segment))
				serverRunningSelector();
		});
		pack(line, segment);
	}
	// Router and mapping messages run long: wrapped, they keep the window narrow.
	portMappingStatusField = Widgets::wrappingLabel("", 40);
	pack(line, portMappingStatusField);
	doubleNATInfoButton = Widgets::button("Double NAT?", [this] { doubleNATInfoClicked(); });
	pack(line, doubleNATInfoButton);

	enableAccessFromInternet = Widgets::check("Enable access from the internet", [this] { enableAccessFromInternetSelected(); });
	pack(page, enableAccessFromInternet);
	enableAutomaticPortMapping = Widgets::check("Map the port on the router automatically",
		[this] { enableAutomaticPortMappigSelected(); });
	pack(page, enableAutomaticPortMapping);

	line = row(page);
	serverPinLabel = Widgets::label("Server PIN:");
	serverPinField = Widgets::label("");
	gtk_label_set_selectable(GTK_LABEL(serverPinField), TRUE);
	testConnectionButton = Widgets::button("Test Connection", [this] { testConnectionClicked(); });
	pack(line, serverPinLabel);
	pack(line, serverPinField);
	pack(line, testConnectionButton);

	line = row(page);
	listenOnCustomPort = Widgets::check("Listen on port", [this] { listenOnCustomPortChanged(); });
	customPortField = gtk_entry_new();
	gtk_entry_set_width_chars(GTK_ENTRY(customPortField), 7);
	// Runs on Enter and again when the field loses focus. A bad entry shows the error and puts the
	// last known port back, or an empty text while that is still 0. After 80 is entered over 8080
	// the field shows 8080 again; leaving it then validates 8080 and hides the error.
	auto commitPort = [this]
	{
		int port = 0;
		std::string error;
		if (validateCustomPort(Widgets::text(customPortField), port, error))
		{
			gtk_widget_hide(customPortError);
			setCustomPort(port);
		}
		else
		{
			gtk_label_set_text(GTK_LABEL(customPortError), error.c_str());
			gtk_widget_show(customPortError);
			gtk_entry_set_text(GTK_ENTRY(customPortField), _customPort ? std::to_string(_customPort).c_str() : "");
		}
	};
	Widgets::onSignal(customPortField, "activate", commitPort);
	// The handler gets a heap copy of commitPort, which the destroy notify deletes along with the
	// signal connection. Returning FALSE lets the entry do its own focus-out work as well.
	g_signal_connect_data(customPortField, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean
	{
		(*static_cast<std::function<void()>*>(data))();
		return FALSE;
	}), new std::function<void()>(commitPort), [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
		GConnectFlags(0));
	customPortError = Widgets::wrappingLabel("", 30);
	pack(line, listenOnCustomPort);
	pack(line, customPortField);
	pack(line, customPortError);

	vlcTipContainer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
	vlcTipLabel = Widgets::wrappingLabel("", 50);
	pack(vlcTipContainer, vlcTipLabel);
	pack(vlcTipContainer, Widgets::button("More…", [this] { VLCHintClicked(); }));
	pack(page, vlcTipContainer);

	pack(page, Widgets::button("Show Server Status", [this] { showServerStatus(); }));
	gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new("Server"));
}

void VXPreferencesController::buildAdvancedPage(GtkWidget* notebook)
{
	GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_set_border_width(GTK_CONTAINER(page), 12);
	GtkWidget* available = Widgets::label(hardwareAccelerationAvailable() ? "Hardware acceleration is available."
		: "Hardware acceleration is not available on this computer.");
	pack(page, available);
	decodingSwitch = Widgets::check("Use hardware-accelerated decoding",
		[this] { setEnableHardwareAcceleratedDecoding(Widgets::active(decodingSwitch)); });
	encodingSwitch = Widgets::check("Use hardware-accelerated encoding",
		[this] { setEnableHardwareAcceleratedEncoding(Widgets::active(encodingSwitch)); });
	Widgets::setActive(decodingSwitch, enableHardwareAcceleratedDecoding());
	Widgets::setActive(encodingSwitch, enableHardwareAcceleratedEncoding());
	pack(page, decodingSwitch);
	pack(page, encodingSwitch);
	pack(page, Widgets::button("About Hardware Acceleration", [this] { hardwareAccelerationInfoClicked(); }));

	_loginItems.reset(new VXLoginItems);
	startAtLoginSwitch = Widgets::check("Start Quillon at login", [this]
	{
		_loginItems->setStartAtLogin(Widgets::active(startAtLoginSwitch));
	});
	Widgets::setActive(startAtLoginSwitch, _loginItems->startAtLogin());
	_loginItems->setObserver([this] { Widgets::setActive(startAtLoginSwitch, _loginItems->startAtLogin()); });
	pack(page, startAtLoginSwitch);

	GtkWidget* line = row(page);
	pack(line, Widgets::button("Create Log Archive", [this] { createArchiveClicked(); }));
	pack(line, Widgets::button("Show Logs", [this] { showLogsInFinderClicked(); }));
	gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new("Advanced"));
}

// A window already on screen is just raised. Otherwise the VLC check comes first and the window
// appears from its answer, with the hint already set. The parameter hides the method of the same
// name, hence the this-> in both calls.
void VXPreferencesController::showControllerWindow(bool missingCodec)
{
	if (gtk_widget_get_visible(window))
	{
		gtk_window_present(GTK_WINDOW(window));
		if (missingCodec)
			this->missingCodec();
		return;
	}
	std::shared_ptr<bool> alive = _alive;
	VXServerInterface::instance()->hasPluginVLC([this, alive, missingCodec](int status)
	{
		if (!*alive)
			return;
		showVLCHint(status);
		gtk_window_present(GTK_WINDOW(window));
		if (missingCodec)
			this->missingCodec();
	});
}

void VXPreferencesController::showVLCHint(int status)
{
	if (status == 1)
	{
		gtk_widget_hide(vlcTipContainer);
		return;
	}
	gtk_label_set_text(GTK_LABEL(vlcTipLabel), status == 0
		? "TIP: Install VLC 2.0 (32/64 bits version) to get support for more codecs."
		: "You have VLC installed but it is not universal. Please install the 32/64 bits version of VLC.");
	gtk_widget_show(vlcTipContainer);
}

void VXPreferencesController::setCloseBlock(const std::function<void()>& block)
{
	_closeBlock = block;
}

// The token goes to 0 so that the destructor does not unregister it a second time. The block comes
// last, so this method uses no member after the opener's code has run.
void VXPreferencesController::windowWillClose()
{
	if (_token)
	{
		if (VXServerInterface* serverInterface = VXServerInterface::existing())
			serverInterface->unregisterBlock(_token);
		_token = 0;
	}
	if (_closeBlock)
		_closeBlock();
}

void VXPreferencesController::missingCodec()
{
	const int choice = Alert{"Missing Codec",
		"You seem to have tried to play file in format that is currently not recognizable\nby Quillon.\n\n"
		"This can be most likely be resolved with just a few clicks by installing some additional software.",
		{"Install Software", "Not Now", "Don't Show This Again"}}.run(GTK_WINDOW(window));
	if (choice == 0)
		VLCHintClicked();
	// The report is cleared whichever button was pressed; only the third, index 2, passes true.
	VXServerInterface::instance()->clearMissingCodecReport(choice == 2, [] {});
}

// Either item may be absent from the report. Without the server item the switches and the PIN keep
// their last values. The status line says that the server is not running when it is stopped, else
// it takes the mapping's description, or goes blank when there is no mapping item.
void VXPreferencesController::updateStatusForServerState(const Json::Value& state)
{
	AutoPtr<ServerStateItem> server = getManagerStateItem<ServerStateItem>(state);
	AutoPtr<PortMappingState> portMapping = getManagerStateItem<PortMappingState>(state);
	if (server)
	{
		const auto serverState = server->state();
		// Starting counts as running, so the switch does not fall back to Stopped while the server
		// comes up; the remaining states select Stopped.
		const bool running = serverState == Vornex::Tindral::Network::eServerRunning
			|| serverState == Vornex::Tindral::Network::eServerStarting;
		Widgets::setActive(serverRunningControl[running ? 0 : 1], true);
		Widgets::setActive(enableAccessFromInternet, server->externalAccess());
		Widgets::setActive(enableAutomaticPortMapping, server->portMapping());
		gtk_widget_set_sensitive(enableAutomaticPortMapping, server->externalAccess());
		for (GtkWidget* widget: {serverPinLabel, serverPinField, testConnectionButton})
			gtk_widget_set_visible(widget, server->externalAccess());
		gtk_label_set_text(GTK_LABEL(serverPinField), formatServerPin(server->pin()).c_str());
	}
	if (server && server->state() == Vornex::Tindral::Network::eServerStopped)
		gtk_label_set_text(GTK_LABEL(portMappingStatusField), "Server Not Running");
	else if (!portMapping)
	{
		gtk_label_set_text(GTK_LABEL(portMappingStatusField), "");
		gtk_widget_hide(doubleNATInfoButton);
		return;
	}
	else
		gtk_label_set_text(GTK_LABEL(portMappingStatusField), portMapping->description().c_str());
	// A stopped server gets here even without a mapping item, hence the null test.
	gtk_widget_set_visible(doubleNATInfoButton,
		portMapping && portMapping->status() == Vornex::Tindral::Networking::PortMapping::MAPPING_SUCCEEDED_DOUBLE_NAT);
}

// Groups a nine-character PIN in threes, 123456789 becoming 123 456 789, and returns one of
// another length unchanged.
std::string VXPreferencesController::formatServerPin(const std::string& pin)
{
	if (pin.size() != 9)
		return pin;
	return pin.substr(0, 3) + " " + pin.substr(3, 3) + " " + pin.substr(6, 3);
}

void VXPreferencesController::serverRunningSelector()
{
	if (Widgets::active(serverRunningControl[0]))
		VXServerInterface::instance()->startServer();
	else
		VXServerInterface::instance()->stopServer();
}

void VXPreferencesController::enableAccessFromInternetSelected()
{
	if (Widgets::active(enableAccessFromInternet))
		VXServerInterface::instance()->startExternalAccess();
	else
		VXServerInterface::instance()->stopExternalAccess();
}

void VXPreferencesController::enableAutomaticPortMappigSelected()
{
	if (Widgets::active(enableAutomaticPortMapping))
		VXServerInterface::instance()->startPortMapping();
	else
		VXServerInterface::instance()->stopPortMapping();
}

// Sends two separate requests, each with its own answer. A port that differs from _customPort
// makes setCustomPort() write it back and call this method again.
void VXPreferencesController::updateCustomPort()
{
	std::shared_ptr<bool> alive = _alive;
	VXServerInterface::instance()->getUseCustomInitialPort([this, alive](bool use)
	{
		if (!*alive)
			return;
		Widgets::setActive(listenOnCustomPort, use);
		gtk_widget_set_visible(customPortField, use);
	});
	VXServerInterface::instance()->getCustomInitialPort([this, alive](int port)
	{
		if (*alive)
			setCustomPort(port);
	});
}

// The test for an unchanged port is what ends the round trip with updateCustomPort(). When 8080 is
// entered over 0 it is stored and sent, the reply calls updateCustomPort(), the server reports
// 8080, and the second call returns at once. The range is not checked here; a typed value has been
// through validateCustomPort() before.
void VXPreferencesController::setCustomPort(int port)
{
	if (port == _customPort)
		return;
	_customPort = port;
	gtk_entry_set_text(GTK_ENTRY(customPortField), std::to_string(port).c_str());
	std::shared_ptr<bool> alive = _alive;
	VXServerInterface::instance()->setCustomInitialPort(port, [this, alive]
	{
		if (*alive)
			updateCustomPort();
	});
}

int VXPreferencesController::customPort() const
{
	return _customPort;
}

// Leaves port alone on failure and error alone on success. strtol puts end at the start of the
// text when it finds no number, which refuses an empty field; 1023 and 55001 parse but miss the
// range.
bool VXPreferencesController::validateCustomPort(const std::string& text, int& port, std::string& error)
{
	char* end = nullptr;
	const long value = std::strtol(text.c_str(), &end, 10);
	if (end != text.c_str() && value >= MIN_PORT && value <= MAX_PORT)
	{
		port = static_cast<int>(value);
		return true;
	}
	error = "Port must be an integer value in range from 1024 to 55000";
	return false;
}

// The port field is shown or hidden by the server's answer in updateCustomPort(), not by the click
// itself.
void VXPreferencesController::listenOnCustomPortChanged()
{
	std::shared_ptr<bool> alive = _alive;
	VXServerInterface::instance()->setUseCustomInitialPort(Widgets::active(listenOnCustomPort), [this, alive]
	{
		if (*alive)
			updateCustomPort();
	});
}

// The button stays off until the answer comes, so that a second click cannot start another test
// meanwhile. It is switched on again before the alert, which is skipped when the title is empty.
void VXPreferencesController::testConnectionClicked()
{
	gtk_widget_set_sensitive(testConnectionButton, FALSE);
	std::shared_ptr<bool> alive = _alive;
	VXServerInterface::instance()->testRemoteConnection([this, alive](const std::string& title, const std::string& message)
	{
		if (!*alive)
			return;
		gtk_widget_set_sensitive(testConnectionButton, TRUE);
		if (!title.empty())
			Alert{title, message, {"Continue"}}.run(GTK_WINDOW(window));
	});
}

void VXPreferencesController::doubleNATInfoClicked()
{
	Workspace::open(Links::preferencesDoubleNATPage());
}

void VXPreferencesController::VLCHintClicked()
{
	Workspace::open(Links::codecsPage());
}

void VXPreferencesController::hardwareAccelerationInfoClicked()
{
	Workspace::open(Links::hardwareAccelerationPage());
}

// Opens the folder that holds the archive rather than the archive itself: for /tmp/logs.zip that
// is /tmp. An empty path means that no archive was made.
void VXPreferencesController::createArchiveClicked()
{
	const std::string path = Vornex::Tindral::Logging::LogArchive::createLogArchive();
	if (path.empty())
	{
		Alert{"Unable to create log archive", "", {"Continue"}}.run(GTK_WINDOW(window));
		return;
	}
	gchar* folder = g_path_get_dirname(path.c_str());
	Workspace::open(folder);
	g_free(folder);
}

void VXPreferencesController::showLogsInFinderClicked()
{
	Workspace::open(Vornex::Tindral::PathManager::instance()->getPath(Vornex::Tindral::PathManager::PATH_LOGS, false));
}

void VXPreferencesController::showServerStatus()
{
	VXStatusController::controller()->showWindow();
}

bool VXPreferencesController::hardwareAccelerationAvailable() const
{
	return TranscodingPreferences::instance()->getPreferenceValue(
		TranscodingPreferences::KEY_HARDWARE_ACCELERATION_AVAILABLE).boolValue;
}

bool VXPreferencesController::enableHardwareAcceleratedDecoding() const
{
	return TranscodingPreferences::instance()->getPreferenceValue(
		TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_DECODING).boolValue;
}

void VXPreferencesController::setEnableHardwareAcceleratedDecoding(bool on)
{
	TranscodingPreferences::instance()->setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_DECODING,
		TranscodingPreferences::Value(on));
}

bool VXPreferencesController::enableHardwareAcceleratedEncoding() const
{
	return TranscodingPreferences::instance()->getPreferenceValue(
		TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING).boolValue;
}

void VXPreferencesController::setEnableHardwareAcceleratedEncoding(bool on)
{
	TranscodingPreferences::instance()->setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING,
		TranscodingPreferences::Value(on));
}

// Hands out the live object, not a copy. A caller that changes it must call
// sharingConfigurationDidChange() for the change to be saved and reach the server.
SharingConfiguration& VXPreferencesController::sharingConfiguration()
{
	return _sharingConfiguration;
}

// Null until the accounts sheet is first opened, and again once its close block has given up the
// pointer.
VXAccountsController* VXPreferencesController::accountsController() const
{
	return _accountsController.get();
}

} } // namespace Quillon::UI
