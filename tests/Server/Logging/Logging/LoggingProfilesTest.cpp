/*
 * Drives a profiles sink from profile files written into temporary folders and checks which files
 * it picks, how their keys become profile settings and which messages then get through.
 * CollectingSink hands the loader profiles that keep message texts in memory, so filtering can be
 * checked without log files, while RecordingListener turns the loader's notifications into a list
 * of strings whose order can be compared. File choice depends on the USER variable, so tests that
 * involve console files pin it with UserScope before loading. The last two tests use the Poco sink
 * to check which profile class a file name leads to and what the built-in resources contain.
 */
#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Logging/LoggingProfilesSink.h"
#include "Vornex/Tindral/Logging/MemoryLoggingProfile.h"
#include "Vornex/Tindral/Logging/PocoLoggingProfile.h"
#include "Vornex/Tindral/Logging/PocoLoggingProfilesSink.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <vector>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using LoggingTest::CollectingProfile;

namespace {

// Pins USER for one scope and puts the former state back afterwards. The environment belongs to
// the whole process, so a value left behind would change the console file chosen by later tests.
class UserScope
{
public:
	// The members are initialised in declaration order, so _had is known before _old reads it. The
	// test for null matters because a std::string must not be built from a null pointer. The value
	// is copied because setenv may invalidate the pointer that getenv returned.
	explicit UserScope(const char* user): _had(getenv("USER") != nullptr), _old(_had ? getenv("USER") : "")
	{
		if (user)
			setenv("USER", user, 1);
		else
			unsetenv("USER");
	}

	~UserScope()
	{
		// A variable that was unset is removed again rather than set to nothing, since getenv
		// tells the two states apart.
		if (_had)
			setenv("USER", _old.c_str(), 1);
		else
			unsetenv("USER");
	}

private:
	bool _had;
	std::string _old;
};

class CollectingSink: public LoggingProfilesSink
	/// Makes profiles that record what they would write.
{
public:
	// Notes the file name as the loader passes it, which is the bare name without its folder. This
	// list keeps the file name even when a "name" key later renames the profile, as with "server"
	// and "main" below.
	LoggingProfile* newLoggingProfile(const String& profileName, const String& fileName) override
	{
		fileNames.push_back(fileName);
		return new CollectingProfile(profileName);
	}

	std::vector<std::string> fileNames;
};

// Writes the notifications down as text in the order they arrive. A default threshold comes
// without a category name and so reads "=2", while one for a category reads "gst=2".
class RecordingListener: public LoggingProfileSinkListener
{
public:
	void onBeginReadProfiles() override
	{
		events.push_back("begin");
	}

	void onSetCategoryThreshold(const String& categoryName, Message::Priority threshold) override
	{
		events.push_back(categoryName + "=" + std::to_string(threshold));
	}

	void onEndReadProfiles() override
	{
		events.push_back("end");
	}

	std::vector<std::string> events;
};

Message messageWith(Message::Priority priority, const Tag& tag = Tag(), const char* text = "m")
{
	return Message::withString(priority, "P.cpp", 1, "f", "void f()", nullptr, tag, text);
}

// Cuts each path down to the part after its last slash. Without a slash, rfind gives npos, and
// npos + 1 wraps to 0, so the whole string is kept.
std::vector<std::string> names(const Vector<String>& paths)
{
	std::vector<std::string> result;
	for (const String& path: paths)
		result.push_back(path.substr(path.rfind('/') + 1));
	return result;
}

// The cast to a reference throws std::bad_cast if the profile is of another class, so a wrong
// profile type fails the test instead of yielding a null pointer.
CollectingProfile& collecting(const LoggingProfilesSink::ProfilePtr& profile)
{
	return dynamic_cast<CollectingProfile&>(*profile);
}

} // namespace

