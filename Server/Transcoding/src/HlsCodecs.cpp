/*
 * Makes the codec strings that HLS playlists carry, avc1 for H.264 and mp4a for AAC, and picks an
 * H.264 level for given encoding settings. The two functions that read caps parse the text through
 * CapsText, trust the binary codec_data before the named fields, and return the caller's fallback
 * when neither is enough. Level choice and string formatting work on plain numbers and need no
 * GStreamer.
 */
#include "Vornex/Tindral/Transcoding/HlsCodecs.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::String;

namespace {

// One row of level limits, with idc as ten times the level number. Rows must stay in ascending
// order, because h264Level takes the first that fits.
struct Level
{
	int idc;
	long maxMacroblocksPerSecond;
	long maxFrameMacroblocks;
	long maxDpbMacroblocks;
	long maxBitrate; ///< kbit/s, Baseline and Main
	long maxBuffer;  ///< kbit, Baseline and Main
};

// The level limits of H.264 (table A-1).
const Level LEVELS[] = {
	{10, 1485, 99, 396, 64, 175}, {11, 3000, 396, 900, 192, 500}, {12, 6000, 396, 2376, 384, 1000},
	{13, 11880, 396, 2376, 768, 2000}, {20, 11880, 396, 2376, 2000, 2000}, {21, 19800, 792, 4752, 4000, 4000},
	{22, 20250, 1620, 8100, 4000, 4000}, {30, 40500, 1620, 8100, 10000, 10000}, {31, 108000, 3600, 18000, 14000, 14000},
	{32, 216000, 5120, 20480, 20000, 20000}, {40, 245760, 8192, 32768, 20000, 25000},
	{41, 245760, 8192, 32768, 50000, 62500}, {42, 522240, 8704, 34816, 50000, 62500},
	{50, 589824, 22080, 110400, 135000, 135000}, {51, 983040, 36864, 184320, 240000, 240000},
	{52, 2073600, 36864, 184320, 240000, 240000}};

// High profile allows a quarter more bit rate and buffer.
const double HIGH_FACTOR = 1.25;

struct ProfileName
{
	const char* name;
	int idc;
	int constraints;
};

// In the third column constraint_set0 is the top bit, so 0x40 is set1, 0x08 is set4 and 0x0c is
// set4 with set5.
const ProfileName H264_PROFILES[] = {{"constrained-baseline", 66, 0x40}, {"baseline", 66, 0}, {"main", 77, 0},
	{"extended", 88, 0}, {"high", 100, 0}, {"progressive-high", 100, 0x08}, {"constrained-high", 100, 0x0c},
	{"high-10", 110, 0}, {"high-4:2:2", 122, 0}, {"high-4:4:4", 244, 0}};

struct AacProfile
{
	const char* name;
	int objectType;
};

const AacProfile AAC_PROFILES[] = {{"main", 1}, {"lc", 2}, {"ssr", 3}, {"ltp", 4}, {"he-aac", 5}, {"he", 5},
	{"he-aac-v2", 29}};

class CapsText
	/// The first structure of a caps text, parsed once.
{
public:
	explicit CapsText(const String& text):
		// Reading caps needs GStreamer; without it nothing can be told.
		_caps(text.empty() || !gst_is_initialized() ? nullptr : gst_caps_from_string(text.c_str()))
	{
	}

	~CapsText()
	{
		if (_caps)
			gst_caps_unref(_caps);
	}

	// A copy would release the same caps twice.
	CapsText(const CapsText&) = delete;
	CapsText& operator=(const CapsText&) = delete;

	const GstStructure* structure() const
	{
		return _caps && gst_caps_get_size(_caps) > 0 ? gst_caps_get_structure(_caps, 0) : nullptr;
	}

	// The buffer may hold less than was asked for, so callers must check filled before they use
	// the later bytes.
	bool codecData(guint8* bytes, gsize size, gsize* filled) const
		/// Copies the start of "codec_data"; false without one.
	{
		const GstStructure* s = structure();
		const GValue* value = s ? gst_structure_get_value(s, "codec_data") : nullptr;
		if (!value || !GST_VALUE_HOLDS_BUFFER(value))
			return false;
		GstBuffer* buffer = gst_value_get_buffer(value);
		*filled = buffer ? gst_buffer_extract(buffer, 0, bytes, size) : 0;
		return *filled > 0;
	}

	// The text belongs to the caps and is valid only as long as this object lives.
	const char* field(const char* name) const
	{
		const GstStructure* s = structure();
		return s ? gst_structure_get_string(s, name) : nullptr;
	}

private:
	GstCaps* _caps;
};

// "3.1" gives 31 and "4" gives 40. Missing text, trailing characters and values outside 0 to 10
// give 0, which callers take as unknown. "1b" is no number and is told apart from 1.1 by the flag
// alone.
int levelIdcFromText(const char* text, bool* oneB)
{
	*oneB = false;
	if (!text)
		return 0;
	if (std::strcmp(text, "1b") == 0)
	{
		*oneB = true;
		return 11;
	}
	char* end = nullptr;
	const double value = std::strtod(text, &end);
	if (end == text || *end != '\0' || value <= 0 || value > 10)
		return 0;
	// Rounded, since a product a hair below a whole number would otherwise be cut to the level
	// beneath.
	return static_cast<int>(std::lround(value * 10));
}

} // namespace

