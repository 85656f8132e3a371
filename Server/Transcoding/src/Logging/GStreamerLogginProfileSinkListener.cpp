/*
 * Collects thresholds for "gst" and "gst."-prefixed categories while logging profiles are read,
 * and hands them to GStreamer's debug system at the end. The calls must come as begin, set, end,
 * since begin clears what the last read gathered.
 */
#include "Vornex/Tindral/Logging/GStreamerLogginProfileSinkListener.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Logging {

using Vornex::Foundation::String;

GStreamerLogginProfileSinkListener::GStreamerLogginProfileSinkListener(): _defaultLevel(Message::PRIO_NONE)
{
}

GStreamerLogginProfileSinkListener::~GStreamerLogginProfileSinkListener()
{
}

void GStreamerLogginProfileSinkListener::onBeginReadProfiles()
{
	_thresholds.clear();
	_defaultLevel = Message::PRIO_NONE;
}

void GStreamerLogginProfileSinkListener::onSetCategoryThreshold(const String& categoryName, Message::Priority threshold)
{
	// The size test keeps a bare "gst." from producing an empty name; "gst.qtdemux" is stored as
	// "qtdemux". Among duplicates the highest threshold wins: 3, 5, 4 leaves 5.
	if (categoryName.size() > 4 && categoryName.compare(0, 4, "gst.") == 0)
	{
		const String name = categoryName.substr(4);
		auto found = _thresholds->find(name);
		if (found == _thresholds->end())
			(*_thresholds)[name] = threshold;
		else if (found->second < threshold)
			found->second = threshold;
	}
	else if (categoryName == "gst")
	{
		if (threshold > _defaultLevel)
			_defaultLevel = threshold;
	}
}

void GStreamerLogginProfileSinkListener::onEndReadProfiles()
{
	// The priority is passed on by its number, so both scales have to line up.
	gst_debug_set_default_threshold(static_cast<GstDebugLevel>(_defaultLevel));
	// A pattern set by an earlier load stays in GStreamer until removed.
	for (const auto& entry : _applied)
	{
		if (!_thresholds->count(entry.first))
			gst_debug_unset_threshold_for_name(entry.first.c_str());
	}
	for (const auto& entry : _thresholds)
		gst_debug_set_threshold_for_name(entry.first.c_str(), static_cast<GstDebugLevel>(entry.second));
	_applied = _thresholds;
}

} } } // namespace Vornex::Tindral::Logging
