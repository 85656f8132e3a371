/*
 * Checks what start-up does to GStreamer's registry caches and to its element registry. The cache
 * tests point the application support path at a temporary folder and compare the stamp in
 * Cache/cacheVersion with the hash of the running executable: a match keeps the caches, anything
 * else deletes them and writes a new stamp. The registration tests work on the registry of the
 * whole process, so what one of them registers is still there for the next. They check the order
 * of the steps, that our elements win over stock ones, and the texts the elements show.
 */
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/PathScope.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using Vornex::Tindral::PathManager;
using Vornex::Tindral::Transcoding::Bootstrap;
using Vornex::Tindral::Transcoding::PluginRegistration;

namespace fs = std::filesystem;

namespace {

// Both word sizes in both folders: a new build must clear all four, whichever of them the running
// process would use.
const char* const CACHES[] = {"Cache/GStreamerCache32.bin", "Cache/GStreamerCache64.bin",
	"Cache/Grallis/GStreamerCache32.bin", "Cache/Grallis/GStreamerCache64.bin"};

class RegistryCache: public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The executable here is the test binary itself, so the expected stamp is computed at run
		// time. It has 40 characters.
		hash = Vornex::Tindral::Model::ResourceHash::forFile(PathManager::instance()->getPath(PathManager::PATH_EXECUTABLE));
		ASSERT_EQ(40u, hash.size());
	}

	void makeCaches()
	{
		fs::create_directories(support.file("Cache/Grallis"));
		for (const char* cache : CACHES)
			QuillonTest::writeFile(support.file(cache), "cache");
	}

	int cachesLeft()
	{
		int left = 0;
		// exists() adds 0 or 1, so 4 means untouched and 0 means all deleted.
		for (const char* cache : CACHES)
			left += fs::exists(support.file(cache));
		return left;
	}

	std::string stamp() { return QuillonTest::readFile(support.file("Cache/cacheVersion")); }

	// Must stay declared before supportPath, which takes its path. Members are built in this order
	// and destroyed in reverse, so the folder outlives the path that points to it.
	QuillonTest::TempDir support{"support"};
	QuillonTest::PathScope supportPath{PathManager::PATH_APPLICATION_SUPPORT, support.path()};
	std::string hash;
};

class Registration: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST_F(RegistryCache, FirstStartWritesTheStampAtOnce)
{
	ASSERT_FALSE(fs::exists(support.file("Cache")));
	// True means that the stamp did not match, which includes there being none. The second call
	// below finds the stamp and leaves the new caches alone.
	EXPECT_TRUE(Bootstrap::checkRegistryCache());
	// The folder is made before the stamp is written, so the next start
	// keeps the cache instead of deleting it once more.
	EXPECT_EQ(hash, stamp());
	makeCaches();
	EXPECT_FALSE(Bootstrap::checkRegistryCache());
	EXPECT_EQ(4, cachesLeft());
}

TEST_F(RegistryCache, AnUnchangedBuildKeepsEverything)
{
	makeCaches();
	QuillonTest::writeFile(support.file("Cache/cacheVersion"), hash);
	// The unchanged modification time shows that a matching stamp is not written again; comparing
	// the content could not tell.
	const auto before = fs::last_write_time(support.file("Cache/cacheVersion"));
	EXPECT_FALSE(Bootstrap::checkRegistryCache());
	EXPECT_EQ(4, cachesLeft());
	EXPECT_EQ(before, fs::last_write_time(support.file("Cache/cacheVersion")));
}

TEST_F(RegistryCache, ANewBuildDeletesEveryCache)
{
	// A different hash of the same length, an empty stamp, and the right hash with a newline after
	// it. The last shows that the comparison is exact and does not trim.
	const std::string stamps[] = {"0000000000000000000000000000000000000000", "", hash + "\n"};
	for (const std::string& old : stamps)
	{
		makeCaches();
		QuillonTest::writeFile(support.file("Cache/cacheVersion"), old);
		EXPECT_TRUE(Bootstrap::checkRegistryCache()) << old;
		EXPECT_EQ(0, cachesLeft()) << old;
		EXPECT_EQ(hash, stamp());
	}
}

TEST_F(Registration, TwentyThreeStepsInTheirOrder)
{
	std::vector<std::string> functions;
	// The table ends with an entry whose function is null, so a step added after that entry would
	// never run.
	for (const Bootstrap::Step* step = Bootstrap::registrationSteps(); step->function; ++step)
		functions.push_back(step->function);
	// An assertion and not an expectation, because the fixed indexes below would read past the end
	// of a shorter list.
	ASSERT_EQ(23u, functions.size());
	EXPECT_EQ("grallis_register", functions[0]);
	EXPECT_EQ("osx_plugins_register", functions[5]);
	EXPECT_EQ("mpegts_demux_register", functions[15]);
	EXPECT_EQ("vlc_components_register", functions[16]);
	EXPECT_EQ("audio_timestamp_corrector_register", functions[22]);

	// Empties the log first, so that the 23 lines counted below come from this run. Line i must
	// begin with the name of step i, which ties the order of execution to the order of the table.
	QuillonTest::LogCapture::instance().take();
	Bootstrap::registerComponents();
	const auto lines = QuillonTest::LogCapture::instance().take("transcoding.bootstrap");
	ASSERT_EQ(23u, lines.size());
	for (size_t i = 0; i < lines.size(); ++i)
		EXPECT_EQ(0u, lines[i].text.find(functions[i] + ": ")) << lines[i].text;
}

