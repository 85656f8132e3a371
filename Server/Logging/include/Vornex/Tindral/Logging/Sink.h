#ifndef Vornex_Tindral_Logging_Sink_INCLUDED
#define Vornex_Tindral_Logging_Sink_INCLUDED

#include "Vornex/Foundation/RefCountedObject.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class Category;
class Message;

class Sink: public Vornex::Foundation::RefCountedObject
	/// Receives every message logged in the process, on the logging thread.
{
public:
	virtual ~Sink();

	virtual void logMessage(const Category& category, const Message& message) = 0;
		/// Called for every message, synchronously. The message may still
		/// be unformatted and is valid only during the call: keep a copy.

	virtual bool wants(const Category& category, int priority) const;
		/// False only when the sink would drop every message of the category
		/// at that priority (a Message::Priority): when no sink wants it, the
		/// message is not made at all. True unless overridden.
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_Sink_INCLUDED
