/*
 * Builds the chain that turns decoded audio into AC-3 or AAC for one branch. Timestamps are
 * corrected and gaps evened out first, then the samples are converted to what the encoder takes
 * and encoded at the profile's bitrate. The AAC encoder is created before the converter and
 * resampler, because their caps filters are derived from its sink pad and its recommended
 * settings. Elements are linked in the order they are added, so the order of the calls is the
 * order of the data.
 */
#include "Vornex/Tindral/Transcoding/AudioSegment.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <Poco/String.h>

#include <algorithm>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

// The property is looked up first because g_object_get on an unknown name only logs a warning;
// encoders without it yield the fallback.
int intProperty(GstElement* element, const char* name, int fallback)
	/// An int property the element may or may not have.
{
	if (!element || !g_object_class_find_property(G_OBJECT_GET_CLASS(element), name))
		return fallback;
	int value = fallback;
	g_object_get(element, name, &value, nullptr);
	return value;
}

// The result belongs to the caps and is valid only until they are released. Null or empty caps
// give null.
const GstStructure* firstStructure(const GstCaps* caps)
{
	return caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
}

} // namespace

AudioSegment::AudioSegment(GstBin* parent, GstPad* srcPad, AutoPtr<Topology::Branch> branch,
	const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch)
{
	const bool live = liveTopology();
	AutoPtr<AudioTranscodingProfile> profile = _branch->profile.cast<AudioTranscodingProfile>();

	GstElement* skip = createRequiredElement("bufferskip");
	if (skip)
	{
		g_object_set(skip, "keep-original-segment", TRUE, nullptr);
		if (!live)
			g_object_set(skip, "reset-segment-stop", TRUE, nullptr);
	}
	addAndLinkElement(skip);
	// Without an offset the extra element is left out altogether.
	if (options.audioOffset != 0)
	{
		GstElement* delay = createRequiredElement("bufferskip");
		if (delay)
			g_object_set(delay, "delay", static_cast<gint64>(options.audioOffset), nullptr);
		addAndLinkElement(delay);
	}
	addAndLinkElement(createRequiredElement("audiotimestampcorrector"));
	addAndLinkElement(createRequiredElement("audiorate"));
	GstElement* align = createRequiredElement("bufferskip");
	if (align)
	{
		// g_object_set takes variable arguments, so a 64-bit property must be given a value of
		// exactly that width; hence the casts.
		if (live)
			g_object_set(align, "duration", static_cast<guint64>(50000000), nullptr);
		else
			g_object_set(align, "delay", static_cast<gint64>(20833333), "force-monotone-timestamps", TRUE, nullptr);
	}
	addAndLinkElement(align);

	const int bitrate = encoderBitrate(profile);
	// Lower case makes the search below independent of the profile's spelling. Without a profile
	// the name is empty and the AAC path is taken.
	const String codec = profile ? Poco::toLower(std::string(profile->codec())) : String();
	if (codec.find("ac-3") != String::npos)
	{
		addAndLinkElement(createRequiredElement("audioconvert"));
		GstElement* encoder = GstUtils::createEncoder(GstUtils::AC3Encoder);
		if (!encoder)
			sendError(g_error_new(GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "Couldn't create element '%s'.",
				"avenc_ac3"));
		addAndLinkElement(encoder);
		if (encoder)
			g_object_set(encoder, "bitrate", bitrate, nullptr);
		// The AC-3 chain ends with its encoder; the steps below belong to AAC.
		return;
	}

	// "fdkaac" is tried only when "caaac" cannot be created, and the error is sent only when both
	// fail.
	GstElement* encoder = createElement("caaac");
	if (!encoder)
		encoder = createElement("fdkaac");
	if (!encoder)
	{
		sendError(g_error_new(GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "Couldn't create element '%s'.", "caaac"));
		return;
	}
	// Holds a reference of our own while the encoder is queried, before it joins the chain; it is
	// given back after the adding.
	gst_object_ref_sink(encoder);
	g_object_set(encoder, "bitrate", bitrate, nullptr);

	GstCaps* convertCaps = getAudioConverterFilterCaps(srcPad, encoder, profile);
	GstElement* convert = createRequiredElement("audioconvert");
	if (convert)
		g_object_set(convert, "dithering", 0, nullptr);
	addAndLinkElementFiltered(convert, convertCaps);
	if (convertCaps)
		gst_caps_unref(convertCaps);
	addVolumeGain(options.audioGain);
	GstCaps* resampleCaps = getAudioResampleFilterCaps(encoder, getDefaultRate(srcPad));
	addAndLinkElementFiltered(createRequiredElement("audioresample"), resampleCaps);
	if (resampleCaps)
		gst_caps_unref(resampleCaps);
	addAndLinkElement(encoder);
	gst_object_unref(encoder);
	addAndLinkElement(createRequiredElement("aacparse"));
	addAndLinkElement(createRequiredElement("aactransform"));
}

AudioSegment::~AudioSegment()
{
}

// The profile's override wins unless it is -1, which means none; otherwise its reported average is
// used, and 128000 without a profile.
int AudioSegment::encoderBitrate(const AutoPtr<AudioTranscodingProfile>& profile)
{
	if (!profile)
		return 128000;
	return profile->bitrateOverride != -1 ? profile->bitrateOverride : profile->reportAverageBitrate();
}