// At most one console file survives the filter: the one whose suffix matches USER regardless of
// case, or else the plain one. For "Alice" that is console.alice, and for "carol", who has no
// file, it is console. Files such as server.props pass untouched unless consoleOnly is set.
TEST(LoggingProfilesTest, ConsoleProfileIsChosenByUser)
{
	Vector<String> files = {"/p/console", "/p/console.alice", "/p/console.bob", "/p/server", "/p/server.props"};
	// Lists the personal file ahead of the plain one, to show that the choice does not depend on
	// which of them comes first.
	Vector<String> reversed = {"/p/console.alice", "/p/console", "/p/server"};

	struct Case
	{
		const char* user;
		bool consoleOnly;
		const Vector<String>* files;
		std::vector<std::string> expected;
	} cases[] = {
		{"Alice", false, &files, {"console.alice", "server", "server.props"}},
		{nullptr, false, &files, {"console", "server", "server.props"}},
		{"carol", false, &files, {"console", "server", "server.props"}},
		{"alice", true, &files, {"console.alice"}},
		{nullptr, true, &files, {"console"}},
		{"ALICE", false, &reversed, {"console.alice", "server"}},
		{nullptr, false, &reversed, {"console", "server"}},
	};
	for (const Case& c: cases)
	{
		// Lives for one pass of the loop, so USER is restored before the next case sets it.
		UserScope user(c.user);
		EXPECT_EQ(c.expected, names(LoggingProfilesSink::filterProfiles(*c.files, c.consoleOnly)))
			<< "USER=" << (c.user ? c.user : "(unset)") << " consoleOnly=" << c.consoleOnly;
	}

	UserScope user("alice");
	// With neither a plain console file nor one for alice, no console profile is left. Console.bob
	// is still recognised as a console file in spite of its capital, and so it is dropped rather
	// than kept like server.
	Vector<String> noConsole = {"/p/Console.bob", "/p/server"};
	EXPECT_EQ((std::vector<std::string>{"server"}), names(LoggingProfilesSink::filterProfiles(noConsole, false)));
}

// Follows two files from disk to finished profiles. The server file is written first, yet
// console.alice is loaded first, so the resulting order comes from the names and not from the
// order of creation. The files console and console.bob take no part, and their thresholds 1 and 7
// must not turn up among the events.
TEST(LoggingProfilesTest, LoadsFilesInOrderWithKeysAndTellsListeners)
{
	UserScope user("alice");
	QuillonTest::TempDir dir("profiles");
	QuillonTest::writeFile(dir.file("server"),
		"# the server file\n"
		"name = main\n"
		"description = Main log\n"
		"enabled = true\n"
		"slow = yes\n"
		"allowedTags = live , offline,,\n"
		"forbiddenTags = analyze\n"
		"threshold = 2\n"
		"threshold.gst = 2\n"
		"threshold.gst.x = 4\n"
		"threshold.Core = 5\n");
	QuillonTest::writeFile(dir.file("console"), "threshold = 1\n");
	QuillonTest::writeFile(dir.file("console.alice"), "simple = true\n");
	QuillonTest::writeFile(dir.file("console.bob"), "threshold = 7\n");

	AutoPtr<CollectingSink> sink(new CollectingSink);
	AutoPtr<RecordingListener> listener(new RecordingListener);
	// Registered before the load, because the events are sent while the files are being read.
	sink->registerListener(listener.get());
	sink->reloadProfiles(dir.path(), false);

	LoggingProfilesSink::ProfileList profiles = sink->allProfiles();
	ASSERT_EQ(2u, profiles.size());
	EXPECT_EQ((std::vector<std::string>{"console.alice", "server"}), sink->fileNames);

	LoggingProfile& console = *profiles[0];
	EXPECT_EQ("console.alice", console.name());
	EXPECT_TRUE(console.isSimple());
	// Its file sets nothing but "simple", so these are the values a profile gets when the keys are
	// left out: disabled, with a threshold of 0.
	EXPECT_FALSE(console.isEnabled());
	EXPECT_EQ(0, console.threshold());

	LoggingProfile& server = *profiles[1];
	EXPECT_EQ("main", server.name());
	EXPECT_EQ("Main log", server.description());
	EXPECT_TRUE(server.isEnabled());
	EXPECT_TRUE(server.isSlow());
	EXPECT_FALSE(server.isSimple());
	EXPECT_EQ(2, server.threshold());
	// The value "live , offline,," gives two tags: blanks around a name are trimmed and the empty
	// pieces between commas are dropped.
	EXPECT_EQ((std::vector<String>{"live", "offline"}), *server.allowedTags());
	EXPECT_EQ((std::vector<String>{"analyze"}), *server.forbiddenTags());
	// The file spells the category "Core" and the lookup uses "core", so the map ignores case. The
	// listener below still gets the spelling of the file.
	EXPECT_EQ(5, server.categoryThresholds().get("core", Message::PRIO_NONE));

	EXPECT_TRUE(sink->isProfileEnabled("main"));
	EXPECT_FALSE(sink->isProfileEnabled("console.alice"));
	// Both profiles are switched away from their loaded state, which shows that setting one by
	// name leaves the other alone.
	sink->setProfileEnabled("console.alice", true);
	sink->setProfileEnabled("main", false);
	EXPECT_TRUE(sink->isProfileEnabled("console.alice"));
	EXPECT_FALSE(sink->isProfileEnabled("main"));

	// Every dotted prefix comes before its sub-keys; siblings ascending.
	EXPECT_EQ((std::vector<std::string>{"begin", "=0", "=2", "Core=5", "gst=2", "gst.x=4", "end"}), listener->events);
}

