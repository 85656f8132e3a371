#ifndef Vornex_Tindral_Logging_GStreamerLogginProfileSinkListener_INCLUDED
#define Vornex_Tindral_Logging_GStreamerLogginProfileSinkListener_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/LoggingProfileSinkListener.h"
#include "Vornex/Tindral/Logging/Message.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class GStreamerLogginProfileSinkListener: public LoggingProfileSinkListener
	/// Turns the profiles' thresholds for "gst" and "gst.<name>" into
	/// GStreamer's debug thresholds: the highest level any profile asks for.
{
public:
	GStreamerLogginProfileSinkListener();
	~GStreamerLogginProfileSinkListener() override;

	void onBeginReadProfiles() override;
	void onSetCategoryThreshold(const Vornex::Foundation::String& categoryName, Message::Priority threshold) override;
	void onEndReadProfiles() override;
		/// Sets GStreamer's default threshold, then each name's (as a
		/// pattern), in ascending name order. Names an earlier load set and
		/// this one does not are reset to the default.

	const Vornex::Foundation::Map<Vornex::Foundation::String, Message::Priority>& thresholds() const { return _thresholds; }
	Message::Priority defaultLevel() const { return _defaultLevel; }

private:
	Vornex::Foundation::Map<Vornex::Foundation::String, Message::Priority> _thresholds;
	Message::Priority _defaultLevel;
	Vornex::Foundation::Map<Vornex::Foundation::String, Message::Priority> _applied;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_GStreamerLogginProfileSinkListener_INCLUDED
