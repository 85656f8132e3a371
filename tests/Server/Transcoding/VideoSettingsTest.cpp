// Output size, frame rate and encoder property sets for a video branch.
#include "Vornex/Tindral/Transcoding/VideoSettings.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "Vornex/Tindral/Transcoding/TranscodingConfiguration.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

// The deleter is a function pointer, so it has to be handed over each time one of these is
// constructed.
typedef std::unique_ptr<GstCaps, decltype(&gst_caps_unref)> CapsPtr;
typedef std::unique_ptr<GstStructure, decltype(&gst_structure_free)> StructurePtr;

CapsPtr rawCaps(int width, int height, int numerator = 25, int denominator = 1)
{
	return CapsPtr(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width, "height",
		G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr), gst_caps_unref);
}

// Fixed profiles have targets of zero or below and get a bitrate of 0 here, which leaves the rate
// to the code under test. Tests that need a particular peak build the profile themselves.
AutoPtr<VideoTranscodingProfile> profile(int target)
{
	return new VideoTranscodingProfile(target, target > 0 ? target : 0);
}

// The source is always 25 frames per second. The caps are released on return while the settings
// live on in the caller.
VideoSettings settingsFor(int width, int height, int target, bool live = true, bool hardware = false)
{
	CapsPtr caps = rawCaps(width, height);
	return VideoSettings(caps.get(), profile(target), live, false, hardware);
}

// Takes over the caller's reference and drops it, so it suits the caps that the settings' methods
// return but not a pointer borrowed from a CapsPtr. Null becomes "none", which lets the tables
// below express "no caps" as an ordinary expected text.
std::string text(GstCaps* caps)
{
	if (!caps)
		return "none";
	gchar* s = gst_caps_to_string(caps);
	std::string result(s);
	g_free(s);
	gst_caps_unref(caps);
	return result;
}

// The structure's text form, which is also what the encoder program reads.
std::string text(const StructurePtr& structure)
{
	gchar* s = gst_structure_to_string(structure.get());
	std::string result(s);
	g_free(s);
	return result;
}

class VideoSettingsTest: public QuillonTest::GStreamerTest
{
protected:
	// The preferences are one shared instance that outlives a test. Without this reset, the
	// options set at the end of X264Sets would turn up in the option-string of later tests.
	void TearDown() override
	{
		TranscodingPreferences::instance()->setPreferenceValue(TranscodingPreferences::KEY_ADDITIONAL_X264_OPTIONS,
			TranscodingPreferences::Value(""));
	}

	// Every set must come back equal from its text form.
	static StructurePtr checked(GstStructure* structure)
	{
		// Ownership is taken first, so the structure is freed whatever the checks below find.
		StructurePtr result(structure, gst_structure_free);
		EXPECT_STREQ("settings", gst_structure_get_name(structure));
		gchar* serialized = gst_structure_to_string(structure);
		GstStructure* parsed = gst_structure_from_string(serialized, nullptr);
		// Parsing can fail and return null, so that is tested before the comparison. On failure
		// the message shows the text that did not survive the round trip.
		EXPECT_TRUE(parsed && gst_structure_is_equal(parsed, structure)) << serialized;
		if (parsed)
			gst_structure_free(parsed);
		g_free(serialized);
		return result;
	}
};

} // namespace

