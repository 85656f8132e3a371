/*
 * Turns a source's caps and a transcoding profile into picture size, frame rate and encoder
 * settings. The constructor takes what it can from the caps; the const methods derive the rest on
 * demand from those fields and the profile's target bitrate. That number selects the maximum size,
 * a forced frame rate and the quantizer, while the rate cap comes from the peak the profile
 * allows, less the transport overhead. Structures for the different encoders are built by separate
 * methods and belong to the caller. The I-frame helpers are static and need no source.
 */
#include "Vornex/Tindral/Transcoding/VideoSettings.h"

#include "Vornex/Tindral/Transcoding/HlsCodecs.h"
#include "Vornex/Tindral/Transcoding/TranscodingConfiguration.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace {

// Rounds up to a whole pixel first, then to the next multiple: 853.3 with alignment 16 gives 854,
// then 864.
int alignUp(float value, int alignment)
{
	int result = static_cast<int>(std::ceil(value));
	if (result % alignment != 0)
		result += alignment - result % alignment;
	return result;
}

// Replaces a field in place, or appends it.
void setUInt(GstStructure* structure, const char* name, guint value)
{
	gst_structure_set(structure, name, G_TYPE_UINT, value, nullptr);
}

void setInt(GstStructure* structure, const char* name, gint value)
{
	gst_structure_set(structure, name, G_TYPE_INT, value, nullptr);
}

void setBool(GstStructure* structure, const char* name, bool value)
{
	gst_structure_set(structure, name, G_TYPE_BOOLEAN, value ? TRUE : FALSE, nullptr);
}

void setString(GstStructure* structure, const char* name, const char* value)
{
	gst_structure_set(structure, name, G_TYPE_STRING, value, nullptr);
}

// The codes whose quantizer or bitrate is looked up in TranscodingConfiguration by the scaled
// picture size.
bool isResolutionCode(int code)
{
	return code >= -8 && code <= -5;
}

// What MPEG-TS adds to the coded pictures of a segment: the 4-byte header
// of every 188-byte packet, per picture a PES header, a PCR and on average
// half a packet of stuffing (with room to spare), and the tables that open
// each segment.
const double TS_PAYLOAD_SHARE = 184.0 / 188.0;
const double TS_BITS_PER_PICTURE = 8 * 160;
// Three packets, 4512 bits, charged once per segment whatever its length.
const double TS_BITS_PER_SEGMENT = 8 * 188 * 3;
// x264's VBV is kept closely but not exactly.
const double RATE_MARGIN = 0.05;
// Deinterlacing keeps both fields of pictures up to this size.
const long long BOTH_FIELDS_AREA = 414720;

} // namespace

const int VideoSettings::IFRAME_MAX_RATE = 900;
const int VideoSettings::IFRAME_CONSTRAINT_FLAGS = 0x10;
// Keep this a whole number: iFrameLevel cuts it to an integer while newIFrameX264Settings sizes
// the buffer from the full value, and the level has to fit that buffer.
const double VideoSettings::SEGMENT_SECONDS = 3.0;
// Used both as the encoder's buffer length and in maxRateForPeak; the peak holds only while the
// two agree.
const int VideoSettings::BUFFER_MILLISECONDS = 1000;
const int VideoSettings::REFERENCE_FRAMES = 4;

