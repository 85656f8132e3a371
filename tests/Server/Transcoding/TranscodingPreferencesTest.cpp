/*
 * Checks how the transcoding settings are read, type-checked, stored in a text file and applied to
 * the ranks of GStreamer's hardware decoders. The fixture tests build a holder on a file path and
 * a preferences object on that holder; a second pair on the same path plays the part of a restart.
 * Creating the pair has effects of its own: it sets the decoder ranks and takes over settings from
 * an older application file. Since the registry and that older file are shared by the whole
 * process, the fixture registers its decoder once and removes both settings files before each of
 * its tests.
 */
#include "Vornex/Tindral/Transcoding/TranscodingPreferencesImpl.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include <Poco/Exception.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::PathManager;
using Vornex::Tindral::Transcoding::PluginRegistration;
using Vornex::Tindral::Transcoding::TranscodingPreferences;
using Vornex::Tindral::Transcoding::TranscodingPreferencesHolder;
using Vornex::Tindral::Transcoding::TranscodingPreferencesImpl;
typedef TranscodingPreferences::Value Value;

namespace {

// A stand-in hardware decoder, registered under one of the names whose
// rank the decoding setting moves.
struct FakeDecoder
{
	// GObject needs the parent structure as the first member, so that a pointer to the object is
	// also a pointer to its parent. The class structure below follows the same rule.
	GstElement parent;
};

struct FakeDecoderClass
{
	GstElementClass parentClass;
};

// Defines fake_decoder_get_type and expects the two init functions below under exactly these
// names.
G_DEFINE_TYPE(FakeDecoder, fake_decoder, GST_TYPE_ELEMENT)

void fake_decoder_class_init(FakeDecoderClass* klass)
{
	gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Fake hardware decoder", "Codec/Decoder/Video",
		"Stands in for a hardware decoder", "Quillon tests");
}

void fake_decoder_init(FakeDecoder*)
{
}

gboolean registerFakeDecoders(GstPlugin* plugin)
{
	// Rank NONE differs from both ranks that the setting gives, so a rank of MARGINAL or PRIMARY +
	// 1 shows that the preferences object has moved it.
	return gst_element_register(plugin, "qsvdec_mpeg2_hw", GST_RANK_NONE, fake_decoder_get_type());
}

// The lookup returns a reference that has to be released. A missing feature gives 9999, which
// equals none of the expected ranks, so the comparison fails instead of crashing.
guint rankOf(const char* name)
{
	GstPluginFeature* feature = gst_registry_find_feature(gst_registry_get(), name, GST_TYPE_ELEMENT_FACTORY);
	if (!feature)
		return 9999;
	const guint rank = gst_plugin_feature_get_rank(feature);
	gst_object_unref(feature);
	return rank;
}

class Preferences: public QuillonTest::GStreamerTest
{
protected:
	static void SetUpTestSuite()
	{
		GStreamerTest::SetUpTestSuite();
		// The static variable keeps the registration to once per process, even if the suite is set
		// up again. It needs GStreamer to be initialised, hence the call before it.
		static bool registered = PluginRegistration::registerStaticPlugin("fakehwdecoders", "Fake hardware decoders",
			registerFakeDecoders);
		ASSERT_TRUE(registered);
	}

	void SetUp() override
	{
		// Neither call fails if its file is missing. The application file lies outside the test's
		// own directory, so one left by an earlier test would otherwise be taken over into the
		// next.
		std::filesystem::remove(path());
		std::filesystem::remove(applicationPrefs());
	}

	std::string path() const { return dir.file("Transcoding.prefs"); }

	static std::string applicationPrefs()
	{
		return PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Application.prefs", true);
	}

	std::string fileText() const
	{
		// A missing file reads as empty text, so a test can compare the contents without checking
		// for the file first.
		return std::filesystem::exists(path()) ? QuillonTest::readFile(path()) : std::string();
	}

	QuillonTest::TempDir dir{"transcoding-prefs"};
};

} // namespace

