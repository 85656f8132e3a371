// Finding and loading VLC: the library locator's choices and back-off, the
// library manager's counting, and what the status, the plug-in and the
// encoder choice make of no VLC, a fake VLC of another version, libraries
// of another processor and the real VLC 3.0.

#include "VLCTestSupport.h"

#include "VLC/Library/Instance.h"
#include "VLC/Library/LibraryLocator.h"
#include "VLC/Library/Methods.h"
#include "VLC/Library/SharedLibraryManager.h"
#include "VLC/Elements/VLCComponents.h"

#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Transcoding/CodecUtil.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using QuillonTest::TempDir;
using QuillonTest::writeFile;
using Vornex::Tindral::Transcoding::CodecUtil;
using Vornex::Tindral::Transcoding::GstUtils;

// Points the library search at temporary folders through an environment variable and checks what
// is found, loaded, logged and registered. A log function gathers GStreamer's warnings in a list
// that tests search by text; the mutex is there because messages can come from any thread. The
// instance and the library manager are shared by the whole process and counted, so a test that
// acquires them has to release as often, or later tests start with VLC still loaded.
std::mutex gstLinesMutex;
std::vector<std::string> gstLines;

void collect(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
	GstDebugMessage* message, gpointer)
{
	// Levels grow with verbosity, so this keeps errors and warnings and drops the rest.
	if (level > GST_LEVEL_WARNING)
		return;
	std::lock_guard<std::mutex> lock(gstLinesMutex);
	gstLines.push_back(std::string(gst_debug_category_get_name(category)) + ": "
		+ gst_debug_message_get(message));
}

bool logged(const std::string& text)
{
	std::lock_guard<std::mutex> lock(gstLinesMutex);
	for (const std::string& line : gstLines)
		if (line.find(text) != std::string::npos)
			return true;
	return false;
}

// Linux lists the files mapped into the process here, which shows whether a library is really
// loaded, whatever the counters say.
bool inMappings(const char* library)
{
	return QuillonTest::readFile("/proc/self/maps").find(library) != std::string::npos;
}

class VLCLibraries: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		gst_init(nullptr, nullptr);
		gst_debug_add_log_function(collect, nullptr, nullptr);
		// Messages above a category's threshold never reach the log function, so warnings have to
		// be enabled for this one.
		gst_debug_set_threshold_for_name("vlc", GST_LEVEL_WARNING);
		gst_debug_set_threshold_for_name("default", GST_LEVEL_ERROR);
	}

	// Otherwise the next test would search a folder that has been deleted.
	void TearDown() override { ::unsetenv(VLC::LibraryLocator::FOLDERS_VARIABLE); }

	void useFolder(const std::string& folder) { ::setenv(VLC::LibraryLocator::FOLDERS_VARIABLE, folder.c_str(), 1); }

	static void registerOurElements()
	{
		ASSERT_TRUE(vlc_components_register());
	}
};

struct OpaqueSet
	/// A structure set whose types stay opaque: enough for the entry points.
{
	struct vlc_object_t;
	struct es_format_t;
	struct module_t;
	struct block_t;
	struct picture_t;
	struct video_format_t;
};

// The content is no library, which is enough for the locator because it does not load what it
// finds. The size can be chosen so that a test can change it.
void touch(const std::string& path, std::size_t size = 1)
{
	writeFile(path, std::string(size, 'x'));
}

