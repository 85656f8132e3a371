/*
 * Thins out messages that a thread logs again and again. processMessage() compares a message with
 * the last one of the same thread and either counts it as a repeat or passes it to
 * processThrottledMessage(), after a summary of the repeats counted so far. Once repeats pause, a
 * run loop timer calls runFlush(), which writes the open summaries. Entries, timer state, delay
 * and clock share one lock; methods ending in Locked expect the caller to hold it, and output
 * happens after its release, so waiting threads do not spin through it.
 */
#include "Vornex/Tindral/Logging/ThrottledLoggingProfile.h"

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Logging/Category.h"

#include <Poco/Exception.h>

using Vornex::Foundation::Callback;
using Vornex::Foundation::NullType;
using Vornex::Foundation::RunLoop;
using Vornex::Foundation::String;
using Vornex::Platform::SpinLockGuard;

namespace Vornex {
namespace Tindral {
namespace Logging {

namespace {

RunLoop* defaultRunLoop()
	// The default run loop, or null before it is initialised.
{
	try
	{
		return RunLoop::defaultRunLoop();
	}
	catch (Poco::IllegalStateException&)
	{
		return nullptr;
	}
}

Message summaryOf(const ThrottledLoggingProfile::LastMessages& entry)
{
	const Message& last = entry.lastMessage;
	// The text is an argument, not part of the format, so percent signs in it survive. "disk full"
	// with four repeats becomes "disk full (repeated 4 times)".
	return Message::withFormat(last.priority(), last.file(), last.line(), last.function(), last.prettyFunction(),
		last.object(), last.tag(), "%s (repeated %d times)", last.text().c_str(), static_cast<int>(entry.repeatCount));
}

} // namespace

ThrottledLoggingProfile::LastMessages::LastMessages():
	category(nullptr),
	repeatCount(0)
{
}

ThrottledLoggingProfile::LastMessagesHolder::LastMessagesHolder(ThrottledLoggingProfile& profile, Vornex::Platform::SpinLock& lock):
	_profile(profile),
	_lock(lock),
	_pendingFlush(NO_FLUSH),
	_nextSweep(0)
{
}

ThrottledLoggingProfile::LastMessagesHolder::~LastMessagesHolder()
{
	SpinLockGuard guard(_lock);
	// Remaining counts are not written: the derived profile that would output them is already
	// destroyed here.
	cancelLocked();
}

ThrottledLoggingProfile::LastMessages& ThrottledLoggingProfile::LastMessagesHolder::currentThreadMessagesLocked()
{
	Poco::Thread::TID tid = Poco::Thread::currentTid();
	auto it = _entries->find(tid);
	if (it == _entries->end())
	{
		it = _entries->emplace(tid, LastMessages()).first;
		it->second.time = _profile.now();
	}
	return it->second;
}

bool ThrottledLoggingProfile::LastMessagesHolder::rescheduleLocked()
{
	// Milliseconds to microseconds. With a delay of 500 ms, repeats at 0 and 300 ms arm one timer
	// for 500; it then finds 300 ms left and rearms itself, so the flush comes at 800.
	const Poco::Clock::ClockDiff delay = static_cast<Poco::Clock::ClockDiff>(_profile._flushDelay) * 1000;
	_flushDue = Poco::Clock() + delay;
	// An armed flush moves itself on to the new time when it runs.
	return _pendingFlush != NO_FLUSH || scheduleLocked(delay);
}

bool ThrottledLoggingProfile::LastMessagesHolder::scheduleLocked(Poco::Clock::ClockDiff delay)
{
	RunLoop* loop = defaultRunLoop();
	if (!loop)
		return false;
	// The call does not keep the profile alive; it is skipped once the
	// profile is dying, and the profile cancels it when destroyed.
	Callback<void, NullType> callback(&_profile, &ThrottledLoggingProfile::runFlush);
	unsigned long id = 0;
	// Rounded up to whole milliseconds, 1500 microseconds to 2, so that the timer is not set to
	// wake before the flush is due.
	loop->performAfterDelay(callback, static_cast<unsigned int>((delay + 999) / 1000), &id);
	// flush() takes the lock first, so a callback that fires at once cannot clear the id before it
	// is stored.
	_pendingFlush = id;
	return true;
}

void ThrottledLoggingProfile::LastMessagesHolder::cancelLocked()
{
	if (_pendingFlush == NO_FLUSH)
		return;
	if (RunLoop* loop = defaultRunLoop())
		loop->cancelPerform(_pendingFlush);
	_pendingFlush = NO_FLUSH;
}

bool ThrottledLoggingProfile::LastMessagesHolder::hasPendingCountsLocked() const
{
	for (const auto& item: *_entries)
	{
		if (item.second.repeatCount > 0)
			return true;
	}
	return false;
}

void ThrottledLoggingProfile::LastMessagesHolder::dropStaleLocked(const Poco::Timestamp& now)
{
	if (now < _nextSweep)
		return;
	_nextSweep = now + REPEAT_WINDOW;
	// Such an entry acts like a missing one: its thread's next message is
	// written whatever it is, and the entry made anew.
	for (auto it = _entries->begin(); it != _entries->end();)
	{
		// Entries with open counts stay, since their summary is still to be written.
		if (it->second.repeatCount == 0 && now - it->second.time > REPEAT_WINDOW)
			it = _entries->erase(it);
		else
			++it;
	}
}

void ThrottledLoggingProfile::LastMessagesHolder::flush()
{
	PendingList pending;
	{
		SpinLockGuard guard(_lock);
		_pendingFlush = NO_FLUSH;
		// Repeats since it was armed put it off.
		const Poco::Clock::ClockDiff left = _flushDue - Poco::Clock();
		if (left > 0 && scheduleLocked(left))
			return;
		for (auto& item: *_entries)
			_profile.flushLocked(item.second, pending);
	}
	for (auto& item: pending)
		_profile.processThrottledMessage(*item.first, item.second);
}

ThrottledLoggingProfile::ThrottledLoggingProfile(const String& name):
	LoggingProfile(name),
	_holder(*this, _lock),
	_flushDelay(DEFAULT_FLUSH_DELAY)
{
}

ThrottledLoggingProfile::~ThrottledLoggingProfile()
{
}

void ThrottledLoggingProfile::setFlushDelay(unsigned int milliseconds)
{
	SpinLockGuard guard(_lock);
	_flushDelay = milliseconds;
}

void ThrottledLoggingProfile::setClock(const Clock& clock)
{
	SpinLockGuard guard(_lock);
	_clock = clock;
}

std::size_t ThrottledLoggingProfile::threadEntryCount() const
{
	SpinLockGuard guard(_lock);
	return _holder._entries->size();
}

Poco::Timestamp ThrottledLoggingProfile::now() const
{
	// Called with the lock held, so a clock must not call back into this profile. The flush timer
	// runs on Poco::Clock and does not follow a replaced clock.
	return _clock ? _clock() : Poco::Timestamp();
}

void ThrottledLoggingProfile::processMessage(const Category& category, const Message& message)
{
	PendingList pending;
	{
		SpinLockGuard guard(_lock);
		LastMessages& entry = _holder.currentThreadMessagesLocked();
		Poco::Timestamp time = now();
		// The reschedule comes last because it arms the timer, which is right for a real repeat
		// alone. Without a run loop it returns false, and the repeat is written instead of waiting
		// in a count that no timer would flush.
		if (message == entry.lastMessage && time - entry.time <= REPEAT_WINDOW && _holder.rescheduleLocked())
		{
			// The entry's time stays, so the window runs from the last written message or flush,
			// and steady repeats still surface once it is over.
			++entry.repeatCount;
			return;
		}

		if (entry.repeatCount > 0 && entry.category)
			pending.push_back(std::make_pair(entry.category, summaryOf(entry)));
		pending.push_back(std::make_pair(&category, message));

		entry.repeatCount = 0;
		entry.time = time;
		entry.category = &category;
		entry.lastMessage = message;

		// Another thread's summary may still wait for the timer: keep it.
		if (!_holder.hasPendingCountsLocked())
			_holder.cancelLocked();
		_holder.dropStaleLocked(time);
	}
	for (auto& item: pending)
		processThrottledMessage(*item.first, item.second);
}

void ThrottledLoggingProfile::flushLocked(LastMessages& entry, PendingList& pending)
{
	if (entry.repeatCount < 1 || !entry.category)
		return;
	pending.push_back(std::make_pair(entry.category, summaryOf(entry)));
	entry.repeatCount = 0;
	// Restarts the window, so the same message logged soon after the summary is counted again, not
	// written.
	entry.time = now();
}

void ThrottledLoggingProfile::runFlush()
{
	_holder.flush();
}

} } } // namespace Vornex::Tindral::Logging