TEST_F(Preferences, NamesKindsAndDefaults)
{
	TranscodingPreferencesHolder holder(path());
	TranscodingPreferencesImpl prefs(holder);
	const Set<String> names = prefs.getPreferenceNames();
	// The key is spelled "AdditonalX264Options" in the code and in the stored file. The usual
	// spelling is an unknown key, as the next test shows, so changing it would orphan stored
	// values.
	EXPECT_EQ((Set<String>{"AdditonalX264Options", "DisableCellularStream", "EnableHardwareAcceleratedDecoding",
		"EnableHardwareAcceleratedEncoding", "HardwareAccelerationAvailable"}), names);

	// No file: every read gives the default and nothing is written.
	EXPECT_EQ(Value(false), prefs.getPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING));
	EXPECT_EQ(Value(false), prefs.getPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_DECODING));
	EXPECT_EQ(Value(String()), prefs.getPreferenceValue(TranscodingPreferences::KEY_ADDITIONAL_X264_OPTIONS));
	EXPECT_EQ(Value(false), prefs.getPreferenceValue(TranscodingPreferences::KEY_DISABLE_CELLULAR_STREAM));
	EXPECT_EQ(Value(false), prefs.getPreferenceValue(TranscodingPreferences::KEY_HARDWARE_ACCELERATION_AVAILABLE));
	EXPECT_FALSE(std::filesystem::exists(path()));

	EXPECT_TRUE(prefs.preferenceIsReadOnly("HardwareAccelerationAvailable"));
	EXPECT_FALSE(prefs.preferenceIsReadOnly("DisableCellularStream"));

	// Read-only: accepted and ignored.
	prefs.setPreferenceValue("HardwareAccelerationAvailable", Value(true));
	// Setting a read-only key throws nothing, unlike an unknown key or a wrong type, and leaves
	// the value alone.
	EXPECT_EQ(Value(false), prefs.getPreferenceValue("HardwareAccelerationAvailable"));
}

TEST_F(Preferences, UnknownKeysAndWrongKinds)
{
	TranscodingPreferencesHolder holder(path());
	TranscodingPreferencesImpl prefs(holder);
	struct Case
	{
		const char* key;
		Value value;
		const char* error;
	};
	// Keys must match in case, and no value is converted: neither the text "yes" nor the number
	// 1.0 passes for a flag.
	const Case cases[] = {
		{"disablecellularstream", Value(true), "Unknown preference key: disablecellularstream"},
		{"", Value(true), "Unknown preference key: "},
		{"DisableCellularStream", Value("yes"), "Wrong type for preference DisableCellularStream"},
		{"DisableCellularStream", Value(1.0), "Wrong type for preference DisableCellularStream"},
		{"AdditonalX264Options", Value(true), "Wrong type for preference AdditonalX264Options"},
	};
	for (const Case& c : cases)
	{
		try
		{
			prefs.setPreferenceValue(c.key, c.value);
			// Reached only if the call did not throw; without it such a case would pass unnoticed.
			ADD_FAILURE() << "no exception for " << c.key;
		}
		catch (const Poco::InvalidArgumentException& e)
		{
			EXPECT_EQ(c.error, e.message());
		}
	}
	EXPECT_THROW(prefs.getPreferenceValue("AdditionalX264Options"), Poco::InvalidArgumentException);
	EXPECT_THROW(prefs.preferenceIsReadOnly("x"), Poco::InvalidArgumentException);

	// An empty value is accepted and reads back empty.
	prefs.setPreferenceValue("DisableCellularStream", Value());
	// The empty value is kept as such and does not turn back into the default, false.
	EXPECT_EQ(Value(), prefs.getPreferenceValue("DisableCellularStream"));
}

// The two key constants and the names in the file are crossed: the decoding constant is stored as
// "EnableHardwareAcceleratedEncoding" and the encoding constant as
// "EnableHardwareAcceleratedDecoding". Existing files depend on this, so one side cannot be
// changed alone.
TEST_F(Preferences, CrossedNamesAndDecoderRanks)
{
	TranscodingPreferencesHolder holder(path());
	TranscodingPreferencesImpl prefs(holder);
	// Created with the decoding setting off: the hardware decoders go below the software ones.
	EXPECT_EQ(static_cast<guint>(GST_RANK_MARGINAL), rankOf("qsvdec_mpeg2_hw"));

	prefs.setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_DECODING, Value(true));
	EXPECT_EQ(static_cast<guint>(GST_RANK_PRIMARY + 1), rankOf("qsvdec_mpeg2_hw"));
	EXPECT_NE(std::string::npos, fileText().find("\"EnableHardwareAcceleratedEncoding\" : true"));

	prefs.setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING, Value(true));
	EXPECT_NE(std::string::npos, fileText().find("\"EnableHardwareAcceleratedDecoding\" : true"));
	// The encoding setting does not touch the decoder's rank, whatever name it is stored under.
	EXPECT_EQ(static_cast<guint>(GST_RANK_PRIMARY + 1), rankOf("qsvdec_mpeg2_hw"));

	prefs.setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_DECODING, Value(false));
	EXPECT_EQ(static_cast<guint>(GST_RANK_MARGINAL), rankOf("qsvdec_mpeg2_hw"));

	// A new object reads the file and applies the stored decoding value.
	prefs.setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_DECODING, Value(true));
	// Puts the rank back by hand, so that the value checked below can only come from the new
	// object.
	gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(gst_element_factory_find("qsvdec_mpeg2_hw")), GST_RANK_NONE);
	TranscodingPreferencesHolder again(path());
	TranscodingPreferencesImpl reread(again);
	EXPECT_EQ(static_cast<guint>(GST_RANK_PRIMARY + 1), rankOf("qsvdec_mpeg2_hw"));
	// By the crossed names this reads what the encoding constant stored above, which is still
	// true.
	EXPECT_EQ(Value(true), reread.getPreferenceValue("EnableHardwareAcceleratedDecoding"));
}