// The lowest number wins, so libvlc.so.5 comes before both libvlc.so.7 and the plain name. A link
// is reported as the file it leads to. Both libraries must be there, and a link to a missing file
// counts as none.
TEST_F(VLCLibraries, LocatorPicksTheLibrariesOfAFolder)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> files;
		std::vector<std::pair<std::string, std::string>> links; // link, destination
		bool found;
		const char* libVLC;
		const char* libVLCCore;
	} cases[] = {
		{"numbered before plain", {"libvlc.so", "libvlc.so.5", "libvlc.so.7", "libvlccore.so.9"}, {}, true,
			"libvlc.so.5", "libvlccore.so.9"},
		{"plain names", {"libvlc.so", "libvlccore.so"}, {}, true, "libvlc.so", "libvlccore.so"},
		{"relative links resolve in their folder", {"libvlc.so.5.6.1", "libvlccore.so.9.0.1"},
			{{"libvlc.so.5", "libvlc.so.5.6.1"}, {"libvlccore.so.9", "libvlccore.so.9.0.1"}}, true,
			"libvlc.so.5.6.1", "libvlccore.so.9.0.1"},
		{"a dangling link", {"libvlc.so.5"}, {{"libvlccore.so.9", "gone.so"}}, false, nullptr, nullptr},
		{"no core", {"libvlc.so.5"}, {}, false, nullptr, nullptr},
		{"numbers above 19 are not looked at", {"libvlc.so.20", "libvlccore.so.20"}, {}, false, nullptr, nullptr},
	};
	for (const Case& c : cases)
	{
		// A new folder and a new locator for each case keep files and earlier finds from leaking
		// into the next.
		TempDir folder("vlclibs");
		for (const std::string& file : c.files)
			touch(folder.file(file));
		for (const auto& link : c.links)
			ASSERT_EQ(0, ::symlink(link.second.c_str(), folder.file(link.first).c_str()));
		VLC::LibraryLocator locator;
		ASSERT_EQ(c.found, locator.processFolder(folder.path())) << c.name;
		if (!c.found)
			continue;
		EXPECT_EQ(folder.file(c.libVLC), locator.libVLC()) << c.name;
		EXPECT_EQ(folder.file(c.libVLCCore), locator.libVLCCore()) << c.name;
		// Without a vlc/plugins folder the libraries still count as found, and the plug-in folder
		// is empty.
		EXPECT_EQ("", locator.pluginFolder()) << c.name;
	}

	// The plug-ins are VLC's folder beside the libraries.
	TempDir folder("vlclibs");
	touch(folder.file("libvlc.so.5"));
	touch(folder.file("libvlccore.so.9"));
	ASSERT_EQ(0, ::mkdir(folder.file("vlc").c_str(), 0700));
	ASSERT_EQ(0, ::mkdir(folder.file("vlc/plugins").c_str(), 0700));
	VLC::LibraryLocator locator;
	ASSERT_TRUE(locator.processFolder(folder.path()));
	EXPECT_EQ(folder.file("vlc/plugins"), locator.pluginFolder());
}

TEST_F(VLCLibraries, LocatorBacksOffAfterAFailureAndReusesAFind)
{
	TempDir empty("novlc");
	useFolder(empty.path());
	std::int64_t now = 1000000000;
	// The locator reads the time from this function, in microseconds, so the test moves the clock
	// without waiting.
	VLC::LibraryLocator locator([&] { return now; });

	EXPECT_FALSE(locator.locate());
	EXPECT_EQ(2, locator.stagesRun()); // short and full stage
	now += 1000000;
	EXPECT_FALSE(locator.locate());
	EXPECT_EQ(2, locator.stagesRun()); // within 5 s: no search
	now += 9000000;
	EXPECT_FALSE(locator.locate());
	EXPECT_EQ(3, locator.stagesRun()); // within 30 s: the short stage only
	now += 30000000;
	EXPECT_FALSE(locator.locate());
	EXPECT_EQ(5, locator.stagesRun()); // 40 s on: the full search, failure moved
	// This is 44 s after the first failure but only 4 s after the full search, so nothing runs:
	// that search restarted the back-off.
	now += 4000000;
	EXPECT_FALSE(locator.locate());
	EXPECT_EQ(5, locator.stagesRun());

	// VLC appears: found once back-off allows, then reused.
	touch(empty.file("libvlc.so.5"));
	touch(empty.file("libvlccore.so.9"));
	// Now 6 s have passed since the last full search. That allows the short stage, which finds the
	// files, so the count rises by one.
	now += 2000000;
	EXPECT_TRUE(locator.locate());
	EXPECT_EQ(6, locator.stagesRun());
	EXPECT_TRUE(locator.locate());
	EXPECT_EQ(6, locator.stagesRun());
	// Updated in place (another size): searched again.
	touch(empty.file("libvlccore.so.9"), 2);
	EXPECT_TRUE(locator.locate());
	EXPECT_EQ(7, locator.stagesRun());
}