// A category without a threshold of its own takes that of its nearest parent that has one, and the
// profile's default applies when there is none. A message passes when its priority number is not
// above the threshold found. For lpcore.quiet.deeper the walk stops at lpcore.quiet, so a warning
// is held back although lpcore itself would let it through.
TEST(LoggingProfilesTest, ThresholdsWalkUpTheParentCategories)
{
	CategoryManager& manager = CategoryManager::instance();
	AutoPtr<CollectingProfile> profile(new CollectingProfile);
	// Replaces the threshold of 7 set by the CollectingProfile constructor, which would let the
	// debug message for lpmedia through.
	profile->setThreshold(2);
	// Stored as "LpCore" but looked up as "lpcore" in the cases, so case must not matter here
	// either.
	profile->setCategoryThreshold("LpCore", Message::PRIO_DEBUG);
	profile->setCategoryThreshold("lpcore.quiet", Message::PRIO_ERROR);

	struct Case
	{
		const char* category;
		Message::Priority priority;
		bool passes;
	} cases[] = {
		{"lpcore.server", Message::PRIO_DEBUG, true},
		{"lpcore.server", Message::PRIO_LOG, false},
		{"lpcore", Message::PRIO_DEBUG, true},
		{"lpmedia", Message::PRIO_DEBUG, false},
		{"lpmedia", Message::PRIO_WARNING, true},
		{"lpcore.quiet.deeper", Message::PRIO_WARNING, false},
		{"lpcore.quiet.deeper", Message::PRIO_ERROR, true},
	};
	for (const Case& c: cases)
	{
		// The profile is shared by all cases, so a pass is measured as growth by exactly one and
		// not by the total.
		std::size_t before = profile->written().size();
		profile->log(manager.getCategory(c.category), messageWith(c.priority, Tag(), c.category));
		EXPECT_EQ(c.passes, profile->written().size() == before + 1) << c.category << " at " << c.priority;
	}
	EXPECT_EQ(2, profile->thresholdFor(nullptr));
}