// A null profile throws, because later methods use it unchecked. Caps without a usable size are
// accepted: the source fields stay 0, and videoScaleCaps and videoRateCaps then return null, which
// leaves the picture as it is.
VideoSettings::VideoSettings(const GstCaps* sourceCaps, const AutoPtr<VideoTranscodingProfile>& profile, bool live,
	bool unsegmented, bool hardwareEncoder):
	sourceWidth(0),
	sourceHeight(0),
	frameRateNumerator(0),
	frameRateDenominator(0),
	live(live),
	unsegmented(unsegmented),
	hardwareEncoder(hardwareEncoder),
	profile(profile),
	bothFields(false)
{
	if (!profile)
		throw Poco::NullPointerException("video profile");
	const GstStructure* structure =
		sourceCaps && gst_caps_get_size(sourceCaps) > 0 ? gst_caps_get_structure(sourceCaps, 0) : nullptr;
	int width = 0;
	int height = 0;
	if (!structure || !gst_structure_get_int(structure, "width", &width) ||
		!gst_structure_get_int(structure, "height", &height) || width <= 0 || height <= 0)
	{
		gchar* text = sourceCaps ? gst_caps_to_string(sourceCaps) : nullptr;
		VXF_LOG_WARN("No picture size in caps '%s'; leaving size and frame rate as they are", text ? text : "");
		g_free(text);
		return;
	}
	sourceWidth = width;
	sourceHeight = height;
	const char* interlace = gst_structure_get_string(structure, "interlace-mode");
	// True when deinterlacing makes a picture from each field, which doubles outputFrameRate. A
	// 720x576 source has exactly 414720 pixels and still counts. The area is multiplied as long
	// long so that large sizes cannot overflow.
	bothFields = interlace && std::strcmp(interlace, "progressive") != 0 &&
		static_cast<long long>(width) * height <= BOTH_FIELDS_AREA && !hardwareEncoder;
	int numerator = 0;
	int denominator = 0;
	if (gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) && denominator > 0)
	{
		frameRateNumerator = numerator;
		frameRateDenominator = denominator;
	}
	else
		VXF_LOG_WARN("No frame rate in the source caps; keeping the rate");
}

// Zero and above is a nominal rate in bits per second; negative values are codes that select a
// size and quality.
int VideoSettings::targetBitrate() const
{
	return profile->targetBitrate;
}

bool VideoSettings::hasSize() const
{
	return sourceWidth > 0 && sourceHeight > 0;
}

// Picks the width first, from the code or the nominal rate, then the height that goes with it. At
// 4000000 the software encoder gets 1280x720 and the hardware encoder 1920x1080. A negative value
// without a case of its own falls under the lowest rate and gets 384x288.
void VideoSettings::maximumSize(int targetBitrate, bool hardwareEncoder, int& width, int& height)
{
	const int b = targetBitrate;
	switch (b)
	{
	case -8:
	case -7:
		width = 1920;
		break;
	case -6:
	case -4:
		width = 1280;
		break;
	case -5:
	case -3:
		width = 720;
		break;
	case -2:
		width = 640;
		break;
	case -1:
		width = 584;
		break;
	default:
		if (b <= 192000)
			width = 384;
		else if (b <= 384000)
			width = 512;
		else if (b <= 768000)
			width = 640;
		else if (b <= 1280000)
			width = 720;
		else if (b <= (hardwareEncoder ? 2560000 : 5120000))
			width = 1280;
		else
			width = 1920;
		break;
	}
	// Keyed by the widths set above. A new width needs a case here too, or it ends up with 288
	// lines.
	switch (width)
	{
	case 1920:
		height = 1080;
		break;
	case 1280:
		height = 720;
		break;
	case 720:
		height = 576;
		break;
	case 640:
		height = 480;
		break;
	case 584:
		height = 304;
		break;
	case 512:
		height = 384;
		break;
	default:
		height = 288;
		break;
	}
}

int VideoSettings::maxWidth() const
{
	int width = 0;
	int height = 0;
	maximumSize(targetBitrate(), hardwareEncoder, width, height);
	return width;
}

int VideoSettings::maxHeight() const
{
	int width = 0;
	int height = 0;
	maximumSize(targetBitrate(), hardwareEncoder, width, height);
	return height;
}

// Both sides of the encoded picture are multiples of this, and a source that is not gets rescaled
// even when it is small enough.
int VideoSettings::alignment() const
{
	return live ? 4 : 16;
}

int VideoSettings::scaledWidth() const
{
	if (!hasSize())
		return 0;
	float width = static_cast<float>(sourceWidth);
	float height = static_cast<float>(sourceHeight);
	const float ratio = width / height;
	if (width > maxWidth())
	{
		width = static_cast<float>(maxWidth());
		height = width / ratio;
	}
	if (height > maxHeight())
		width = ratio * static_cast<float>(maxHeight());
	return alignUp(width, alignment());
}

