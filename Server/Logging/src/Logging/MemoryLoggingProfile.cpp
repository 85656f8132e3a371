#include "Vornex/Tindral/Logging/MemoryLoggingProfile.h"

#include <algorithm>

using Vornex::Foundation::Pick;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Logging {

MemoryLoggingProfile::MemoryLoggingProfile(const String& name, std::int32_t capacity):
	ThrottledLoggingProfile(name),
	_capacity(capacity),
	_oldest(0),
	_nextSequenceNumber(0)
{
	_messages.reserve(static_cast<std::size_t>(std::max<std::int32_t>(0, std::min<std::int32_t>(capacity, 4096))));
	registerMemoryLog(this);
}

MemoryLoggingProfile::~MemoryLoggingProfile()
{
	unregisterMemoryLog(this);
}

void MemoryLoggingProfile::processThrottledMessage(const Category& category, const Message& message)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_capacity > 0)
	{
		if (_messages.size() < static_cast<std::size_t>(_capacity))
			_messages.push_back(MessageItem{&category, message, _nextSequenceNumber});
		else
		{
			MessageItem& item = _messages[_oldest];
			item.category = &category;
			item.message = message;
			item.sequenceNumber = _nextSequenceNumber;
			_oldest = (_oldest + 1) % _messages.size();
		}
	}
	++_nextSequenceNumber;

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
	for (std::size_t i = 0; i < _messages.size(); ++i)
	{
		const MessageItem& item = _messages[(_oldest + i) % _messages.size()];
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
