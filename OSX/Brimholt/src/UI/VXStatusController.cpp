/*
 * Builds the server status window in GTK and fills it from the JSON state that VXServerInterface
 * hands to the registered block. A controller starts as pending, becomes the open one in
 * showWindow(), and is deleted from an idle callback once its window is closed. stateChanged()
 * refills the two tables, keeps a merged copy of the conversion state, then updates the conversion
 * and network parts from it and from the new state. The widgets and the two file-level pointers
 * are touched without a lock, so the calls belong on the GTK main thread.
 */
#include "UI/VXStatusController.h"

#include "UI/Links.h"
#include "UI/VXServerInterface.h"
#include "UI/Widgets.h"

#include "Vornex/Platform/SystemLog.h"
#include "Vornex/Platform/Workspace.h"
#include "Vornex/Tindral/Network/ItemMappings.h"
#include "Vornex/Tindral/Network/LiveTranscodingSessions.h"
#include "Vornex/Tindral/Network/ManagerStateSessions.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"
#include "Vornex/Tindral/Networking/ManagerStateItems.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include <cmath>
#include <cstdio>

namespace Quillon {
namespace UI {

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Networking::getManagerStateItem;

namespace {

// The controller whose window was shown and, below it, one built but not yet shown. Each pointer
// owns its object, and showWindow() moves a controller from the second to the first.
VXStatusController* openController = nullptr;
VXStatusController* pendingController = nullptr;

// Column i of the view shows column i of the store as text, so there must be no more titles than
// store columns. The returned widget is the scroller, not the view.
GtkWidget* table(GtkListStore* store, const std::vector<const char*>& titles)
{
	GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
	// The view has taken its own reference. Dropping this one ties the store's life to the view,
	// so the store pointers kept in the class are borrowed and end with the window.
	g_object_unref(store);
	for (std::size_t i = 0; i < titles.size(); ++i)
		gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(titles[i],
			gtk_cell_renderer_text_new(), "text", static_cast<int>(i), nullptr));
	GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
	gtk_widget_set_size_request(scroller, -1, 90);
	gtk_container_add(GTK_CONTAINER(scroller), view);
	return scroller;
}

// The store copies the strings, so callers may pass temporaries. Cells fill the columns from 0 up
// and must not outnumber them.
void addRow(GtkListStore* store, const std::vector<std::string>& cells)
{
	GtkTreeIter iter;
	gtk_list_store_append(store, &iter);
	for (std::size_t i = 0; i < cells.size(); ++i)
		gtk_list_store_set(store, &iter, static_cast<int>(i), cells[i].c_str(), -1);
}

// Returns the value label, which starts as "n/a", and hands the title label back through the
// reference for callers that change its text later.
GtkWidget* pair(GtkWidget* grid, int row, const char* title, GtkWidget*& titleLabel)
{
	titleLabel = Widgets::label(title);
	GtkWidget* value = Widgets::label("n/a");
	gtk_grid_attach(GTK_GRID(grid), titleLabel, 0, row, 1, 1);
	gtk_grid_attach(GTK_GRID(grid), value, 1, row, 1, 1);
	return value;
}

} // namespace

// Repeated calls before showWindow() get the same pending object, so no second window is built.
VXStatusController* VXStatusController::controller()
{
	if (openController)
		return openController;
	if (!pendingController)
		pendingController = new VXStatusController;
	return pendingController;
}

void VXStatusController::closeOpen()
{
	delete openController;
	openController = nullptr;
	delete pendingController;
	pendingController = nullptr;
}

VXStatusController::VXStatusController():
	_token(0)
{
	window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(window), "Quillon Server Status");
	gtk_window_set_default_size(GTK_WINDOW(window), 620, 520);
	// Returning TRUE stops GTK from destroying the window by default. It is only hidden at first,
	// and the destructor destroys it later.
	g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean
	{
		static_cast<VXStatusController*>(self)->windowWillClose();
		return TRUE;
	}), this);
	GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_set_border_width(GTK_CONTAINER(page), 12);
	gtk_container_add(GTK_CONTAINER(window), page);

	GtkWidget* grid = gtk_grid_new();
	gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
	// Takes the title labels that never change; only the local address title is kept, for its
	// plural form.
	GtkWidget* title = nullptr;
	localAddress = pair(grid, 0, "Local Address:", localAddressLabel);
	localPort = pair(grid, 1, "Local Port:", title);
	externalAddress = pair(grid, 2, "External Address:", title);
	externalPort = pair(grid, 3, "External Port:", title);
	statusMessage = Widgets::wrappingLabel("", 40);
	gtk_grid_attach(GTK_GRID(grid), statusMessage, 0, 4, 2, 1);
	doubleNatHelpButton = Widgets::button("Double NAT?", [this] { doubleNatHelpClicked(); });
	gtk_grid_attach(GTK_GRID(grid), doubleNatHelpButton, 2, 4, 1, 1);
	gtk_box_pack_start(GTK_BOX(page), grid, FALSE, FALSE, 0);

	// Panes whose divider keeps 100 pixels from either end.
	GtkWidget* panes = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
	GtkWidget* upper = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
	gtk_box_pack_start(GTK_BOX(upper), Widgets::label("Connected clients"), FALSE, FALSE, 0);
	connectedUsersStore = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
	gtk_box_pack_start(GTK_BOX(upper), table(connectedUsersStore, {"User", "Device", "Address"}), TRUE, TRUE, 0);
	gtk_widget_set_size_request(upper, -1, 100);
	GtkWidget* lower = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
	gtk_box_pack_start(GTK_BOX(lower), Widgets::label("Playback"), FALSE, FALSE, 0);
	playbackStore = gtk_list_store_new(5, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
	gtk_box_pack_start(GTK_BOX(lower), table(playbackStore, {"Type", "Path", "User", "Device", "Address"}), TRUE, TRUE, 0);
	gtk_widget_set_size_request(lower, -1, 100);
	// Shrink FALSE makes the divider respect each pane's requested height of 100.
	gtk_paned_pack1(GTK_PANED(panes), upper, TRUE, FALSE);
	gtk_paned_pack2(GTK_PANED(panes), lower, TRUE, FALSE);
	gtk_box_pack_start(GTK_BOX(page), panes, TRUE, TRUE, 0);

	conversionsInactiveBox = Widgets::label("No conversions.");
	gtk_box_pack_start(GTK_BOX(page), conversionsInactiveBox, FALSE, FALSE, 0);
	conversionsActiveBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
	conversionFileName = Widgets::label("");
	conversionPaused = Widgets::label("Paused");
	conversionProgress = gtk_progress_bar_new();
	conversionTimeRemaining = Widgets::label("");
	for (GtkWidget* widget: {conversionFileName, conversionPaused, conversionProgress, conversionTimeRemaining})
		gtk_box_pack_start(GTK_BOX(conversionsActiveBox), widget, FALSE, FALSE, 0);
	conversionQueueStore = gtk_list_store_new(1, G_TYPE_STRING);
	gtk_box_pack_start(GTK_BOX(conversionsActiveBox), table(conversionQueueStore, {"Waiting"}), TRUE, TRUE, 0);
	gtk_box_pack_start(GTK_BOX(page), conversionsActiveBox, FALSE, FALSE, 0);
	gtk_widget_show_all(page);
	// Has to follow show_all, which would make the button visible again.
	// updateNetworkStateFromManagerState() shows it when needed.
	gtk_widget_hide(doubleNatHelpButton);

	// Window load.
	_token = VXServerInterface::instance()->registerBlock([this](const Json::Value& state) { stateChanged(state); });
	// show_all left both conversion boxes visible. With no state received yet, this call settles
	// on "No conversions."
	updateConversionState();
}