// Mirrors the steps of scaledWidth, and the two must change together or the picture is distorted.
// A 1920x1080 source under 720x576 comes to about 405 lines, aligned to 408 live and 416 offline.
int VideoSettings::scaledHeight() const
{
	if (!hasSize())
		return 0;
	float height = static_cast<float>(sourceHeight);
	if (sourceWidth > maxWidth())
		height = static_cast<float>(maxWidth()) / (static_cast<float>(sourceWidth) / static_cast<float>(sourceHeight));
	if (height > maxHeight())
		height = static_cast<float>(maxHeight());
	return alignUp(height, alignment());
}

// Null means no scaler is needed; otherwise the caller releases the caps. A 1920x1080 source
// within its maximum passes untouched when live, but offline 1080 is no multiple of 16 and it is
// scaled to 1088 lines.
GstCaps* VideoSettings::videoScaleCaps() const
{
	if (!hasSize())
		return nullptr;
	if (sourceWidth <= maxWidth() && sourceHeight <= maxHeight() && sourceWidth % alignment() == 0 &&
		sourceHeight % alignment() == 0)
		return nullptr;
	return gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, scaledWidth(), "height", G_TYPE_INT, scaledHeight(),
		nullptr);
}

// Null means the rate is kept, either because nothing is forced or because the source rate is
// unusable; otherwise the caller releases the caps. With a target of 150000 a 25/1 source gives
// 15/1.
GstCaps* VideoSettings::videoRateCaps(int numerator, int denominator) const
{
	if (!hasSize() || frameRateDenominator <= 0 || denominator <= 0)
	{
		VXF_LOG_WARN("No usable source frame rate (%i/%i); keeping the rate", numerator, denominator);
		return nullptr;
	}
	int targetNumerator = numerator;
	int targetDenominator = denominator;
	if (const int forced = forcedFrameRate(targetBitrate()))
	{
		targetNumerator = forced;
		targetDenominator = 1;
	}
	// Compared part by part, not by value: 30/2 differs from a forced 15/1 and still produces
	// caps.
	if (targetNumerator == numerator && targetDenominator == denominator)
		return nullptr;
	return gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, targetNumerator, targetDenominator, nullptr);
}

// Frames per second for low nominal rates. 0 means nothing is forced, which holds for the negative
// codes, for 0 and for rates above 256000.
int VideoSettings::forcedFrameRate(int targetBitrate)
{
	const int b = targetBitrate;
	if (b <= 0 || b > 256000)
		return 0;
	if (b <= 32000)
		return 2;
	if (b <= 64000)
		return 8;
	if (b <= 192000)
		return 15;
	return 20;
}

// The rate the encoder is expected to see: a forced rate comes first, then 30 if the source's is
// unknown. An interlaced 25/1 source that keeps both fields counts as 50.
double VideoSettings::outputFrameRate() const
{
	if (const int forced = forcedFrameRate(targetBitrate()))
		return forced;
	if (frameRateNumerator <= 0 || frameRateDenominator <= 0)
		return 30.0;
	return static_cast<double>(frameRateNumerator) / frameRateDenominator * (bothFields ? 2 : 1);
}

int VideoSettings::maxRateForPeak(int peakBitsPerSecond, double framesPerSecond)
{
	// Over a segment of length D the VBV lets through at most its rate
	// times D plus one full buffer; with the overhead of the muxer that
	// must stay within the peak times D.
	const double seconds = SEGMENT_SECONDS;
	// For a peak of 2000000 at 25 frames per second: 5700000 bits after the margin, less 96000 for
	// the pictures and 4512 for the tables, leaves 5599488.
	const double budget = peakBitsPerSecond * seconds * (1 - RATE_MARGIN) - framesPerSecond * seconds *
		TS_BITS_PER_PICTURE - TS_BITS_PER_SEGMENT;
	// Three seconds of rate plus one second of full buffer make a divisor of 4, so the example
	// continues to about 1370087 bits per second and returns 1370.
	const double rate = budget * TS_PAYLOAD_SHARE / (seconds + BUFFER_MILLISECONDS / 1000.0);
	// The result is in kbit/s. At a very low peak the overhead can use up the whole budget and
	// make it negative; the floor of 8 keeps the later cast to unsigned valid.
	return std::max(static_cast<int>(rate / 1000), 8);
}

