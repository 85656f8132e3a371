#include "UI/StatusItem.h"

#include "UI/Links.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace Quillon {
namespace UI {

namespace {

void popupMenu(GtkStatusIcon*, guint button, guint time, gpointer menu)
{
	gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

void activateMenu(GtkStatusIcon* icon, gpointer menu)
{
	popupMenu(icon, 0, gtk_get_current_event_time(), menu);
}

} // namespace

bool StatusItem::watcherRuns(GDBusConnection* bus)
{
	if (!bus)
		return false;
	GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
		"org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
		G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
	gboolean owned = FALSE;
	if (reply)
	{
		g_variant_get(reply, "(b)", &owned);
		g_variant_unref(reply);
	}
	return owned;
}

StatusItem::StatusItem(GtkWidget* menu):
	_menu(menu),
	_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
	_indicator(nullptr),
	_statusIcon(nullptr),
	_iconFolder(Links::resource("icons"))
{
	g_object_ref_sink(_menu);
	if (watcherRuns(_bus))
	{
		_indicator = app_indicator_new_with_path("quillon", "mac-menu-off", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
			_iconFolder.c_str());
		app_indicator_set_title(_indicator, "Quillon");
		app_indicator_set_menu(_indicator, GTK_MENU(_menu));
		app_indicator_set_status(_indicator, APP_INDICATOR_STATUS_ACTIVE);
	}
	else
	{
		G_GNUC_BEGIN_IGNORE_DEPRECATIONS
		_statusIcon = gtk_status_icon_new();
		gtk_status_icon_set_tooltip_text(_statusIcon, "Quillon");
		gtk_status_icon_set_title(_statusIcon, "Quillon");
		G_GNUC_END_IGNORE_DEPRECATIONS
		g_signal_connect(_statusIcon, "popup-menu", G_CALLBACK(popupMenu), _menu);
		g_signal_connect(_statusIcon, "activate", G_CALLBACK(activateMenu), _menu);
	}
	setIcon("mac-menu-off");
}

StatusItem::~StatusItem()
{
	if (_indicator)
		g_object_unref(_indicator);
	if (_statusIcon)
		g_object_unref(_statusIcon);
	g_object_unref(_menu);
	if (_bus)
		g_object_unref(_bus);
}

void StatusItem::setIcon(const std::string& name)
{
	_iconName = name;
	if (_indicator)
		app_indicator_set_icon_full(_indicator, name.c_str(), "Quillon");
	if (_statusIcon)
	{
		G_GNUC_BEGIN_IGNORE_DEPRECATIONS
		gtk_status_icon_set_from_file(_statusIcon, (_iconFolder + "/" + name + ".svg").c_str());
		G_GNUC_END_IGNORE_DEPRECATIONS
	}
}

const std::string& StatusItem::iconName() const
{
	return _iconName;
}

bool StatusItem::usesIndicator() const
{
	return _indicator != nullptr;
}

} } // namespace Quillon::UI
