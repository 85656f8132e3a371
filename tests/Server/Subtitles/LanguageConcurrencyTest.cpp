/*
 * Starts eight threads that look up language codes at the same moment, to check that a first use
 * shared by several threads gives each of them the complete table of 31 entries.
 */
#include "Vornex/Tindral/Subtitles/Language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Vornex::Tindral::Subtitles::Language;

namespace {

TEST(LanguageConcurrency, ThreadsAtFirstUseSeeOneFullTable)
{
	// This process has not touched the table before: the threads race to fill it.
	std::atomic<bool> go(false);
	std::vector<std::thread> threads;
	std::atomic<int> good(0);
	const char* codes[] = {"uk", "en", "ger", "RUM", "xx", "jp", "kr", "ice"};
	for (const char* code : codes)
	{
		threads.emplace_back([&, code]
		{
			// Waiting for the flag keeps the early threads from filling the table before the last
			// one exists.
			while (!go)
				std::this_thread::yield();
			const Language& language = Language::forCode(code);
			if (language.name().empty())
				return;
			if (Language::languages().size() == 31)
				++good;
		});
	}
	go = true;
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(8, good.load());
	EXPECT_EQ("Ukrainian", Language::forCode("uk").name());
	EXPECT_EQ("Unknown", Language::forCode("xx").name());
	EXPECT_EQ(31u, Language::languages().size());
}

} // namespace