int VideoSettings::maxRate() const
{
	int peak = profile->effectiveBitrate();
	if (peak <= 0)
	{
		// A profile without a bitrate of its own: the encoder's.
		const int b = targetBitrate();
		// The lookup returns kbit/s and the peak is in bits per second, hence the factor. The
		// negative codes have no nominal rate and take 10000000.
		peak = b >= 0 ? getBitrateForNominalBitrate(b) * 1000 : 10000000;
	}
	return maxRateForPeak(peak, outputFrameRate());
}

// From bits per second to kbit/s, in steps for the low rates: 128000 gives 110, 384000 gives 384.
// A negative code would come out as 28, so callers test for one first.
int VideoSettings::getBitrateForNominalBitrate(int bitsPerSecond) const
{
	if (bitsPerSecond <= 32000)
		return 28;
	if (bitsPerSecond <= 144000)
		return 110;
	if (bitsPerSecond <= 208000)
		return 200;
	if (bitsPerSecond <= 336000)
		return 320;
	return bitsPerSecond / 1000;
}

// Slides from high at 640x360 pixels (230400) or fewer down to low at the largest area, so bigger
// pictures get the smaller quantizer. With code -4 the height limit is 720 - 120 = 600: a 1280x720
// source gives low, and 960x540 with 12 and 18 gives 14.
int VideoSettings::scaleQuantizer(int low, int high) const
{
	const int limitHeight = maxHeight() <= 700 ? maxHeight() : maxHeight() - 120;
	const long long w = std::min(sourceWidth, maxWidth());
	const long long h = std::min(sourceHeight, limitHeight);
	const long long area = w * h;
	// Under maxima smaller than 230400 pixels the divisor is negative, but the clamped area is
	// then 0 and the result is high.
	const float t = static_cast<float>(static_cast<double>(std::max(area - 230400LL, 0LL)) /
		static_cast<double>(static_cast<long long>(maxWidth()) * limitHeight - 230400LL));
	return static_cast<int>(low + (1 - t) * (high - low));
}

// The caller frees the structure. Defaults are written first and overwritten further down, so a
// field such as "bframes" takes its last value.
GstStructure* VideoSettings::newX264Settings() const
{
	GstStructure* settings = gst_structure_new_empty("settings");
	setUInt(settings, "threads", 4);
	setUInt(settings, "speed-preset", 3);
	setUInt(settings, "key-int-max", live ? 60 : 120);
	setUInt(settings, "ref", 1);
	setUInt(settings, "bframes", 0);
	setInt(settings, "rc-lookahead", 10);
	setBool(settings, "cabac", true);
	setBool(settings, "trellis", false);
	String options("b-pyramid=normal");
	const String additional = TranscodingPreferences::instance()
		->getPreferenceValue(TranscodingPreferences::KEY_ADDITIONAL_X264_OPTIONS).stringValue;
	if (!additional.empty())
		options += ":" + additional;
	// The level the playlists announce, whatever the options before it say.
	options += ":level=" + HlsCodecs::levelText(profile->level);
	setString(settings, "option-string", options.c_str());

	// Quality mode capped by the VBV: "bitrate" is its maximum and the
	// buffer holds a second of it.
	const int b = targetBitrate();
	const int w = scaledWidth();
	const int h = scaledHeight();
	const guint rate = static_cast<guint>(maxRate());
	if (b >= 0)
	{
		// The lookup decides the B-frames alone; the cap comes from maxRate. A target of 768000
		// gives 768 and two of them, 1280000 gives three.
		const int k = getBitrateForNominalBitrate(b);
		setUInt(settings, "bitrate", rate);
		setUInt(settings, "vbv-buf-capacity", BUFFER_MILLISECONDS);
		setString(settings, "pass", "qual");
		setUInt(settings, "quantizer", static_cast<guint>(scaleQuantizer(12, 17)));
		setInt(settings, "bframes", k >= 800 ? 3 : 2);
		return settings;
	}

	// Kept by -1 and by any code without a case below.
	int q = 23;
	switch (b)
	{
	case -2:
		q = 21;
		break;
	case -3:
		q = 19;
		break;
	case -4:
		q = scaleQuantizer(12, 18);
		break;
	case -5:
	case -6:
	case -7:
		q = TranscodingConfiguration::fieldForResolution(w, h, TranscodingConfiguration::X264_QUANTIZER);
		// Beyond 1280x720 pixels these codes change to preset 2; -8 keeps 3 at every size.
		if (static_cast<long long>(w) * h > 921600)
			setUInt(settings, "speed-preset", 2);
		break;
	case -8:
		q = TranscodingConfiguration::fieldForResolution(w, h, TranscodingConfiguration::X264_QUANTIZER_HQ);
		break;
	default:
		break;
	}
	setString(settings, "pass", "qual");
	setUInt(settings, "quantizer", static_cast<guint>(q));
	setInt(settings, "bframes", 3);
	setUInt(settings, "bitrate", rate);
	setUInt(settings, "vbv-buf-capacity", BUFFER_MILLISECONDS);
	return settings;
}