TEST_F(VideoSettingsTest, MaximumSizeByProfile)
{
	// For positive targets each step's upper bound is inclusive: 192000 still gives 384x288, and
	// 192001 is the first to give 512x384. The flag matters between 2560001 and 5120000, where
	// hardware encoders already get 1920x1080 while software stays at 1280x720. A negative target
	// without an entry of its own, such as -9, gets the smallest size.
	const struct
	{
		int target;
		bool hardware;
		int width;
		int height;
	} cases[] = {{-8, false, 1920, 1080}, {-7, false, 1920, 1080}, {-6, false, 1280, 720}, {-5, false, 720, 576},
		{-4, false, 1280, 720}, {-3, false, 720, 576}, {-2, false, 640, 480}, {-1, false, 584, 304}, {-9, false, 384, 288},
		{0, false, 384, 288}, {192000, false, 384, 288}, {192001, false, 512, 384}, {384001, false, 640, 480},
		{768001, false, 720, 576}, {1280001, false, 1280, 720}, {2560001, true, 1920, 1080}, {2560001, false, 1280, 720},
		{5120000, false, 1280, 720}, {5120001, false, 1920, 1080}};
	for (const auto& c : cases)
	{
		VideoSettings settings = settingsFor(1920, 1080, c.target, true, c.hardware);
		EXPECT_EQ(c.width, settings.maxWidth()) << c.target;
		EXPECT_EQ(c.height, settings.maxHeight()) << c.target;
	}
}

TEST_F(VideoSettingsTest, OutputSizeAndScaleCaps)
{
	// Two things cause scaling. A picture over the profile's maximum shrinks with its shape kept:
	// 1440x1080 into 1280x720 is a factor of 2/3, giving 960x720. A side that is no multiple of
	// the alignment is rounded up: a width of 722 becomes 724 in steps of 4 (live) and 736 in
	// steps of 16 (offline). A picture that fits and is aligned gets no caps at all, and a small
	// one is not enlarged to the maximum.
	const struct
	{
		int width;
		int height;
		int target;
		bool live;
		bool hardware;
		int outWidth;
		int outHeight;
		bool scales;
	} cases[] = {
		{1920, 1080, 1500000, true, false, 1280, 720, true},
		{1920, 1080, 3000000, true, false, 1280, 720, true},
		{1920, 1080, 3000000, true, true, 1920, 1080, false},
		{1440, 1080, -6, true, false, 960, 720, true},
		{720, 480, 1500000, false, false, 720, 480, false},
		{722, 480, 1500000, false, false, 736, 480, true},
		{1280, 720, 1500000, false, false, 1280, 720, false},
		{722, 480, 1500000, true, false, 724, 480, true},
	};
	for (const auto& c : cases)
	{
		VideoSettings settings = settingsFor(c.width, c.height, c.target, c.live, c.hardware);
		EXPECT_EQ(c.live ? 4 : 16, settings.alignment());
		EXPECT_EQ(c.outWidth, settings.scaledWidth()) << c.width << "x" << c.height << " " << c.target;
		EXPECT_EQ(c.outHeight, settings.scaledHeight()) << c.width << "x" << c.height << " " << c.target;
		// The text must match GStreamer's own serialization exactly, types and spaces included.
		// Only width and height are in the caps, so the pixel format and frame rate stay open for
		// the neighbouring elements.
		const std::string expected = c.scales ? "video/x-raw, width=(int)" + std::to_string(c.outWidth) + ", height=(int)" +
				std::to_string(c.outHeight) : "none";
		EXPECT_EQ(expected, text(settings.videoScaleCaps())) << c.width << "x" << c.height << " " << c.target;
	}
}

