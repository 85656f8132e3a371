#ifndef Vornex_Tindral_Logging_LoggingProfileSinkListener_INCLUDED
#define Vornex_Tindral_Logging_LoggingProfileSinkListener_INCLUDED

#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Message.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class LoggingProfileSinkListener: public Vornex::Foundation::RefCountedObject
	/// Learns every threshold the profiles set while they are read.
{
public:
	virtual ~LoggingProfileSinkListener();

	virtual void onBeginReadProfiles();
		/// A load begins.

	virtual void onSetCategoryThreshold(const Vornex::Foundation::String& categoryName, Message::Priority threshold);
		/// A profile sets a threshold; an empty name is its default threshold.

	virtual void onEndReadProfiles();
		/// The load has ended.
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_LoggingProfileSinkListener_INCLUDED
