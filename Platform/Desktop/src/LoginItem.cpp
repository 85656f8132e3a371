#include "Vornex/Platform/LoginItem.h"

#include "Vornex/Platform/AtomicFile.h"

#include <gio/gio.h>

#include <cstdio>

namespace Vornex {
namespace Platform {

namespace {

std::string autostartFolder()
{
	const char* config = g_getenv("XDG_CONFIG_HOME");
	std::string folder = config && *config ? config : std::string(g_get_home_dir()) + "/.config";
	return folder + "/autostart";
}

std::string quoteExec(const std::string& path)
	/// The desktop-entry rule: double quotes, with ", `, $ and \ escaped.
{
	std::string quoted = "\"";
	for (char c: path)
	{
		if (c == '"' || c == '`' || c == '$' || c == '\\')
			quoted += '\\';
		quoted += c;
	}
	return quoted + "\"";
}

std::string escapeValue(const std::string& text)
	/// A key-file value: backslashes doubled, line breaks escaped.
{
	std::string result;
	for (char c: text)
	{
		if (c == '\\')
			result += "\\\\";
		else if (c == '\n')
			result += "\\n";
		else if (c == '\r')
			result += "\\r";
		else
			result += c;
	}
	return result;
}

} // namespace

LoginItem::LoginItem(const std::string& executable):
	_executable(executable),
	_monitor(nullptr)
{
	GFile* file = g_file_new_for_path(entryPath().c_str());
	_monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
	g_object_unref(file);
	if (_monitor)
		g_signal_connect(_monitor, "changed", G_CALLBACK(&LoginItem::onChanged), this);
}

LoginItem::~LoginItem()
{
	if (_monitor)
	{
		g_signal_handlers_disconnect_by_data(_monitor, this);
		g_file_monitor_cancel(G_FILE_MONITOR(_monitor));
		g_object_unref(_monitor);
	}
}

std::string LoginItem::entryPath() const
{
	return autostartFolder() + "/Quillon.desktop";
}

std::string LoginItem::entryText(const std::string& executable)
{
	return "[Desktop Entry]\nType=Application\nName=Quillon\nExec=" + escapeValue(quoteExec(executable))
		+ "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool LoginItem::startAtLogin() const
{
	GKeyFile* file = g_key_file_new();
	bool on = false;
	if (g_key_file_load_from_file(file, entryPath().c_str(), G_KEY_FILE_NONE, nullptr))
	{
		const gboolean hidden = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
		gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
		gchar** argv = nullptr;
		if (!hidden && exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr) && argv && argv[0])
			on = _executable == argv[0];
		g_strfreev(argv);
		g_free(exec);
	}
	g_key_file_free(file);
	return on;
}

bool LoginItem::setStartAtLogin(bool on)
{
	bool ok;
	if (on)
		ok = AtomicFile::write(entryPath(), entryText(_executable));
	else
		ok = !startAtLogin() || std::remove(entryPath().c_str()) == 0;
	if (_callback)
		_callback();
	return ok;
}

void LoginItem::setChangedCallback(const std::function<void()>& callback)
{
	_callback = callback;
}

void LoginItem::onChanged(_GFileMonitor*, void*, void*, int, void* self)
{
	LoginItem* item = static_cast<LoginItem*>(self);
	if (item->_callback)
		item->_callback();
}

} } // namespace Vornex::Platform