// Builds the caps between converter and encoder from the encoder's media type and sample format.
// The caller unrefs the result; null means the encoder's caps could not be read.
GstCaps* AudioSegment::getAudioConverterFilterCaps(GstPad* srcPad, GstElement* encoder,
	AutoPtr<AudioTranscodingProfile> profile)
{
	if (!encoder)
	{
		VXF_LOG_ERROR("getAudioConverterFilterCaps: encoder structure invalid!");
		return nullptr;
	}
	GstPad* sink = gst_element_get_static_pad(encoder, "sink");
	GstCaps* encoderCaps = sink ? gst_pad_query_caps(sink, nullptr) : nullptr;
	if (sink)
		gst_object_unref(sink);
	const GstStructure* e = firstStructure(encoderCaps);
	if (!e)
	{
		VXF_LOG_ERROR("getAudioConverterFilterCaps: encoderCaps structure invalid!");
		if (encoderCaps)
			gst_caps_unref(encoderCaps);
		return nullptr;
	}
	// Only the name and the format are taken over; the structure copies the value, so the
	// encoder's caps can be released right after.
	GstStructure* result = gst_structure_new_empty(gst_structure_get_name(e));
	if (const GValue* format = gst_structure_get_value(e, "format"))
		gst_structure_set_value(result, "format", format);
	gst_caps_unref(encoderCaps);

	// Up to this bitrate the output is held to stereo at most: six channels become two, mono stays
	// mono. Above it no channel count is set, which leaves it to negotiation.
	if (encoderBitrate(profile) <= 320000)
	{
		int channels = -1;
		// Current caps exist only after negotiation; before it, what the pad could deliver is
		// asked instead. If neither names a fixed count, two is assumed.
		GstCaps* sourceCaps = srcPad ? gst_pad_get_current_caps(srcPad) : nullptr;
		if (!sourceCaps && srcPad)
			sourceCaps = gst_pad_query_caps(srcPad, nullptr);
		const GstStructure* s = firstStructure(sourceCaps);
		if (!s || !gst_structure_get_int(s, "channels", &channels))
			channels = 2;
		if (sourceCaps)
			gst_caps_unref(sourceCaps);
		if (channels > 2)
			channels = 2;
		const int recommended = intProperty(encoder, "recommended-channels", -1);
		// A recommendation only ever lowers the count.
		if (recommended > 0 && recommended < channels)
		{
			VXF_LOG_INFO("Audio Encoder overriding number of channels (%i instead of %i)", recommended, channels);
			channels = recommended;
		}
		gst_structure_set(result, "channels", G_TYPE_INT, channels, nullptr);
		// Bits 0 and 1 are front left and front right.
		if (channels == 2)
			gst_structure_set(result, "channel-mask", GST_TYPE_BITMASK, static_cast<guint64>(3), nullptr);
	}
	GstCaps* caps = gst_caps_new_empty();
	// The caps take ownership of the structure, so it is not freed here.
	gst_caps_append_structure(caps, result);
	return caps;
}

void AudioSegment::addVolumeGain(double gain)
{
	// Written this way round so that a NaN is turned away along with zero and negative gains.
	if (!(gain > 0))
		return;
	GstElement* volume = createRequiredElement("volume");
	// The element takes at most 10; a larger value would not be set at all.
	if (volume)
		g_object_set(volume, "volume", std::min(1.0 + 5.0 * gain, 10.0), nullptr);
	addAndLinkElement(volume);
}

// A recommended rate counts only when it is lower: 32000 replaces 48000, 96000 does not. The name
// is copied before the encoder's caps go. The caller unrefs the result.
GstCaps* AudioSegment::getAudioResampleFilterCaps(GstElement* encoder, int rate)
{
	String name = "audio/x-raw";
	if (GstPad* sink = encoder ? gst_element_get_static_pad(encoder, "sink") : nullptr)
	{
		GstCaps* encoderCaps = gst_pad_query_caps(sink, nullptr);
		if (const GstStructure* e = firstStructure(encoderCaps))
			name = gst_structure_get_name(e);
		if (encoderCaps)
			gst_caps_unref(encoderCaps);
		gst_object_unref(sink);
	}
	const int recommended = intProperty(encoder, "recommended-samplerate", -1);
	if (recommended > 0 && recommended < rate)
	{
		VXF_LOG_INFO("Audio Encoder overriding sample rate (%i instead of %i)", recommended, rate);
		rate = recommended;
	}
	return gst_caps_new_simple(name.c_str(), "rate", G_TYPE_INT, rate, nullptr);
}

int AudioSegment::getDefaultRate(GstPad* srcPad)
{
	GstCaps* caps = srcPad ? gst_pad_get_current_caps(srcPad) : nullptr;
	const GstStructure* s = firstStructure(caps);
	int rate = 0;
	const bool audio = s && g_str_has_prefix(gst_structure_get_name(s), "audio/") && gst_structure_get_int(s, "rate", &rate);
	if (caps)
		gst_caps_unref(caps);
	// 48000 and its half, 24000, come out as 48000. Anything else, such as 32000, 96000 or a pad
	// without negotiated audio caps, comes out as 44100.
	return audio && (rate == 48000 || rate == 24000) ? 48000 : 44100;
}

} } } // namespace Vornex::Tindral::Transcoding