// Without a use there is nothing to give back and no library to look into, so both calls throw
// instead of letting the count go below zero.
TEST_F(VLCLibraries, ReleaseAndLookupNeedAUse)
{
	VLC::SharedLibraryManager manager;
	try
	{
		manager.release();
		FAIL() << "no exception";
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Can't release SharedLibraryManager with usageCount == 0", e.message());
	}
	EXPECT_THROW(manager.getLibVLCCore(), Poco::IllegalStateException);
}

TEST_F(VLCLibraries, NoVLCMeansNoElementAndTheStockEncoder)
{
	TempDir empty("novlc");
	useFolder(empty.path());
	QuillonTest::LogCapture::instance().take();
	EXPECT_EQ(0, CodecUtil::instance()->getVLCStatus());
	EXPECT_FALSE(VLC::SharedLibraryManager::instance().retain());
	EXPECT_THROW(VLC::Methods<OpaqueSet>(), Poco::IllegalStateException);
	// A failed retain must leave no use behind, or the count would never return to zero.
	EXPECT_EQ(0, VLC::SharedLibraryManager::instance().usageCount());

	registerOurElements();
	bool explained = false;
	for (const auto& line : QuillonTest::LogCapture::instance().take("transcoding.vlc"))
		explained |= line.text.find("No usable VLC") != std::string::npos;
	EXPECT_TRUE(explained);
	GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_ANY, GST_RANK_NONE);
	// The search returns 0 only for a name that starts with vlc, so every factory has to give
	// something else.
	for (GList* item = factories; item; item = item->next)
		EXPECT_NE(0, std::string(GST_OBJECT_NAME(item->data)).rfind("vlc", 0)) << GST_OBJECT_NAME(item->data);
	gst_plugin_feature_list_free(factories);
	GstElement* encoder = GstUtils::createEncoder(GstUtils::AC3Encoder);
	ASSERT_NE(nullptr, encoder);
	EXPECT_STREQ("avenc_ac3", GST_OBJECT_NAME(gst_element_get_factory(encoder)));
	gst_object_unref(gst_object_ref_sink(encoder));
}

// An unsupported VLC still yields an instance, but one with version 0 that reports status 0 and
// makes no decoders. One version is newer than 3.0 and one older.
TEST_F(VLCLibraries, OtherVersionsAreUnsupported)
{
	for (const char* version : {"4.0.0", "2.2.8 Weatherwax"})
	{
		TempDir folder("fakevlc");
		QuillonTest::makeFakeVLC(folder.path(), version);
		useFolder(folder.path());
		VLC::Instance* instance = VLC::Instance::getInstance();
		ASSERT_NE(nullptr, instance) << version;
		EXPECT_EQ(0, instance->getVersion()) << version;
		EXPECT_TRUE(logged(std::string("Unsupported VLC version ") + version)) << version;
		EXPECT_EQ(0, CodecUtil::instance()->getVLCStatus()) << version;
		GstCaps* caps = gst_caps_from_string("audio/mpeg,mpegversion=1,layer=3");
		EXPECT_EQ(nullptr, instance->newAudioDecoderForCaps(caps)) << version;
		gst_caps_unref(caps);
		// Every acquisition given back: the fake leaves the process.
		VLC::Instance::_release(nullptr);
		// Two releases are needed: the status call acquired the instance too and kept it.
		VLC::Instance::_release(nullptr);
		EXPECT_EQ(0, VLC::Instance::Manager::get().useCount());
		EXPECT_EQ(0, VLC::SharedLibraryManager::instance().usageCount());
	}
}

