#include "Vornex/Tindral/Transcoding/VideoSettings.h"

#include "Vornex/Tindral/Transcoding/TranscodingConfiguration.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cmath>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace {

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

bool isResolutionCode(int code)
{
	return code >= -8 && code <= -5;
}

} // namespace

VideoSettings::VideoSettings(const GstCaps* sourceCaps, const AutoPtr<VideoTranscodingProfile>& profile, bool live,
	bool unsegmented, bool hardwareEncoder):
	sourceWidth(0),
	sourceHeight(0),
	frameRateNumerator(0),
	frameRateDenominator(0),
	live(live),
	unsegmented(unsegmented),
	hardwareEncoder(hardwareEncoder),
	profile(profile)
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

int VideoSettings::targetBitrate() const
{
	return profile->targetBitrate;
}

bool VideoSettings::hasSize() const
{
	return sourceWidth > 0 && sourceHeight > 0;
}

int VideoSettings::maxWidth() const
{
	const int b = targetBitrate();
	switch (b)
	{
	case -8:
	case -7:
		return 1920;
	case -6:
	case -4:
		return 1280;
	case -5:
	case -3:
		return 720;
	case -2:
		return 640;
	case -1:
		return 584;
	default:
		break;
	}
	if (b <= 192000)
		return 384;
	if (b <= 384000)
		return 512;
	if (b <= 768000)
		return 640;
	if (b <= 1280000)
		return 720;
	if (b <= (hardwareEncoder ? 2560000 : 5120000))
		return 1280;
	return 1920;
}

int VideoSettings::maxHeight() const
{
	switch (maxWidth())
	{
	case 1920:
		return 1080;
	case 1280:
		return 720;
	case 720:
		return 576;
	case 640:
		return 480;
	case 584:
		return 304;
	case 512:
		return 384;
	default:
		return 288;
	}
}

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

GstCaps* VideoSettings::videoRateCaps(int numerator, int denominator) const
{
	if (!hasSize() || frameRateDenominator <= 0 || denominator <= 0)
	{
		VXF_LOG_WARN("No usable source frame rate (%i/%i); keeping the rate", numerator, denominator);
		return nullptr;
	}
	const int b = targetBitrate();
	int targetNumerator = numerator;
	int targetDenominator = denominator;
	if (b > 0 && b <= 256000)
	{
		targetDenominator = 1;
		if (b <= 32000)
			targetNumerator = 2;
		else if (b <= 64000)
			targetNumerator = 8;
		else if (b <= 192000)
			targetNumerator = 15;
		else
			targetNumerator = 20;
	}
	if (targetNumerator == numerator && targetDenominator == denominator)
		return nullptr;
	return gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, targetNumerator, targetDenominator, nullptr);
}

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

int VideoSettings::scaleQuantizer(int low, int high) const
{
	const int limitHeight = maxHeight() <= 700 ? maxHeight() : maxHeight() - 120;
	const long long w = std::min(sourceWidth, maxWidth());
	const long long h = std::min(sourceHeight, limitHeight);
	const long long area = w * h;
	const float t = static_cast<float>(static_cast<double>(std::max(area - 230400LL, 0LL)) /
		static_cast<double>(static_cast<long long>(maxWidth()) * limitHeight - 230400LL));
	return static_cast<int>(low + (1 - t) * (high - low));
}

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
	setString(settings, "option-string", options.c_str());

	const int b = targetBitrate();
	const int w = scaledWidth();
	const int h = scaledHeight();
	if (b >= 0)
	{
		const int k = getBitrateForNominalBitrate(b);
		setUInt(settings, "bitrate", static_cast<guint>(k));
		setUInt(settings, "vbv-buf-capacity", 2000);
		setString(settings, "pass", "qual");
		setUInt(settings, "quantizer", static_cast<guint>(scaleQuantizer(12, 17)));
		setInt(settings, "bframes", k >= 800 ? 3 : 2);
		return settings;
	}

	int q = 23;
	int r = 10000;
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
		r = TranscodingConfiguration::fieldForResolution(w, h, TranscodingConfiguration::X264_BITRATE);
		if (static_cast<long long>(w) * h > 921600)
			setUInt(settings, "speed-preset", 2);
		break;
	case -8:
		q = TranscodingConfiguration::fieldForResolution(w, h, TranscodingConfiguration::X264_QUANTIZER_HQ);
		r = TranscodingConfiguration::fieldForResolution(w, h, TranscodingConfiguration::X264_BITRATE_HQ);
		break;
	default:
		break;
	}
	setString(settings, "pass", "qual");
	setUInt(settings, "quantizer", static_cast<guint>(q));
	setInt(settings, "bframes", 3);
	setInt(settings, "bitrate", r);
	return settings;
}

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
			gst_util_set_object_arg(G_OBJECT(encoder), name, g_value_get_string(value));
			continue;
		}
		GValue converted = G_VALUE_INIT;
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
		g_value_unset(&converted);
	}
	return complete;
}

} } } // namespace Vornex::Tindral::Transcoding