TEST_F(VideoSettingsTest, RateCapsAndEncoderBitrates)
{
	// A low target caps the frame rate, but only downwards: 20000 allows 2 frames per second, so a
	// 25/1 source is reduced to 2/1 while a 2/1 source gets no caps. Fractional rates are compared
	// by value, so 30000/1001 is over the limit of 15 for a target of 100000. The limit ends after
	// 256000, and the negative target has none.
	const struct
	{
		int target;
		int numerator;
		int denominator;
		const char* caps;
	} rates[] = {{500000, 25, 1, "none"}, {60000, 25, 1, "video/x-raw, framerate=(fraction)8/1"},
		{20000, 2, 1, "none"}, {20000, 25, 1, "video/x-raw, framerate=(fraction)2/1"},
		{100000, 30000, 1001, "video/x-raw, framerate=(fraction)15/1"},
		{256000, 25, 1, "video/x-raw, framerate=(fraction)20/1"}, {256001, 25, 1, "none"}, {-1, 25, 1, "none"}};
	for (const auto& c : rates)
		EXPECT_EQ(c.caps, text(settingsFor(640, 480, c.target).videoRateCaps(c.numerator, c.denominator))) << c.target;

	const VideoSettings settings = settingsFor(640, 480, 1000000);
	// Nominal rates are in bits per second and results in kbit/s. Up to 336000 the result comes
	// from fixed steps with inclusive upper bounds: 32000 gives 28 and 32001 already gives 110.
	// Above that it is the nominal rate divided by 1000 and rounded down, so 336001 gives 336.
	const int nominal[][2] = {{0, 28}, {32000, 28}, {32001, 110}, {144000, 110}, {208000, 200}, {336000, 320},
		{336001, 336}, {1500000, 1500}};
	for (const auto& c : nominal)
		EXPECT_EQ(c[1], settings.getBitrateForNominalBitrate(c[0])) << c[0];

	// These values depend on the picture size and not only on the field: X264_BITRATE is 5000 at
	// 640x360, 11087 at 1280x720 and 15000 at 3840x2160. The 1280x720 values for VideoToolbox and
	// QuickSync turn up again in the sets for target -6 further down.
	const struct
	{
		int width;
		int height;
		TranscodingConfiguration::Field field;
		int value;
	} fields[] = {{1280, 720, TranscodingConfiguration::X264_BITRATE, 11087},
		{640, 360, TranscodingConfiguration::X264_BITRATE, 5000}, {3840, 2160, TranscodingConfiguration::X264_BITRATE, 15000},
		{640, 480, TranscodingConfiguration::X264_QUANTIZER, 12}, {1920, 840, TranscodingConfiguration::X264_BITRATE_HQ, 20000},
		{1280, 720, TranscodingConfiguration::VIDEOTOOLBOX_BITRATE, 7435},
		{1280, 720, TranscodingConfiguration::QUICKSYNC_QP, 20}};
	for (const auto& c : fields)
		EXPECT_EQ(c.value, TranscodingConfiguration::fieldForResolution(c.width, c.height, c.field)) << c.width << " " << c.field;
}