VXStatusController::~VXStatusController()
{
	// Zero means windowWillClose() has already unregistered the block; closeOpen() deletes without
	// that step and relies on this one.
	if (_token)
	{
		if (VXServerInterface* serverInterface = VXServerInterface::existing())
			serverInterface->unregisterBlock(_token);
	}
	gtk_widget_destroy(window);
	Vornex::Platform::SystemLog::write("VXStatusController dealloc");
}

void VXStatusController::showWindow()
{
	if (!openController)
	{
		openController = this;
		// Emptying the pending slot keeps closeOpen() from deleting the same object through both
		// pointers.
		if (pendingController == this)
			pendingController = nullptr;
	}
	gtk_window_present(GTK_WINDOW(window));
}

void VXStatusController::windowWillClose()
{
	// Cleared at once, so that controller() builds a new window while this one still waits for its
	// deletion.
	if (openController == this)
		openController = nullptr;
	if (VXServerInterface* serverInterface = VXServerInterface::existing())
		serverInterface->unregisterBlock(_token);
	// Tells the destructor that there is nothing left to unregister.
	_token = 0;
	gtk_widget_hide(window);
	// This runs inside the window's own delete-event handler, so the deletion, which destroys the
	// window, waits until the main loop is idle.
	g_idle_add(+[](gpointer data) -> gboolean
	{
		VXStatusController* controller = static_cast<VXStatusController*>(data);
		if (pendingController == controller)
			pendingController = nullptr;
		delete controller;
		return G_SOURCE_REMOVE;
	}, this);
}