TEST_F(Registration, OurElementReplacesAStockOneOfTheSameName)
{
	// The stock plug-in stays installed; its factories are ours after start-up.
	GstPlugin* stockPlugin = gst_registry_find_plugin(gst_registry_get(), "mpegtsdemux");
	ASSERT_NE(nullptr, stockPlugin) << "the stock MPEG-TS demuxer is installed";
	gst_object_unref(stockPlugin);
	EXPECT_TRUE(PluginRegistration::registeredByUs("tsdemux"));
	EXPECT_TRUE(PluginRegistration::registeredByUs("tsparse"));
	GstElement* element = gst_element_factory_make("tsdemux", nullptr);
	ASSERT_NE(nullptr, element);
	// The factory name is the same for both elements; the type name tells ours from the stock one.
	EXPECT_STREQ("VxTSDemux", G_OBJECT_TYPE_NAME(element));
	// The new element's reference is floating. Sinking and then releasing it frees the element.
	gst_object_unref(gst_object_ref_sink(element));

	// The decoding bin's choice for a transport stream is ours.
	GList* demuxers = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DEMUXER, GST_RANK_MARGINAL);
	GstCaps* caps = gst_caps_from_string("video/mpegts, systemstream=(boolean)true, packetsize=(int)188");
	GList* usable = gst_element_factory_list_filter(demuxers, caps, GST_PAD_SINK, FALSE);
	// The list is sorted by rank, highest first, and filtering keeps that order. The first entry
	// is therefore the demuxer that automatic plugging tries first.
	ASSERT_NE(nullptr, usable);
	EXPECT_STREQ("tsdemux", GST_OBJECT_NAME(usable->data));
	GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(usable->data));
	// Our plug-in has a name of its own beside the stock mpegtsdemux, so both can be in the
	// registry at once.
	EXPECT_STREQ("mpegtsdemux2", gst_plugin_get_name(plugin));
	EXPECT_STREQ("Quillon", gst_plugin_get_package(plugin));
	EXPECT_STREQ("LGPL", gst_plugin_get_license(plugin));
	gst_object_unref(plugin);
	gst_caps_unref(caps);
	gst_plugin_feature_list_free(usable);
	gst_plugin_feature_list_free(demuxers);
}

TEST_F(Registration, NoElementOfOursShowsPlaceholderOrFalseText)
{
	// What gst-inspect shows of our elements: class, long name and
	// description all given, no template text left in them nor in the debug
	// categories, and only the VLC bridges speak of VLC.
	const auto placeholder = [](const std::string& text)
	{
		return text.find("Template") != std::string::npos || text.find("FIXME") != std::string::npos;
	};
	Bootstrap::registerComponents();
	int elements = 0;
	GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
	for (GList* item = features; item; item = item->next)
	{
		GstElementFactory* factory = GST_ELEMENT_FACTORY(item->data);
		const std::string name = GST_OBJECT_NAME(factory);
		// The registry also lists stock elements, whose texts are not ours to judge.
		if (!PluginRegistration::registeredByUs(name.c_str()))
			continue;
		++elements;
		const std::string klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
		const std::string longName = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
		const std::string description = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_DESCRIPTION);
		EXPECT_FALSE(klass.empty() || longName.empty() || description.empty()) << name;
		EXPECT_FALSE(placeholder(klass) || placeholder(longName) || placeholder(description)) << name;
		// rfind with position 0 tests whether the name starts with "vlc".
		if (name.rfind("vlc", 0) != 0)
		{
			EXPECT_EQ(std::string::npos, description.find("VLC")) << name << ": " << description;
		}
	}
	gst_plugin_feature_list_free(features);
	// A lower bound that keeps the test honest: if registeredByUs matched nothing, the loop would
	// check nothing and still pass.
	EXPECT_GE(elements, 20);

	GSList* categories = gst_debug_get_all_categories();
	for (GSList* item = categories; item; item = item->next)
	{
		const char* description = gst_debug_category_get_description(static_cast<GstDebugCategory*>(item->data));
		// Unlike the elements above, the categories are not filtered, so those of GStreamer itself
		// are checked too. A category may have no description.
		EXPECT_FALSE(description && placeholder(description))
			<< gst_debug_category_get_name(static_cast<GstDebugCategory*>(item->data));
	}
	// Frees the list alone; the categories belong to GStreamer.
	g_slist_free(categories);
}