TEST_F(VideoSettingsTest, X264Sets)
{
	// Quality mode capped by the VBV. Its maximum keeps the profile's
	// bitrate a peak: over a 3 s segment at most 3 s of the maximum plus the
	// 1 s buffer, with 5% to spare and MPEG-TS around each picture (160
	// bytes) and packet (4 of 188 bytes) must stay within 3 s of the peak.
	// The level is the one the profile announces, after any other option.
	const std::string common = "settings, threads=(uint)4, speed-preset=(uint)3, key-int-max=(uint)60, ref=(uint)1, ";
	// The sets are compared as text, so field order and types count as well as values. For
	// positive targets the bitrate and buffer come before pass and quantizer, for negative ones
	// after them. A worked peak: at 4000000, three seconds allow 12000 kbit, and four seconds of
	// the 2764 maximum take 11056, which leaves room for the 5% and the MPEG-TS bytes. The level
	// follows the output size, which can be smaller than the source: 700000 turns 1280x720 into a
	// picture of level 3.0.
	const struct
	{
		int width;
		int height;
		int target;
		int bitrate;
		std::string expected;
	} cases[] = {
		{1280, 720, 4000000, 4000000, common + "bframes=(int)3, rc-lookahead=(int)10, cabac=(boolean)true, "
			"trellis=(boolean)false, option-string=(string)\"b-pyramid\\=normal:level\\=3.1\", bitrate=(uint)2764, "
			"vbv-buf-capacity=(uint)1000, pass=(string)qual, quantizer=(uint)12;"},
		{1280, 720, 700000, 700000, common + "bframes=(int)2, rc-lookahead=(int)10, cabac=(boolean)true, "
			"trellis=(boolean)false, option-string=(string)\"b-pyramid\\=normal:level\\=3.0\", bitrate=(uint)463, "
			"vbv-buf-capacity=(uint)1000, pass=(string)qual, quantizer=(uint)12;"},
		// 15 pictures a second of at most 384x288.
		{1280, 720, 100000, 100000, common + "bframes=(int)2, rc-lookahead=(int)10, cabac=(boolean)true, "
			"trellis=(boolean)false, option-string=(string)\"b-pyramid\\=normal:level\\=2.1\", bitrate=(uint)54, "
			"vbv-buf-capacity=(uint)1000, pass=(string)qual, quantizer=(uint)17;"},
		{1280, 720, -6, 10000000, common + "bframes=(int)3, rc-lookahead=(int)10, cabac=(boolean)true, "
			"trellis=(boolean)false, option-string=(string)\"b-pyramid\\=normal:level\\=3.1\", pass=(string)qual, "
			"quantizer=(uint)16, bitrate=(uint)6948, vbv-buf-capacity=(uint)1000;"},
		{1920, 1080, -7, 10000000, "settings, threads=(uint)4, speed-preset=(uint)2, key-int-max=(uint)60, ref=(uint)1, "
			"bframes=(int)3, rc-lookahead=(int)10, cabac=(boolean)true, trellis=(boolean)false, "
			"option-string=(string)\"b-pyramid\\=normal:level\\=4.0\", pass=(string)qual, quantizer=(uint)19, "
			"bitrate=(uint)6948, vbv-buf-capacity=(uint)1000;"},
		{1920, 1080, -8, 10000000, common + "bframes=(int)3, rc-lookahead=(int)10, cabac=(boolean)true, "
			"trellis=(boolean)false, option-string=(string)\"b-pyramid\\=normal:level\\=4.0\", pass=(string)qual, "
			"quantizer=(uint)17, bitrate=(uint)6948, vbv-buf-capacity=(uint)1000;"},
		{1280, 720, -1, 245000, common + "bframes=(int)3, rc-lookahead=(int)10, cabac=(boolean)true, "
			"trellis=(boolean)false, option-string=(string)\"b-pyramid\\=normal:level\\=3.0\", pass=(string)qual, "
			"quantizer=(uint)23, bitrate=(uint)146, vbv-buf-capacity=(uint)1000;"},
	};
	for (const auto& c : cases)
	{
		CapsPtr caps = rawCaps(c.width, c.height);
		// The bitrate is passed explicitly instead of through profile(), because the peak behind
		// the expected maximum is taken from it, for negative targets too.
		const VideoSettings settings(caps.get(), new VideoTranscodingProfile(c.target, c.bitrate), true, false, false);
		EXPECT_EQ(c.expected, text(checked(settings.newX264Settings()))) << c.target;
	}

	// A cellular override lowers the peak and so the maximum with it.
	CapsPtr caps = rawCaps(1280, 720);
	AutoPtr<VideoTranscodingProfile> lowered(new VideoTranscodingProfile(-4, 1700000));
	// Set before the VideoSettings are built from the profile, so that they see the override and
	// not the 1700000.
	lowered->bitrateOverride = 448000;
	StructurePtr cellular = checked(VideoSettings(caps.get(), lowered, true, false, false).newX264Settings());
	guint rate = 0;
	EXPECT_TRUE(gst_structure_get_uint(cellular.get(), "bitrate", &rate));
	EXPECT_EQ(static_cast<guint>(VideoSettings::maxRateForPeak(448000, 25)), rate);
	// Pins the formula itself, as the check above would still pass if both sides changed together.
	// Four seconds at 287 are 1148 kbit, within the 1344 that three seconds of 448000 allow.
	EXPECT_EQ(287, VideoSettings::maxRateForPeak(448000, 25));

	// Offline conversions take longer key-frame intervals.
	StructurePtr offline = checked(settingsFor(1280, 720, 1500000, false).newX264Settings());
	guint keyIntMax = 0;
	EXPECT_TRUE(gst_structure_get_uint(offline.get(), "key-int-max", &keyIntMax));
	// Twice the live interval. At the source's 25 frames per second, that is a key frame at least
	// every 4.8 s instead of every 2.4 s.
	EXPECT_EQ(120u, keyIntMax);

	// Comes last in this test because the preference stays set until TearDown and would alter
	// every x264 set built after it. The extra options belong between the fixed b-pyramid and the
	// level: x264 applies options in order, so a level given by the user cannot replace the
	// announced one.
	TranscodingPreferences::instance()->setPreferenceValue(TranscodingPreferences::KEY_ADDITIONAL_X264_OPTIONS,
		TranscodingPreferences::Value("aq-mode=2:psy-rd=1.0,0.15"));
	StructurePtr extended = checked(settingsFor(1280, 720, 1500000).newX264Settings());
	EXPECT_STREQ("b-pyramid=normal:aq-mode=2:psy-rd=1.0,0.15:level=3.1",
		gst_structure_get_string(extended.get(), "option-string"));
}

