#ifndef Vornex_Tindral_Logging_MemoryLoggingProfile_INCLUDED
#define Vornex_Tindral_Logging_MemoryLoggingProfile_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Logging/MemoryLog.h"
#include "Vornex/Tindral/Logging/ThrottledLoggingProfile.h"

#include <Poco/Mutex.h>

#include <cstdint>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Logging {

class MemoryLoggingProfile: public ThrottledLoggingProfile, public MemoryLog
	/// The profile that keeps the most recent messages in memory (at most
	/// its capacity; the oldest go first), numbered from 0 upwards.
{
public:
	MemoryLoggingProfile(const Vornex::Foundation::String& name, std::int32_t capacity);
		/// Lists the profile among allMemoryLogs().

	~MemoryLoggingProfile();
		/// Removes it from the list.

	void processThrottledMessage(const Category& category, const Message& message) override;
		/// Stores the message and tells the delegates.

	void addDelegate(Delegate* delegate) override;
	void removeDelegate(Delegate* delegate) override;
	Vornex::Foundation::String name() const override;
	Vornex::Foundation::Pick<MessageList> getMessages(std::int32_t since) override;
	std::int32_t maxMessageCount() const override;

private:
	std::int32_t _capacity;
	std::vector<MessageItem> _messages;
		// A ring once full: a new message is assigned over the oldest, into
		// the room its texts had, so that messages logged during heavy work
		// do not leave small blocks all over the heap after it.
	std::size_t _oldest;
	Vornex::Foundation::List<Delegate*> _delegates;
	mutable Poco::Mutex _mutex;
	std::int32_t _nextSequenceNumber;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_MemoryLoggingProfile_INCLUDED
