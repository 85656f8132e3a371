#ifndef Vornex_Tindral_Logging_MemoryLog_INCLUDED
#define Vornex_Tindral_Logging_MemoryLog_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Message.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Logging {

class Category;

class MemoryLog
	/// A log kept in memory: the most recent messages, numbered, with
	/// delegates told about each new one. Every memory log of the process
	/// is listed by allMemoryLogs().
{
public:
	struct MessageItem
		/// One held message with its category and sequence number.
	{
		const Category* category;
		Message message;
		std::int32_t sequenceNumber;
	};

	typedef Vornex::Foundation::List<MessageItem> MessageList;

	class Delegate
		/// Told, on the logging thread, after a message was added. It may
		/// read the log from within the notification. Delegates are not
		/// retained: one removes itself before it goes away.
	{
	public:
		virtual void memoryLogChanged(MemoryLog& log) = 0;

	protected:
		~Delegate() = default;
	};

	virtual void addDelegate(Delegate* delegate) = 0;
		/// Appends the delegate (twice added, twice told).

	virtual void removeDelegate(Delegate* delegate) = 0;
		/// Removes every occurrence of the delegate.

	virtual Vornex::Foundation::String name() const = 0;

	virtual Vornex::Foundation::Pick<MessageList> getMessages(std::int32_t since) = 0;
		/// Copies of the held items numbered since or later, oldest first;
		/// pass the number after the last one seen, 0 for all.

	virtual std::int32_t maxMessageCount() const = 0;
		/// The capacity.

	static Vornex::Foundation::Vector<MemoryLog*> allMemoryLogs();
		/// A copy of the registry of memory logs.

protected:
	~MemoryLog() = default;

	static void registerMemoryLog(MemoryLog* log);
	static void unregisterMemoryLog(MemoryLog* log);
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_MemoryLog_INCLUDED