// Results are the input size unless the area reaches 720000 pixels, twice the 360000 unit.
void VideoSettings::iFrameSize(int width, int height, int& pictureWidth, int& pictureHeight)
{
	pictureWidth = width;
	pictureHeight = height;
	// The division is between integers, so the factor is a whole number: 1280x720 gives 2 and
	// 640x360, 1920x1080 gives 5 and 384x216, while 960x540 gives 1 and is left alone.
	const float factor = static_cast<float>((static_cast<long long>(width) * height) / 360000);
	if (factor > 1.0f)
	{
		// Even sides: the encoder's 4:2:0 pictures cannot have odd ones.
		pictureWidth = static_cast<int>(width / factor) & ~1;
		pictureHeight = static_cast<int>(height / factor) & ~1;
	}
}

// Computed for one picture every 3 seconds at 900, with a buffer of 900 * 3 = 2700. These must
// match newIFrameX264Settings, or the announced level would not describe the stream.
int VideoSettings::iFrameLevel(int pictureWidth, int pictureHeight)
{
	const int seconds = static_cast<int>(SEGMENT_SECONDS);
	return HlsCodecs::h264Level(pictureWidth, pictureHeight, 1.0 / seconds, IFRAME_MAX_RATE, IFRAME_MAX_RATE * seconds, 1);
}

GstStructure* VideoSettings::newIFrameX264Settings(int level)
{
	// One picture a segment, each within a buffer of one segment at the
	// maximum rate: a segment never exceeds the announced peak.
	const String options = "level=" + HlsCodecs::levelText(level);
	// The arguments are variadic, so each value must have exactly the type named before it; that
	// is why the numbers carry a u and the double is cast. A "key-int-max" of 1 makes every
	// picture a key frame.
	return gst_structure_new("settings", "threads", G_TYPE_UINT, 4u, "speed-preset", G_TYPE_UINT, 3u, "key-int-max",
		G_TYPE_UINT, 1u, "subme", G_TYPE_UINT, 2u, "cabac", G_TYPE_BOOLEAN, FALSE, "pass", G_TYPE_STRING, "qual",
		"quantizer", G_TYPE_UINT, 15u, "bitrate", G_TYPE_UINT, static_cast<guint>(IFRAME_MAX_RATE), "vbv-buf-capacity",
		G_TYPE_UINT, static_cast<guint>(SEGMENT_SECONDS * 1000), "option-string", G_TYPE_STRING, options.c_str(), nullptr);
}