void VXStatusController::stateChanged(const Json::Value& state)
{
	// Cleared before the lookup: when the state has no sessions item, the table ends up empty
	// instead of keeping old rows.
	gtk_list_store_clear(connectedUsersStore);
	if (AutoPtr<Vornex::Tindral::Network::ManagerStateSessions> sessions =
		getManagerStateItem<Vornex::Tindral::Network::ManagerStateSessions>(state))
	{
		for (const auto& entry: sessions->sessions())
			addRow(connectedUsersStore, {entry.second.userName, entry.second.deviceName, entry.second.address});
	}
	// Two sources share this table: transcodes come first, then direct accesses, told apart by the
	// first column.
	gtk_list_store_clear(playbackStore);
	if (AutoPtr<Vornex::Tindral::Network::LiveTranscodingSessions> live =
		getManagerStateItem<Vornex::Tindral::Network::LiveTranscodingSessions>(state))
	{
		for (const auto& entry: live->activeSessions())
			addRow(playbackStore, {"transcode", entry.second.path, entry.second.userName, entry.second.deviceName, entry.second.address});
	}
	if (AutoPtr<Vornex::Tindral::Network::ItemMappings> mappings =
		getManagerStateItem<Vornex::Tindral::Network::ItemMappings>(state))
	{
		for (const auto& entry: mappings->activeMappings())
			addRow(playbackStore, {"direct", entry.second.path, entry.second.userName, entry.second.deviceName, entry.second.address});
	}

	const Json::Value& conversion = state["ConversionState.state"];
	// Kept as a copy because updateConversionState() takes no argument. Anything but an object
	// becomes null, which reads as no conversions.
	_conversionState = conversion.isObject() ? conversion : Json::Value();
	if (_conversionState.isObject())
	{
		// The queue lies beside the state under its own key, so it is merged in here for
		// updateConversionState() to find.
		_conversionState["queue"] = state["ConversionState.queue"];
		_conversionState["finished"] = state["ConversionState.finished"];
	}
	updateConversionState();
	updateNetworkStateFromManagerState(state);
}

void VXStatusController::updateConversionState()
{
	gtk_list_store_clear(conversionQueueStore);
	const Json::Value& state = _conversionState;
	const bool hasCurrent = state.isObject() && state["currentItem"].isObject();
	const bool hasQueue = state.isObject() && state["queue"].isArray() && !state["queue"].empty();
	// Either one is enough for the active box: with a queue but no current item, the file name is
	// blank and the waiting list is still filled.
	if (!hasCurrent && !hasQueue)
	{
		gtk_widget_hide(conversionsActiveBox);
		gtk_widget_show(conversionsInactiveBox);
		return;
	}
	gtk_widget_show(conversionsActiveBox);
	gtk_widget_hide(conversionsInactiveBox);
	// The conditional yields a temporary copy whose life the reference extends, so asCString()
	// stays valid below.
	const Json::Value& name = hasCurrent ? state["currentItem"]["name"] : Json::Value();
	gtk_label_set_text(GTK_LABEL(conversionFileName), name.isString() ? name.asCString() : "");
	// The bar takes fractions from 0 to 1: a progress of 1.2 shows as full, a missing one as
	// empty.
	gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(conversionProgress),
		state["progress"].isNumeric() ? std::min(1.0, std::max(0.0, state["progress"].asDouble())) : 0.0);
	gtk_widget_set_visible(conversionPaused, state["paused"].isBool() && state["paused"].asBool());
	const Json::Value& remaining = state["secondsRemaining"];
	// A missing or negative estimate gives "Unknown", while 0 gives "00:00".
	gtk_label_set_text(GTK_LABEL(conversionTimeRemaining), remaining.isNumeric() && remaining.asDouble() >= 0
		? stringWithDuration(remaining.asDouble(), false).c_str() : "Unknown");
	if (hasQueue)
	{
		for (const Json::Value& entry: state["queue"])
		{
			// An entry without a usable name still gets a blank row, so the number of rows matches
			// the queue.
			const Json::Value& entryName = entry.isObject() ? entry["name"] : Json::Value();
			addRow(conversionQueueStore, {entryName.isString() ? entryName.asString() : ""});
		}
	}
}

