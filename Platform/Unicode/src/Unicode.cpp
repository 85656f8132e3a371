#include "Vornex/Platform/Unicode.h"

#include <glib.h>

namespace Vornex {
namespace Platform {
namespace Unicode {

namespace {

bool toGLibMode(int form, GNormalizeMode& mode)
{
	switch (form)
	{
	case FormD: mode = G_NORMALIZE_NFD; return true;
	case FormKD: mode = G_NORMALIZE_NFKD; return true;
	case FormC: mode = G_NORMALIZE_NFC; return true;
	case FormKC: mode = G_NORMALIZE_NFKC; return true;
	default: return false;
	}
}

}

bool normalize(const std::string& utf8, int form, std::string& result)
{
	GNormalizeMode mode;
	if (!toGLibMode(form, mode))
		return false;

	// GLib stops at a NUL byte, so each NUL-free run is normalised on its own.
	std::string out;
	out.reserve(utf8.size());
	std::string::size_type start = 0;
	while (true)
	{
		std::string::size_type end = utf8.find('\0', start);
		std::string::size_type runEnd = end == std::string::npos ? utf8.size() : end;
		if (runEnd > start)
		{
			gchar* normalized = g_utf8_normalize(utf8.data() + start, static_cast<gssize>(runEnd - start), mode);
			if (!normalized)
				return false;
			out.append(normalized);
			g_free(normalized);
		}
		if (end == std::string::npos)
			break;
		out.push_back('\0');
		start = end + 1;
	}
	result.swap(out);
	return true;
}

} } } // namespace Vornex::Platform::Unicode