// Works with a bitrate instead of a quantizer. The 2000 remains for the codes -4 to -1, which have
// neither a nominal rate nor a lookup by size.
GstStructure* VideoSettings::newVideoToolboxSettings() const
{
	const int b = targetBitrate();
	int bitrate = 2000;
	if (b >= 0)
		bitrate = getBitrateForNominalBitrate(b);
	else if (b == -8)
		bitrate = TranscodingConfiguration::fieldForResolution(scaledWidth(), scaledHeight(),
			TranscodingConfiguration::VIDEOTOOLBOX_BITRATE_HQ);
	else if (isResolutionCode(b))
		bitrate = TranscodingConfiguration::fieldForResolution(scaledWidth(), scaledHeight(),
			TranscodingConfiguration::VIDEOTOOLBOX_BITRATE);

	GstStructure* settings = gst_structure_new_empty("settings");
	setUInt(settings, "bitrate", static_cast<guint>(bitrate));
	setBool(settings, "frame-reording", true);
	setUInt(settings, "key-int-max", live ? 60 : 120);
	setBool(settings, "cabac", true);
	setBool(settings, "real-time", live);
	return settings;
}

// Two modes that do not mix: the codes -8 to -5 set a constant quantizer and no bitrate,
// everything else sets a bitrate and no quantizer.
GstStructure* VideoSettings::newQuickSyncSettings() const
{
	const int b = targetBitrate();
	GstStructure* settings = gst_structure_new_empty("settings");
	if (isResolutionCode(b))
	{
		setString(settings, "target-usage", b == -8 ? "best-quality" : "balanced");
		setString(settings, "rate-control-method", "cqp");
		setUInt(settings, "key-int", live ? 60 : 120);
		setUInt(settings, "cqp", static_cast<guint>(TranscodingConfiguration::fieldForResolution(scaledWidth(),
			scaledHeight(), b == -8 ? TranscodingConfiguration::QUICKSYNC_QP_HQ : TranscodingConfiguration::QUICKSYNC_QP)));
		return settings;
	}
	setString(settings, "rate-control-method", "avbr");
	setUInt(settings, "key-int", live ? 60 : 120);
	setUInt(settings, "bitrate", static_cast<guint>(b >= 0 ? getBitrateForNominalBitrate(b) : 2000));
	return settings;
}

// Sets each field as the property of the same name. A field that is unknown or cannot be converted
// is logged and skipped, the rest are still applied, and false reports that something was left
// out.
bool VideoSettings::applyToElement(GstElement* encoder, const GstStructure* settings)
{
	bool complete = true;
	const gint count = gst_structure_n_fields(settings);
	for (gint i = 0; i < count; ++i)
	{
		const gchar* name = gst_structure_nth_field_name(settings, i);
		const GValue* value = gst_structure_get_value(settings, name);
		GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), name);
		if (!spec)
		{
			VXF_LOG_WARN_STATIC("Encoder has no property '%s'", name);
			complete = false;
			continue;
		}
		if (G_VALUE_HOLDS_STRING(value))
		{
			// Parsed from text by GStreamer, so enum properties can be given by nickname, as
			// "balanced" is.
			gst_util_set_object_arg(G_OBJECT(encoder), name, g_value_get_string(value));
			continue;
		}
		GValue converted = G_VALUE_INIT;
		// The target takes the property's own type, so an unsigned field can also fill, say, a
		// 64-bit or a signed property.
		g_value_init(&converted, spec->value_type);
		bool ok = g_value_transform(value, &converted);
		// GLib converts enums to numbers but not back.
		if (!ok && G_IS_PARAM_SPEC_ENUM(spec) && (G_VALUE_HOLDS_UINT(value) || G_VALUE_HOLDS_INT(value)))
		{
			g_value_set_enum(&converted,
				G_VALUE_HOLDS_UINT(value) ? static_cast<gint>(g_value_get_uint(value)) : g_value_get_int(value));
			ok = true;
		}
		if (ok)
			g_object_set_property(G_OBJECT(encoder), name, &converted);
		else
		{
			VXF_LOG_WARN_STATIC("Cannot set encoder property '%s' from a %s", name, G_VALUE_TYPE_NAME(value));
			complete = false;
		}
		// Needed on success and failure alike, since a new value is initialised for each field.
		g_value_unset(&converted);
	}
	return complete;
}

} } } // namespace Vornex::Tindral::Transcoding