TEST(LoggingProfilesTest, TheSinkWantsAPriorityExactlyWhenSomeProfileLetsItPass)
{
	// Log statements the sink does not want are not made at all, so the
	// answer must never be "no" for a message some profile would write.
	QuillonTest::TempDir dir("wanted");
	// The threshold for lpwant looks redundant beside the equal default, but a sub-key such as
	// threshold.lpwant.chatty needs its parent key. A file with such a gap is rejected, as the
	// test of unreadable files shows.
	QuillonTest::writeFile(dir.file("quiet"), "enabled = true\nthreshold = 2\nthreshold.lpwant = 2\nthreshold.lpwant.chatty = 5\n");
	QuillonTest::writeFile(dir.file("usual"), "enabled = true\nthreshold = 4\nthreshold.lpwant = 4\nthreshold.lpwant.mute = 0\n");
	AutoPtr<CollectingSink> sink(new CollectingSink);
	sink->reloadProfiles(dir.path(), false);
	ASSERT_EQ(2u, sink->allProfiles().size());
	CategoryManager& manager = CategoryManager::instance();
	// Adds up the messages over both profiles, because it does not matter here which of them wrote
	// one.
	const auto written = [&sink]
	{
		std::size_t count = 0;
		for (const auto& profile: sink->allProfiles())
			count += collecting(profile).written().size();
		return count;
	};

	// The sink's answer follows the most permissive profile for the category. For lpwant, an info
	// message fails the 2 of quiet but passes the 4 of usual. For lpwant.mute, usual blocks
	// everything with 0, but quiet has no entry there and falls back to its 2 for lpwant, so an
	// error is still wanted.
	struct Case
	{
		const char* category;
		Message::Priority priority;
		bool wanted;
	} cases[] = {
		{"lpwant", Message::PRIO_INFO, true},
		{"lpwant", Message::PRIO_DEBUG, false},
		{"lpwant.chatty.deeper", Message::PRIO_DEBUG, true},
		{"lpwant.chatty", Message::PRIO_LOG, false},
		{"lpwant.mute", Message::PRIO_ERROR, true},
		{"lpwant.mute", Message::PRIO_FIXME, false},
	};
	for (const Case& c: cases)
	{
		Category& category = manager.getCategory(c.category);
		const std::size_t before = written();
		// Handed to the sink directly, without asking wants() first, so that the prediction and
		// the actual filtering are checked independently against the same expectation.
		sink->logMessage(category, messageWith(c.priority));
		EXPECT_EQ(c.wanted, sink->wants(category, c.priority)) << c.category << " at " << c.priority;
		EXPECT_EQ(c.wanted, written() > before) << c.category << " at " << c.priority;
	}

	// Without profiles nothing is wanted; a sink of another kind wants all.
	AutoPtr<CollectingSink> empty(new CollectingSink);
	EXPECT_FALSE(empty->wants(manager.getCategory("lpwant"), Message::PRIO_ERROR));
	EXPECT_TRUE(LoggingTest::CaptureSink::instance().wants(manager.getCategory("lpwant"), Message::PRIO_TRACE));
	EXPECT_TRUE(manager.getCategory("lpwant").wants(Message::PRIO_TRACE));
}

// The threshold of 7 from the constructor lets every error through, so the tags alone decide here.
// A forbidden tag beats an allowed one, which is why "both" is dropped, and tags are compared with
// regard to case, which is why "Live" is dropped. The untagged message is written as well.
TEST(LoggingProfilesTest, TagsAndEmptyProfiles)
{
	Category& category = CategoryManager::instance().getCategory("lptags");

	AutoPtr<CollectingProfile> profile(new CollectingProfile);
	profile->setAllowedTags({"live", "", "both"});
	profile->setForbiddenTags({"both"});
	profile->log(category, messageWith(Message::PRIO_ERROR, Tag("live", 1), "live"));
	profile->log(category, messageWith(Message::PRIO_ERROR, Tag(), "untagged"));
	profile->log(category, messageWith(Message::PRIO_ERROR, Tag("both", 1), "both"));
	profile->log(category, messageWith(Message::PRIO_ERROR, Tag("offline", 1), "offline"));
	profile->log(category, messageWith(Message::PRIO_ERROR, Tag("Live", 1), "Live"));
	EXPECT_EQ((std::vector<std::string>{"live", "untagged"}), profile->written());

	// A file without any threshold passes nothing, whatever else it says.
	QuillonTest::TempDir dir("profiles");
	// Being enabled and allowing the tag "live" removes the other reasons for refusing the message
	// below, which leaves the missing threshold as the cause.
	QuillonTest::writeFile(dir.file("quiet"), "enabled = true\nallowedTags = live\n");
	AutoPtr<CollectingSink> sink(new CollectingSink);
	sink->reloadProfiles(dir.path(), false);
	ASSERT_EQ(1u, sink->allProfiles().size());
	sink->logMessage(category, messageWith(Message::PRIO_ERROR, Tag("live", 1)));
	EXPECT_TRUE(collecting(sink->allProfiles()[0]).written().empty());
}