// Sizes count in 16-pixel macroblocks, rounded up. 1280x720 is 80 by 45, or 3600; at 30 frames per
// second that is 108000, just within level 31, while 60 frames need level 32.
int HlsCodecs::h264Level(int width, int height, double framesPerSecond, int maxBitrateKbit, int bufferKbit,
	int referenceFrames)
{
	const long widthMbs = (std::max(width, 1) + 15) / 16;
	const long heightMbs = (std::max(height, 1) + 15) / 16;
	const long frameMbs = widthMbs * heightMbs;
	const double mbsPerSecond = static_cast<double>(frameMbs) * std::max(framesPerSecond, 0.0);
	for (const Level& level : LEVELS)
	{
		// Neither side may exceed the square root of eight frames.
		const long maxSide = static_cast<long>(std::sqrt(8.0 * static_cast<double>(level.maxFrameMacroblocks)));
		if (frameMbs > level.maxFrameMacroblocks || widthMbs > maxSide || heightMbs > maxSide)
			continue;
		if (mbsPerSecond > static_cast<double>(level.maxMacroblocksPerSecond))
			continue;
		if (frameMbs * std::max(referenceFrames, 1) > level.maxDpbMacroblocks)
			continue;
		// The table's limits are raised by a quarter here, so level 31 admits 17500 kbit/s. A rate
		// or buffer of 0 sets no demand.
		if (maxBitrateKbit > level.maxBitrate * HIGH_FACTOR || bufferKbit > level.maxBuffer * HIGH_FACTOR)
			continue;
		return level.idc;
	}
	// When no row fits, the highest level is returned all the same.
	return 52;
}

String HlsCodecs::levelText(int levelIdc)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%d.%d", levelIdc / 10, levelIdc % 10);
	return String(text);
}

// Each value is cut to one byte and written as two hex digits: 100, 0 and 31 give "avc1.64001f".
String HlsCodecs::avc1(int profileIdc, int constraintFlags, int levelIdc)
{
	char text[32];
	std::snprintf(text, sizeof(text), "avc1.%02x%02x%02x", profileIdc & 0xff, constraintFlags & 0xff, levelIdc & 0xff);
	return String(text);
}

// Codec data starting 01 64 00 1f gives "avc1.64001f", as do the fields "high" and "3.1". A
// profile name missing from H264_PROFILES leads to the fallback.
String HlsCodecs::avc1FromCaps(const String& capsText, const String& fallback)
{
	CapsText caps(capsText);
	guint8 config[4] = {0, 0, 0, 0};
	gsize filled = 0;
	// avcC: version 1, then profile, constraint flags and level.
	if (caps.codecData(config, sizeof(config), &filled) && filled == sizeof(config) && config[0] == 1
		&& config[1] != 0 && config[3] != 0)
		return avc1(config[1], config[2], config[3]);
	const char* profile = caps.field("profile");
	bool oneB = false;
	const int level = levelIdcFromText(caps.field("level"), &oneB);
	if (!profile || level == 0)
		return fallback;
	for (const ProfileName& known : H264_PROFILES)
	{
		if (std::strcmp(known.name, profile) != 0)
			continue;
		// Level 1b is level 11 with constraint_set3 below High.
		int constraints = known.constraints;
		if (oneB)
		{
			// High and above write level 1b as 9 and need no flag. Below that,
			// constrained-baseline becomes 0x40 | 0x10 with level 11, giving "avc1.42500b".
			if (known.idc < 100)
				constraints |= 0x10;
			return avc1(known.idc, constraints, known.idc < 100 ? 11 : 9);
		}
		return avc1(known.idc, constraints, level);
	}
	return fallback;
}

String HlsCodecs::mp4aFromCaps(const String& capsText, const String& fallback)
{
	CapsText caps(capsText);
	guint8 config[2] = {0, 0};
	gsize filled = 0;
	int objectType = 0;
	// AudioSpecificConfig: five bits of object type, 31 escapes to six more.
	if (caps.codecData(config, sizeof(config), &filled))
	{
		// A first byte of 0x12 gives 2, hence "mp4a.40.2". The bytes f9 40 start with 31, so the
		// next six bits, 10, make 32 + 10 = 42. An escape without its second byte counts as
		// unknown, and the profile name is tried instead.
		objectType = config[0] >> 3;
		if (objectType == 31 && filled == sizeof(config))
			objectType = 32 + (((config[0] & 0x07) << 3) | (config[1] >> 5));
		else if (objectType == 31)
			objectType = 0;
	}
	if (objectType == 0)
	{
		if (const char* profile = caps.field("profile"))
			for (const AacProfile& known : AAC_PROFILES)
				if (std::strcmp(known.name, profile) == 0)
					objectType = known.objectType;
	}
	if (objectType <= 0)
		return fallback;
	return String("mp4a.40.") + String::number(objectType);
}

} } } // namespace Vornex::Tindral::Transcoding
