#include "Vornex/Tindral/Logging/MemoryLoggingProfile.h"

using Vornex::Foundation::Pick;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Logging {

MemoryLoggingProfile::MemoryLoggingProfile(const String& name, std::int32_t capacity):
	ThrottledLoggingProfile(name),
	_capacity(capacity),
	_count(0),
	_nextSequenceNumber(0)
{
	registerMemoryLog(this);
}

MemoryLoggingProfile::~MemoryLoggingProfile()
{
	unregisterMemoryLog(this);
}

void MemoryLoggingProfile::processThrottledMessage(const Category& category, const Message& message)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_messages.push_back(MessageItem{&category, message, _nextSequenceNumber});
	++_nextSequenceNumber;
	if (_count >= _capacity)
		_messages->pop_front();
	else
		++_count;

	// A copy, so that a delegate may add or remove delegates while told.
	Vornex::Foundation::List<Delegate*> delegates(_delegates);
	for (Delegate* delegate: delegates)
		delegate->memoryLogChanged(*this);
}

void MemoryLoggingProfile::addDelegate(Delegate* delegate)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_delegates.push_back(delegate);
}

void MemoryLoggingProfile::removeDelegate(Delegate* delegate)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_delegates->remove(delegate);
}

String MemoryLoggingProfile::name() const
{
	return ThrottledLoggingProfile::name();
}

Pick<MemoryLog::MessageList> MemoryLoggingProfile::getMessages(std::int32_t since)
{
	MessageList result;
	Poco::Mutex::ScopedLock lock(_mutex);
	for (const MessageItem& item: _messages)
	{
		if (item.sequenceNumber >= since)
			result.push_back(item);
	}
	return Pick<MessageList>(result);
}

std::int32_t MemoryLoggingProfile::maxMessageCount() const
{
	return _capacity;
}

} } } // namespace Vornex::Tindral::Logging