void VXStatusController::updateNetworkStateFromManagerState(const Json::Value& state)
{
	AutoPtr<Vornex::Tindral::Network::ServerStateItem> server =
		getManagerStateItem<Vornex::Tindral::Network::ServerStateItem>(state);
	AutoPtr<Vornex::Tindral::Networking::PortMapping::PortMappingState> portMapping =
		getManagerStateItem<Vornex::Tindral::Networking::PortMapping::PortMappingState>(state);
	char number[32];
	const auto local = server ? server->localInterfaces() : Vornex::Tindral::Network::ServerStateItem::Interfaces();
	gtk_label_set_text(GTK_LABEL(localAddressLabel), local.size() >= 2 ? "Local Addresses:" : "Local Address:");
	// A non-empty list implies that server is not null, which the localPort() call below depends
	// on.
	if (!local.empty())
	{
		std::string joined;
		for (const auto& address: local)
			joined += (joined.empty() ? "" : ", ") + std::string(address);
		gtk_label_set_text(GTK_LABEL(localAddress), joined.c_str());
		std::snprintf(number, sizeof(number), "%i", server->localPort());
		gtk_label_set_text(GTK_LABEL(localPort), number);
	}
	else
	{
		gtk_label_set_text(GTK_LABEL(localAddress), "n/a");
		gtk_label_set_text(GTK_LABEL(localPort), "n/a");
	}
	const auto remote = portMapping ? portMapping->interfaces() : Vornex::Tindral::Networking::PortMapping::PortMappingState::Interfaces();
	if (!remote.empty())
	{
		// One address stands alone. With two or more, the first is marked as actual and the second
		// as on the router; further ones are not shown.
		const std::string text = remote.size() == 1 ? std::string(remote[0])
			: std::string(remote[0]) + " (actual), " + std::string(remote[1]) + " (on router)";
		gtk_label_set_text(GTK_LABEL(externalAddress), text.c_str());
		std::snprintf(number, sizeof(number), "%i", portMapping->remotePort());
		gtk_label_set_text(GTK_LABEL(externalPort), number);
	}
	else if (server && !server->remoteInterface().empty())
	{
		// No mapped interfaces: the server's own remote address is shown, with the local port as
		// the external one.
		gtk_label_set_text(GTK_LABEL(externalAddress), server->remoteInterface().c_str());
		std::snprintf(number, sizeof(number), "%i", server->localPort());
		gtk_label_set_text(GTK_LABEL(externalPort), number);
	}
	else
	{
		gtk_label_set_text(GTK_LABEL(externalAddress), "n/a");
		gtk_label_set_text(GTK_LABEL(externalPort), "n/a");
	}
	// A stopped server takes precedence over the port mapping's description.
	if (server && server->state() == Vornex::Tindral::Network::eServerStopped)
		gtk_label_set_text(GTK_LABEL(statusMessage), "Server Not Running");
	else
		gtk_label_set_text(GTK_LABEL(statusMessage), portMapping ? portMapping->description().c_str() : "");
	gtk_widget_set_visible(doubleNatHelpButton,
		portMapping && portMapping->status() == Vornex::Tindral::Networking::PortMapping::MAPPING_SUCCEEDED_DOUBLE_NAT);
}

std::string VXStatusController::stringWithDuration(double seconds, bool forceHour)
{
	// Rounding comes before the split, so 59.6 becomes 60 and prints "01:00", not "00:60".
	const long total = std::lround(seconds);
	const int hours = static_cast<int>(total / 3600);
	const int minutes = static_cast<int>((total / 60) % 60);
	const int rest = static_cast<int>(total % 60);
	char text[32];
	// 3725 seconds give "1:02:05". 75 seconds give "01:15", or "0:01:15" with forceHour.
	if (total >= 3600 || forceHour)
		std::snprintf(text, sizeof(text), "%i:%02i:%02i", hours, minutes, rest);
	else
		std::snprintf(text, sizeof(text), "%02i:%02i", minutes, rest);
	return text;
}

void VXStatusController::doubleNatHelpClicked()
{
	Vornex::Platform::Workspace::open(Links::statusDoubleNATPage());
}

} } // namespace Quillon::UI