// Registration itself succeeds with an unsupported VLC; it just adds neither the decoder nor the
// encoder looked up here.
TEST_F(VLCLibraries, AFakeVLC4RegistersNoElement)
{
	TempDir folder("fakevlc");
	QuillonTest::makeFakeVLC(folder.path(), "4.0.0");
	useFolder(folder.path());
	QuillonTest::LogCapture::instance().take();
	registerOurElements();
	EXPECT_TRUE(logged("Unsupported VLC version 4.0.0"));
	EXPECT_EQ(nullptr, gst_element_factory_find("vlcaudiodecoder_mp3_mp2"));
	EXPECT_EQ(nullptr, gst_element_factory_find("vlcaudioencoder_ac3"));
}

TEST_F(VLCLibraries, LibrariesOfAnotherProcessorAreReported)
{
	TempDir folder("foreignvlc");
	QuillonTest::makeForeignVLC(folder.path());
	useFolder(folder.path());
	// The status is -1 for libraries of another processor, 0 for no usable VLC and 1 for a usable
	// one.
	EXPECT_EQ(-1, CodecUtil::instance()->getVLCStatus());
	EXPECT_TRUE(logged("wrong architecture detected"));
	EXPECT_TRUE(VLC::SharedLibraryManager::instance().wrongArchitecture());
	EXPECT_EQ(0, VLC::SharedLibraryManager::instance().usageCount());
	// Found again at once, and fails the same way.
	EXPECT_EQ(-1, CodecUtil::instance()->getVLCStatus());
}

TEST_F(VLCLibraries, TheRealVLCLoadsAndLeavesAgain)
{
	// The later checks mean something only if VLC is not loaded yet, so earlier tests must have
	// given back all their uses.
	ASSERT_FALSE(inMappings("libvlccore.so"));
	EXPECT_EQ(1, CodecUtil::instance()->getVLCStatus());
	VLC::Instance* instance = VLC::Instance::getInstance();
	ASSERT_NE(nullptr, instance);
	EXPECT_EQ(4, instance->getVersion());
	EXPECT_EQ(0u, instance->versionText().rfind("3.0.", 0)) << instance->versionText();
	EXPECT_TRUE(inMappings("libvlccore.so"));

	GstCaps* caps = gst_caps_from_string("audio/mpeg,mpegversion=1,layer=3,rate=44100,channels=2");
	VLC::AudioDecoder* decoder = instance->newAudioDecoderForCaps(caps);
	ASSERT_NE(nullptr, decoder);
	EXPECT_TRUE(decoder->isValid());
	EXPECT_TRUE(decoder->matchesCaps(caps));
	GstCaps* other = gst_caps_from_string("audio/mpeg,mpegversion=1,layer=3");
	// These caps lack rate and channels. They would intersect with the decoder's caps, but a match
	// needs equality.
	EXPECT_FALSE(decoder->matchesCaps(other)); // intersecting is not equal
	gst_caps_unref(other);
	gst_caps_unref(caps);

	// The status's acquisition and ours given back: the decoder keeps the
	// instance it lives under until it goes.
	VLC::Instance::_release(nullptr);
	VLC::Instance::_release(nullptr);
	EXPECT_EQ(1, VLC::Instance::Manager::get().useCount());
	EXPECT_TRUE(inMappings("libvlccore.so"));
	// The decoder holds the last use, so deleting it releases the instance and unloads both
	// libraries. It has to go before the checks for zero.
	delete decoder;
	EXPECT_EQ(0, VLC::Instance::Manager::get().useCount());
	EXPECT_EQ(0, VLC::SharedLibraryManager::instance().usageCount());
	EXPECT_FALSE(inMappings("libvlccore.so"));
	EXPECT_FALSE(inMappings("/libvlc.so"));
}

} // namespace