// One bad file must not stop the rest from loading. The first three files fail for a missing
// parent key, a bad boolean and a bad number, and each yields one error. The folder yields neither
// a profile nor an error.
TEST(LoggingProfilesTest, UnreadableFilesAreReportedAndSkipped)
{
	QuillonTest::TempDir dir("profiles");
	QuillonTest::writeFile(dir.file("a-gap"), "threshold = 3\nthreshold.gst.x = 4\n");
	QuillonTest::writeFile(dir.file("b-bool"), "enabled = perhaps\n");
	QuillonTest::writeFile(dir.file("c-int"), "threshold = lots\n");
	QuillonTest::writeFile(dir.file("d-good"), "threshold = 4\n");
	Poco::File(dir.file("e-folder")).createDirectory();

	AutoPtr<CollectingSink> sink(new CollectingSink);
	AutoPtr<RecordingListener> listener(new RecordingListener);
	sink->registerListener(listener.get());
	LoggingTest::StandardErrorCapture capture;
	LoggingProfilesSink::ProfileList profiles = sink->loadProfiles(dir.path(), false);
	std::string errors = capture.text();
	// Standard error is put back before the checks, so that later output is not sent into the
	// capture file.
	capture.restore();

	ASSERT_EQ(1u, profiles.size());
	EXPECT_EQ("d-good", profiles[0]->name());
	std::size_t count = 0;
	// The ++pos steps past the start of the match just found. Without it, find would return the
	// same position again and the loop would never end.
	for (std::size_t pos = 0; (pos = errors.find("Error reading logging profile: ", pos)) != std::string::npos; ++pos)
		++count;
	EXPECT_EQ(3u, count) << errors;
	EXPECT_NE(std::string::npos, errors.find("gst")) << errors;
	EXPECT_EQ('\n', errors.back());
	// The default threshold of the broken file had already been told.
	EXPECT_EQ((std::vector<std::string>{"begin", "=3", "=4", "end"}), listener->events);
}

// Listeners still get a matching begin and end when there is nothing to read, so they can rely on
// the pair.
TEST(LoggingProfilesTest, MissingFolderLoadsNothing)
{
	AutoPtr<CollectingSink> sink(new CollectingSink);
	AutoPtr<RecordingListener> listener(new RecordingListener);
	sink->registerListener(listener.get());
	sink->reloadProfiles("/nonexistent/profiles/", false);
	EXPECT_TRUE(sink->allProfiles().empty());
	EXPECT_EQ((std::vector<std::string>{"begin", "end"}), listener->events);
}

TEST(LoggingProfilesTest, SystemSinkMakesFileConsoleAndMemoryProfiles)
{
	UserScope user(nullptr);
	QuillonTest::TempDir dir("profiles");
	QuillonTest::writeFile(dir.file("console"), "threshold = 2\n");
	QuillonTest::writeFile(dir.file("memory.ring"), "name = console\nthreshold = 4\n");
	QuillonTest::writeFile(dir.file("server"), "threshold = 4\n");

	AutoPtr<PocoLoggingProfilesSink> sink(new PocoLoggingProfilesSink);
	sink->reloadProfiles(dir.path(), false);
	LoggingProfilesSink::ProfileList profiles = sink->allProfiles();
	ASSERT_EQ(3u, profiles.size());
	EXPECT_NE(nullptr, dynamic_cast<PocoLoggingProfile*>(profiles[0].get()));
	MemoryLoggingProfile* memory = dynamic_cast<MemoryLoggingProfile*>(profiles[1].get());
	ASSERT_NE(nullptr, memory);
	EXPECT_EQ("console", memory->name());
	EXPECT_EQ(1000, memory->maxMessageCount());
	EXPECT_NE(nullptr, dynamic_cast<PocoLoggingProfile*>(profiles[2].get()));
}

TEST(LoggingProfilesTest, ShippedProfilesLoadFromTheResources)
{
	// With USER unset the plain console profile is chosen, so the list of names below does not
	// depend on who runs the test.
	UserScope user(nullptr);
	AutoPtr<PocoLoggingProfilesSink> sink(new PocoLoggingProfilesSink);
	testing::internal::CaptureStderr();
	sink->reloadProfiles("", false);
	EXPECT_EQ("", testing::internal::GetCapturedStderr());

	std::vector<std::string> loaded;
	for (const auto& profile: sink->allProfiles())
		loaded.push_back(profile->name());
	EXPECT_EQ((std::vector<std::string>{"console", "recent", "server"}), loaded);
}
