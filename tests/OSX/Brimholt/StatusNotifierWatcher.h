/*
 * Plays both ends of the tray protocol for a test: it owns the watcher name so that a status item
 * can register, then calls that item directly to read its properties and menu. Registration
 * arrives through GLib callbacks, so the main context must be iterated before registered() can
 * turn true. The name and path recorded there address all later calls to the item, which therefore
 * have to wait for registered(). Those calls are synchronous and give up after 5 s.
 */
#ifndef QuillonTest_StatusNotifierWatcher_INCLUDED
#define QuillonTest_StatusNotifierWatcher_INCLUDED

// A stand-in StatusNotifierWatcher on the test's own session bus: records
// the status item that registers and reads and clicks its menu.

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace DesktopTest {

// GDBus checks incoming calls against this description before they reach the callbacks. The
// methods declare no results, which is why call() can answer both with an empty reply.
const char* const WATCHER_XML =
	"<node><interface name='org.kde.StatusNotifierWatcher'>"
	"<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
	"<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
	"<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
	"<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
	"<property name='ProtocolVersion' type='i' access='read'/>"
	"<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
	"<signal name='StatusNotifierHostRegistered'/>"
	"</interface></node>";

// The callbacks hold a pointer to this object, and it owns the connection, so it must stay in
// place and not be copied.
class Watcher
	/// Owns org.kde.StatusNotifierWatcher on the test's bus and records the
	/// item that registers.
{
public:
	// The object is registered before the name is requested, so a client that sees the name appear
	// finds the object there. A failed connection or request leaves ready() false.
	explicit Watcher(const std::string& address)
	{
		_bus = g_dbus_connection_new_for_address_sync(address.c_str(),
			GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
			nullptr, nullptr, nullptr);
		if (!_bus)
			return;
		GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
		static const GDBusInterfaceVTable vtable = {&Watcher::call, &Watcher::property, nullptr, {nullptr}};
		_registration = g_dbus_connection_register_object(_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
			nullptr, nullptr);
		g_dbus_node_info_unref(node);
		GVariant* reply = g_dbus_connection_call_sync(_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
			"org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
			G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
		if (reply)
		{
			guint32 result = 0;
			g_variant_get(reply, "(u)", &result);
			// Reply 1 says that we are the name's primary owner; with another reply, items would
			// register elsewhere.
			_owned = result == 1;
			g_variant_unref(reply);
		}
	}

	~Watcher()
	{
		if (_bus)
		{
			// An id of 0 means that nothing was registered. Unregistering comes first, while the
			// connection is still open.
			if (_registration)
				g_dbus_connection_unregister_object(_bus, _registration);
			g_dbus_connection_close_sync(_bus, nullptr, nullptr);
			g_object_unref(_bus);
		}
	}

	bool ready() const
	{
		return _owned;
	}

	bool registered() const
	{
		return !_itemName.empty();
	}

	// Returns the value taken out of its variant box, or null on an error or timeout. The caller
	// owns the reference and must unref it.
	GVariant* itemProperty(const char* name)
	{
		GVariant* reply = g_dbus_connection_call_sync(_bus, _itemName.c_str(), _itemPath.c_str(),
			"org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
			G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
		if (!reply)
			return nullptr;
		GVariant* value = nullptr;
		g_variant_get(reply, "(v)", &value);
		g_variant_unref(reply);
		return value;
	}

	// Accepts strings and object paths, since "Menu" is a path. A failed call or another type
	// gives an empty text.
	std::string itemText(const char* name)
	{
		GVariant* value = itemProperty(name);
		std::string text = value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
		if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
			text = g_variant_get_string(value, nullptr);
		if (value)
			g_variant_unref(value);
		return text;
	}

	std::vector<std::pair<int, std::string>> menu(const std::string& path)
		/// The top-level entries (id, label) of the item's dbusmenu.
	{
		std::vector<std::pair<int, std::string>> entries;
		const char* noProperties[] = {nullptr};
		// Asks for the tree below the root entry 0, to full depth and with all properties; just
		// the first level is read below.
		GVariant* reply = g_dbus_connection_call_sync(_bus, _itemName.c_str(), path.c_str(), "com.canonical.dbusmenu",
			"GetLayout", g_variant_new("(ii^as)", 0, -1, noProperties), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
		if (!reply)
			return entries;
		GVariant* layout = g_variant_get_child_value(reply, 1);
		GVariant* children = g_variant_get_child_value(layout, 2);
		for (gsize i = 0; i < g_variant_n_children(children); ++i)
		{
			// Children come as an array of variants, so each is unboxed before its id and
			// properties can be read.
			GVariant* boxed = g_variant_get_child_value(children, i);
			GVariant* child = g_variant_get_variant(boxed);
			gint32 id = 0;
			g_variant_get_child(child, 0, "i", &id);
			GVariant* properties = g_variant_get_child_value(child, 1);
			const gchar* label = nullptr;
			std::string text;
			// "&s" borrows the text from properties, so it is copied before the unref. An entry
			// without a label, such as a separator, keeps an empty text.
			if (g_variant_lookup(properties, "label", "&s", &label))
				text = label;
			entries.emplace_back(id, text);
			g_variant_unref(properties);
			g_variant_unref(child);
			g_variant_unref(boxed);
		}
		g_variant_unref(children);
		g_variant_unref(layout);
		g_variant_unref(reply);
		return entries;
	}

	// The id comes from menu(). A failed call is not reported, so a test has to watch for the
	// effect of the click.
	void click(const std::string& path, int id)
	{
		GVariant* reply = g_dbus_connection_call_sync(_bus, _itemName.c_str(), path.c_str(), "com.canonical.dbusmenu",
			"Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
			5000, nullptr, nullptr);
		if (reply)
			g_variant_unref(reply);
	}

private:
	static void call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
		GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
	{
		Watcher* watcher = static_cast<Watcher*>(data);
		if (std::string(method) == "RegisterStatusNotifierItem")
		{
			const gchar* service = nullptr;
			g_variant_get(parameters, "(&s)", &service);
			// An item may register with a path or with a bus name. "/item" from ":1.7" gives name
			// ":1.7" and path "/item"; "org.example.Item" gives that name and the default path. A
			// later registration replaces the earlier one.
			if (service && service[0] == '/')
			{
				watcher->_itemName = sender;
				watcher->_itemPath = service;
			}
			else
			{
				watcher->_itemName = service ? service : sender;
				watcher->_itemPath = "/StatusNotifierItem";
			}
		}
		// An invocation has to be answered, or the caller waits until its timeout; host
		// registrations get a reply too.
		g_dbus_method_invocation_return_value(invocation, nullptr);
	}

	static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
		gpointer data)
	{
		Watcher* watcher = static_cast<Watcher*>(data);
		const std::string which(name);
		if (which == "IsStatusNotifierHostRegistered")
			return g_variant_new_boolean(TRUE);
		if (which == "ProtocolVersion")
			return g_variant_new_int32(0);
		// The explicit length makes this an empty list before registration, not a list holding one
		// empty name.
		const gchar* items[] = {watcher->_itemName.c_str(), nullptr};
		return g_variant_new_strv(items, watcher->registered() ? 1 : 0);
	}

	GDBusConnection* _bus = nullptr;
	guint _registration = 0;
	bool _owned = false;
	// Empty until an item registers; registered() rests on this.
	std::string _itemName;
	std::string _itemPath;
};

} // namespace DesktopTest

#endif // QuillonTest_StatusNotifierWatcher_INCLUDED
