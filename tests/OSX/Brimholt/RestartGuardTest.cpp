// The restart guard: which count a start gets from "-retry=" and "-lastTime=".

#include "Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int countFor(const std::vector<std::string>& words, double now)
{
	std::vector<const char*> argv;
	argv.push_back("Quillon");
	for (const std::string& word: words)
		argv.push_back(word.c_str());
	return Quillon::restartCount(Quillon::parseRestartArguments(static_cast<int>(argv.size()), argv.data()), now);
}

TEST(RestartGuard, CountsQuickRestartsOnly)
{
	const double now = 1800000000.25;
	struct Case
	{
		std::vector<std::string> words;
		int count;
	};
	const Case cases[] = {
		{{}, 0},                                                      // first launch
		{{"-retry=4", "-lastTime=1799999990.25"}, 5},                 // 10 s ago: too many
		{{"-retry=4", "-lastTime=1799999960.25"}, 0},                 // 40 s ago
		{{"-retry=4", "-lastTime=1799999970.25"}, 0},                 // exactly 30 s
		{{"-retry=3"}, 0},                                            // no last time
		{{"-retry=x", "-retry=2", "-lastTime=1799999999"}, 3},        // the first readable one counts
		{{"-lastTime=1800000100", "-retry=1"}, 2},                    // clock set back
		{{"-lastTime=1799999999", "-retry=1", "-retry=7"}, 2},        // the first one wins
		{{"-lastTime=abc", "-retry=1"}, 0},
	};
	for (const Case& c: cases)
	{
		std::string text;
		for (const std::string& word: c.words)
			text += word + " ";
		EXPECT_EQ(c.count, countFor(c.words, now)) << text;
	}
}

TEST(RestartGuard, AlertTexts)
{
	EXPECT_EQ("Too many restarts of Quillon\ndetected.", Quillon::tooManyRestartsMessage());
	EXPECT_EQ(0u, Quillon::tooManyRestartsInformation().find(
		"Server will NOT start again automatically.\nPlease check the newest version at\nhttps://"));
}

} // namespace
