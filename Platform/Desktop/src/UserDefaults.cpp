#include "Vornex/Platform/UserDefaults.h"

#include "Vornex/Platform/AtomicFile.h"

#include <glib.h>

namespace Vornex {
namespace Platform {

namespace {

const char* const GROUP = "Quillon";

} // namespace

std::string UserDefaults::path()
{
	// Read each time: tests point XDG_CONFIG_HOME elsewhere.
	const char* config = g_getenv("XDG_CONFIG_HOME");
	std::string folder = config && *config ? config : std::string(g_get_home_dir()) + "/.config";
	return folder + "/Quillon/UserDefaults.ini";
}

bool UserDefaults::boolForKey(const std::string& key)
{
	GKeyFile* file = g_key_file_new();
	bool value = false;
	if (g_key_file_load_from_file(file, path().c_str(), G_KEY_FILE_NONE, nullptr))
	{
		GError* error = nullptr;
		value = g_key_file_get_boolean(file, GROUP, key.c_str(), &error);
		if (error)
		{
			value = false;
			g_error_free(error);
		}
	}
	g_key_file_free(file);
	return value;
}

bool UserDefaults::setBool(const std::string& key, bool value)
{
	GKeyFile* file = g_key_file_new();
	g_key_file_load_from_file(file, path().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
	g_key_file_set_boolean(file, GROUP, key.c_str(), value);
	gsize length = 0;
	gchar* text = g_key_file_to_data(file, &length, nullptr);
	const bool ok = text && AtomicFile::write(path(), std::string(text, length));
	g_free(text);
	g_key_file_free(file);
	return ok;
}

} } // namespace Vornex::Platform