TEST_F(Preferences, StoredValueOfAnotherKindReadsAsDefault)
{
	QuillonTest::writeFile(path(), "\"AdditonalX264Options\" : true,\n\"DisableCellularStream\" : \"yes\",\n"
		"\"EnableHardwareAcceleratedDecoding\" : { \"a\" : 1 }\n");
	TranscodingPreferencesHolder holder(path());
	TranscodingPreferencesImpl prefs(holder);
	// Drops what was logged while the objects were made, so the three lines counted below come
	// from the three reads.
	QuillonTest::LogCapture::instance().take();
	EXPECT_EQ(Value(String()), prefs.getPreferenceValue("AdditonalX264Options"));
	EXPECT_EQ(Value(false), prefs.getPreferenceValue("DisableCellularStream"));
	EXPECT_EQ(Value(false), prefs.getPreferenceValue("EnableHardwareAcceleratedDecoding"));
	const auto lines = QuillonTest::LogCapture::instance().take("transcoding.preferences");
	ASSERT_EQ(3u, lines.size());
	EXPECT_EQ(2, lines[0].priority);
	// The reads log in the order they were made, so the second line belongs to the second key.
	EXPECT_NE(std::string::npos, lines[1].text.find("'DisableCellularStream' holds a text where a flag belongs"));
}

TEST_F(Preferences, UnparsableFileIsKeptAside)
{
	QuillonTest::writeFile(path(), "{{{ not json");
	TranscodingPreferencesHolder holder(path());
	TranscodingPreferencesImpl prefs(holder);
	EXPECT_EQ(Value(false), prefs.getPreferenceValue("DisableCellularStream"));
	// The read still gives the default, and the broken text is kept under another name, so a later
	// write cannot destroy it.
	EXPECT_TRUE(std::filesystem::exists(path() + ".unreadable"));
	prefs.setPreferenceValue("DisableCellularStream", Value(true));
	EXPECT_EQ("{{{ not json", QuillonTest::readFile(path() + ".unreadable"));
	// The new file starts from nothing and holds just the one key that was set. There are no outer
	// braces.
	EXPECT_EQ("\"DisableCellularStream\" : true\n", fileText());
}

TEST_F(Preferences, OldApplicationSettingsMoveOverOnce)
{
	QuillonTest::writeFile(applicationPrefs(),
		"\"DisableCellularStream\" : true,\n\"PortMapping\" : false,\n\"x264SettingsOverride\" : \"--preset fast\"\n");
	{
		TranscodingPreferencesHolder holder(path());
		TranscodingPreferencesImpl prefs(holder);
		// The old x264SettingsOverride arrives under a new key, while DisableCellularStream keeps
		// its name.
		EXPECT_EQ(Value("--preset fast"), prefs.getPreferenceValue("AdditonalX264Options"));
		EXPECT_EQ(Value(true), prefs.getPreferenceValue("DisableCellularStream"));
	}
	EXPECT_EQ("\"AdditonalX264Options\" : \"--preset fast\",\n\"DisableCellularStream\" : true\n", fileText());
	const std::string application = QuillonTest::readFile(applicationPrefs());
	// Keys that were taken over are removed from the old file, and unrelated ones such as
	// PortMapping stay.
	EXPECT_EQ(std::string::npos, application.find("x264SettingsOverride"));
	EXPECT_EQ(std::string::npos, application.find("DisableCellularStream"));
	EXPECT_NE(std::string::npos, application.find("PortMapping"));

	// A newer value set since is never overwritten by the old setting.
	TranscodingPreferencesHolder holder(path());
	TranscodingPreferencesImpl prefs(holder);
	// The old file no longer has its x264 entry, so the restart below finds nothing to take over
	// and keeps this value.
	prefs.setPreferenceValue("AdditonalX264Options", Value("--tune film"));
	TranscodingPreferencesHolder later(path());
	TranscodingPreferencesImpl restarted(later);
	EXPECT_EQ(Value("--tune film"), restarted.getPreferenceValue("AdditonalX264Options"));
}

TEST(PreferenceValue, IntValueRoundsHalfAwayFromZero)
{
	// Halves go away from zero on both sides: 0.5 gives 1 and -2.5 gives -3. A plain cast would
	// give 0 and -2, and rounding halves up would also give -2 for the latter.
	const double inputs[] = {0.0, 0.4, 0.5, 1.5, 2.49, -0.4, -0.5, -1.5, -2.5};
	const int expected[] = {0, 0, 1, 2, 2, 0, -1, -2, -3};
	for (size_t i = 0; i < sizeof(inputs) / sizeof(inputs[0]); ++i)
		EXPECT_EQ(expected[i], Value(inputs[i]).intValue()) << inputs[i];
	EXPECT_EQ(Value::TYPE_EMPTY, Value::emptyValue().type);
}
