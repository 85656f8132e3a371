/*
 * Formats times as HTTP dates and keeps the last two texts per thread, so repeated calls within a
 * second skip the formatting. Being thread-local, the cache needs no lock.
 */
#include "Vornex/Tindral/Network/HTTPDate.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

struct Texts
{
	std::time_t seconds[2] = {0, 0};
	std::string text[2];
	int next = 0;
};

thread_local Texts texts;

} // namespace

const std::string& HTTPDate::format(std::time_t seconds)
{
	for (int i = 0; i < 2; ++i)
	{
		// Unused slots hold second 0, so the text must be tested too.
		if (texts.seconds[i] == seconds && !texts.text[i].empty())
			return texts.text[i];
	}
	const int slot = texts.next;
	// Slots are refilled in turn: seconds 100, 101 and 102 go to slots 0, 1 and 0. A returned
	// reference changes when its slot is refilled, so callers copy what they keep.
	texts.next = 1 - slot;
	texts.seconds[slot] = seconds;
	texts.text[slot] = Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(seconds),
		Poco::DateTimeFormat::HTTP_FORMAT);
	return texts.text[slot];
}

const std::string& HTTPDate::now()
{
	return format(std::time(nullptr));
}

} } } // namespace Vornex::Tindral::Network