TEST_F(VideoSettingsTest, VideoToolboxAndQuickSyncSets)
{
	// Hardware encoding is on for every row, which is why 1920x1080 keeps its size at 3000000.
	// VideoToolbox gets a bitrate in each row. QuickSync gets a constant quantizer (cqp) for the
	// quality targets -6 and -8, and average bitrate (avbr) for 3000000 and also for -2, whose
	// 2000 cannot come from the profile because profile() passes 0 there. The live flag decides
	// both the interval, 60 or 120, and real-time.
	const struct
	{
		int width;
		int height;
		int target;
		bool live;
		const char* videoToolbox;
		const char* quickSync;
	} cases[] = {
		{1920, 1080, 3000000, true,
			"settings, bitrate=(uint)3000, frame-reording=(boolean)true, key-int-max=(uint)60, cabac=(boolean)true, "
			"real-time=(boolean)true;",
			"settings, rate-control-method=(string)avbr, key-int=(uint)60, bitrate=(uint)3000;"},
		{1280, 720, -6, false,
			"settings, bitrate=(uint)7435, frame-reording=(boolean)true, key-int-max=(uint)120, cabac=(boolean)true, "
			"real-time=(boolean)false;",
			"settings, target-usage=(string)balanced, rate-control-method=(string)cqp, key-int=(uint)120, cqp=(uint)20;"},
		{1920, 1080, -8, true,
			"settings, bitrate=(uint)12500, frame-reording=(boolean)true, key-int-max=(uint)60, cabac=(boolean)true, "
			"real-time=(boolean)true;",
			"settings, target-usage=(string)best-quality, rate-control-method=(string)cqp, key-int=(uint)60, cqp=(uint)17;"},
		{1280, 720, -2, true,
			"settings, bitrate=(uint)2000, frame-reording=(boolean)true, key-int-max=(uint)60, cabac=(boolean)true, "
			"real-time=(boolean)true;",
			"settings, rate-control-method=(string)avbr, key-int=(uint)60, bitrate=(uint)2000;"},
	};
	for (const auto& c : cases)
	{
		const VideoSettings settings = settingsFor(c.width, c.height, c.target, c.live, true);
		EXPECT_EQ(c.videoToolbox, text(checked(settings.newVideoToolboxSettings()))) << c.target;
		EXPECT_EQ(c.quickSync, text(checked(settings.newQuickSyncSettings()))) << c.target;
	}
}

