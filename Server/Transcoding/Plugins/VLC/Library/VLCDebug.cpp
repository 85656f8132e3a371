#include "VLC/Library/VLCDebug.h"

#include <mutex>

namespace VLC {

GstDebugCategory* debugCategory()
{
	static GstDebugCategory* category = nullptr;
	static std::once_flag once;
	std::call_once(once, [] { category = _gst_debug_category_new("vlc", 0, "VLC based components"); });
	return category;
}

} // namespace VLC
