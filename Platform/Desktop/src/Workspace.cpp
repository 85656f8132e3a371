#include "Vornex/Platform/Workspace.h"

#include <glib.h>

namespace Vornex {
namespace Platform {

namespace {

void reap(GPid pid, gint, gpointer)
{
	g_spawn_close_pid(pid);
}

} // namespace

bool Workspace::open(const std::string& target)
{
	if (target.empty())
		return false;
	gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
	GPid pid = 0;
	GError* error = nullptr;
	const gboolean ok = g_spawn_async(nullptr, argv, nullptr,
		static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL),
		nullptr, nullptr, &pid, &error);
	if (!ok)
	{
		g_warning("Cannot start xdg-open: %s", error ? error->message : "unknown error");
		g_clear_error(&error);
		return false;
	}
	g_child_watch_add(pid, reap, nullptr);
	return true;
}

std::string Workspace::fileURL(const std::string& path)
{
	gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
	std::string result = uri ? uri : "";
	g_free(uri);
	return result;
}

} } // namespace Vornex::Platform