TEST_F(VideoSettingsTest, CapsWithoutSize)
{
	// Throws away what earlier code logged, so that the warning looked for below can only come
	// from this test.
	QuillonTest::LogCapture::instance().take();
	CapsPtr caps(gst_caps_new_empty_simple("video/x-raw"), gst_caps_unref);
	// Caps without any fields and no caps at all must behave alike: size 0x0, no scaling, no rate
	// limit, and still a usable x264 set with a quantizer.
	for (GstCaps* source : {caps.get(), static_cast<GstCaps*>(nullptr)})
	{
		VideoSettings settings(source, profile(60000), true, false, false);
		EXPECT_EQ(0, settings.scaledWidth());
		EXPECT_EQ(0, settings.scaledHeight());
		EXPECT_EQ("none", text(settings.videoScaleCaps()));
		EXPECT_EQ("none", text(settings.videoRateCaps(0, 0)));
		// A target of 60000 would normally reduce 25/1 to 8/1. Here the source caps told no rate,
		// so the one passed in does not lead to caps either.
		EXPECT_EQ("none", text(settings.videoRateCaps(25, 1)));
		StructurePtr x264 = checked(settings.newX264Settings());
		EXPECT_TRUE(gst_structure_has_field(x264.get(), "quantizer"));
	}
	// One warning from either round is enough; other messages of the category are allowed.
	bool warned = false;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.profile"))
		warned = warned || line.priority == static_cast<int>(Vornex::Tindral::Logging::Message::PRIO_WARNING);
	EXPECT_TRUE(warned);

	// A size but no frame rate: scaling as usual, the rate left alone.
	CapsPtr sizeOnly(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, 1920, "height", G_TYPE_INT, 1080, nullptr),
		gst_caps_unref);
	VideoSettings settings(sizeOnly.get(), profile(60000), true, false, false);
	// A denominator of 0 marks an unknown frame rate.
	EXPECT_EQ(0, settings.frameRateDenominator);
	// 1920x1080 has to fit into 384x288. The width is the tighter side with a factor of 0.2, so
	// the height becomes 216.
	EXPECT_EQ("video/x-raw, width=(int)384, height=(int)216", text(settings.videoScaleCaps()));
	EXPECT_EQ("none", text(settings.videoRateCaps(25, 1)));
	EXPECT_FALSE(QuillonTest::LogCapture::instance().take("transcoding.profile").empty());
}

TEST_F(VideoSettingsTest, ApplyingSetsToAnEncoder)
{
	GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
	ASSERT_TRUE(encoder) << "x264enc (gstreamer1.0-plugins-ugly) is missing";
	// A new element has a floating reference. Sinking it makes the test the owner, and the unref
	// at the end then destroys the element.
	gst_object_ref_sink(encoder);

	// Signed numbers reach unsigned and enum properties, texts the enum's
	// own parser.
	StructurePtr variable = checked(settingsFor(1920, 1080, -7).newX264Settings());
	// The fields arrive in several types: pass is a text that must resolve to the enum value 5,
	// while speed-preset is a plain number for an enum property.
	EXPECT_TRUE(VideoSettings::applyToElement(encoder, variable.get()));
	guint bitrate = 0;
	guint quantizer = 0;
	gint bframes = 0;
	gint preset = 0;
	gint pass = 0;
	g_object_get(encoder, "bitrate", &bitrate, "quantizer", &quantizer, "bframes", &bframes, "speed-preset", &preset,
		"pass", &pass, nullptr);
	// profile() gave target -7 no bitrate of its own, so this also checks that the peak is then
	// 10000000.
	EXPECT_EQ(static_cast<guint>(VideoSettings::maxRateForPeak(10000000, 25)), bitrate);
	EXPECT_EQ(19u, quantizer);
	EXPECT_EQ(3, bframes);
	EXPECT_EQ(2, preset);
	EXPECT_EQ(5, pass);

	// Fields the element does not have are reported; the others still land.
	StructurePtr videoToolbox = checked(settingsFor(1280, 720, 900000, false).newVideoToolboxSettings());
	// Empties the log, so the last check sees only what applyToElement reported.
	QuillonTest::LogCapture::instance().take();
	// x264enc knows bitrate and key-int-max but neither frame-reording nor real-time. The result
	// is therefore false, yet the values below prove that an unknown field does not end the loop
	// over the set.
	EXPECT_FALSE(VideoSettings::applyToElement(encoder, videoToolbox.get()));
	guint keyIntMax = 0;
	g_object_get(encoder, "bitrate", &bitrate, "key-int-max", &keyIntMax, nullptr);
	EXPECT_EQ(900u, bitrate);
	EXPECT_EQ(120u, keyIntMax);
	EXPECT_FALSE(QuillonTest::LogCapture::instance().take("transcoding.profile").empty());
	gst_object_unref(encoder);
}
