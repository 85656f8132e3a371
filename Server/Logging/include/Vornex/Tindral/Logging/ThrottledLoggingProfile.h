#ifndef Vornex_Tindral_Logging_ThrottledLoggingProfile_INCLUDED
#define Vornex_Tindral_Logging_ThrottledLoggingProfile_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/LoggingProfile.h"
#include "Vornex/Tindral/Logging/Message.h"

#include <Poco/Clock.h>
#include <Poco/Thread.h>
#include <Poco/Timestamp.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace Vornex {
namespace Tindral {
namespace Logging {

class ThrottledLoggingProfile: public LoggingProfile
	/// Keeps logs readable when a thread repeats one message in quick
	/// succession: the first occurrence is written, equal messages of the
	/// same thread within 5 seconds are only counted, and the count is
	/// written later as one summary, "<text> (repeated <n> times)", 1000 ms
	/// after the last counted repeat (a timer on the default run loop) or
	/// before that thread's next different message. Each thread and each
	/// profile keeps its own count; no thread's pending summary is dropped
	/// when another thread logs.
{
public:
	typedef std::function<Poco::Timestamp()> Clock;
		/// Where the profile takes the current time from.

	enum
	{
		REPEAT_WINDOW = 4999999,       /// microseconds, inclusive
		DEFAULT_FLUSH_DELAY = 1000     /// milliseconds
	};

	explicit ThrottledLoggingProfile(const Vornex::Foundation::String& name);

	virtual ~ThrottledLoggingProfile();
		/// Cancels a pending flush.

	void processMessage(const Category& category, const Message& message) override;

	virtual void processThrottledMessage(const Category& category, const Message& message) = 0;
		/// Writes one message; called without the profile's lock held.

	void setFlushDelay(unsigned int milliseconds);
		/// How long after the last counted repeat the summaries are written
		/// (1000 ms); tests shorten it.

	void setClock(const Clock& clock);
		/// Replaces the clock that measures the repeat window; for tests.

	std::size_t threadEntryCount() const;
		/// How many threads' entries are kept: those that logged within
		/// about two windows and those with a count not yet written.

	struct LastMessages
		/// What one thread last passed on through this profile.
	{
		LastMessages();

		const Category* category;
		Message lastMessage;
		std::int32_t repeatCount;
		Poco::Timestamp time;
	};

	typedef Vornex::Foundation::Vector<std::pair<const Category*, Message> > PendingList;

	class LastMessagesHolder
		/// Per-thread entries and the pending flush of one profile.
	{
	public:
		LastMessagesHolder(ThrottledLoggingProfile& profile, Vornex::Platform::SpinLock& lock);
		virtual ~LastMessagesHolder();

		LastMessages& currentThreadMessagesLocked();
			/// The calling thread's entry, made when missing.

		bool rescheduleLocked();
			/// Re-arms the flush; false when there is no default run loop.
			/// An armed flush is not scheduled again: it finds the later
			/// time it is due at when it runs and waits on until then, so
			/// a repeat does not wake the run loop.

		void cancelLocked();
			/// Cancels the pending flush, if any.

		bool hasPendingCountsLocked() const;
			/// Whether any thread's entry has repeats not yet reported.

		void dropStaleLocked(const Poco::Timestamp& now);
			/// At most once per window, drops the entries that can no
			/// longer count a repeat and have nothing to report: those of
			/// ended threads would otherwise stay for good, one copy of a
			/// message for every thread that ever logged.

		virtual void flush();
			/// Writes the pending counts of all threads once the flush is
			/// due, else waits on for the rest of the delay.

	private:
		typedef Vornex::Foundation::Map<Poco::Thread::TID, LastMessages> EntryMap;

		ThrottledLoggingProfile& _profile;
		EntryMap _entries;
		Vornex::Platform::SpinLock& _lock;
		std::uint64_t _pendingFlush;
		Poco::Clock _flushDue;
			/// When the pending flush is due: the flush delay after the
			/// last repeat.
		Poco::Timestamp _nextSweep;

		bool scheduleLocked(Poco::Clock::ClockDiff delay);

		friend class ThrottledLoggingProfile;
	};

protected:
	void flushLocked(LastMessages& entry, PendingList& pending);
		/// Adds the entry's summary to pending when it has counted repeats,
		/// and restarts its window.

	void runFlush();
		/// The run loop's entry point for the pending flush.

	Poco::Timestamp now() const;

private:
	static const std::uint64_t NO_FLUSH = ~std::uint64_t(0);

	mutable Vornex::Platform::SpinLock _lock;
	LastMessagesHolder _holder;
	unsigned int _flushDelay;
	Clock _clock;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_ThrottledLoggingProfile_INCLUDED
