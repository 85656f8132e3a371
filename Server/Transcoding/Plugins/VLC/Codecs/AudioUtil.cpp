/*
 * Converts between VLC's and GStreamer's descriptions of channel layouts and moves interleaved
 * samples from one channel order to another. Layouts are lists of positions in sample order, while
 * masks only say which speakers exist, so going from a mask to a layout needs VLC's fixed speaker
 * order. Both reordering functions first let Reordering decide whether there is work and build the
 * channel map, then pass whole frames to the mover for that sample width and channel count. The
 * functions keep no state between calls.
 */
#include "VLC/Codecs/AudioUtil.h"

#include "VLC/Library/VLCDebug.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace VLC {

namespace {

const GstAudioChannelPosition FL = GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
const GstAudioChannelPosition FR = GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
const GstAudioChannelPosition FC = GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
const GstAudioChannelPosition LFE = GST_AUDIO_CHANNEL_POSITION_LFE1;
const GstAudioChannelPosition RL = GST_AUDIO_CHANNEL_POSITION_REAR_LEFT;
const GstAudioChannelPosition RR = GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
const GstAudioChannelPosition RC = GST_AUDIO_CHANNEL_POSITION_REAR_CENTER;
const GstAudioChannelPosition SL = GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
const GstAudioChannelPosition SR = GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
const GstAudioChannelPosition MONO = GST_AUDIO_CHANNEL_POSITION_MONO;

template <std::size_t Width, std::size_t... Channel>
void moveFixedFrames(std::uint8_t* out, const std::uint8_t* in, std::size_t frames, const gint* map,
	std::index_sequence<Channel...>)
	/// moveFrames for a channel count known when compiling: each frame is
	/// one unrolled run of loads and stores, which matters as it runs for
	/// every sample of a stream.
{
	const std::size_t frame = Width * sizeof...(Channel);
	// Byte offset in the output frame for each input channel: with 2-byte samples and map {1, 0}
	// this is {2, 0}.
	const std::size_t to[] = {static_cast<std::size_t>(map[Channel]) * Width...};
	for (std::size_t f = 0; f < frames; ++f, in += frame, out += frame)
	{
		// Through a copy, so that in and out may be the same.
		std::uint8_t samples[Width * sizeof...(Channel)];
		std::memcpy(samples, in, frame);
		(std::memcpy(out + to[Channel], samples + Channel * Width, Width), ...);
	}
}

template <std::size_t Width>
void moveFrames(std::uint8_t* out, const std::uint8_t* in, std::size_t frames, std::size_t channels,
	const gint* map)
	/// Channel i of each input frame to channel map[i] of its output frame
	/// (in and out the same, or apart); the sample width is fixed so that
	/// every move compiles to a plain load and store.
{
	// The common counts get an unrolled version; the remaining ones use the loop below.
	switch (channels)
	{
	case 2: moveFixedFrames<Width>(out, in, frames, map, std::make_index_sequence<2>()); return;
	case 3: moveFixedFrames<Width>(out, in, frames, map, std::make_index_sequence<3>()); return;
	case 4: moveFixedFrames<Width>(out, in, frames, map, std::make_index_sequence<4>()); return;
	case 5: moveFixedFrames<Width>(out, in, frames, map, std::make_index_sequence<5>()); return;
	case 6: moveFixedFrames<Width>(out, in, frames, map, std::make_index_sequence<6>()); return;
	case 7: moveFixedFrames<Width>(out, in, frames, map, std::make_index_sequence<7>()); return;
	case 8: moveFixedFrames<Width>(out, in, frames, map, std::make_index_sequence<8>()); return;
	default: break;
	}
	const std::size_t frame = Width * channels;
	// Room for 64 channels, the most that Reordering lets through. A larger count would overrun
	// it.
	std::uint8_t copy[64 * Width];
	for (std::size_t f = 0; f < frames; ++f, in += frame, out += frame)
	{
		// Only a move in place needs the copy, since writing one channel could overwrite another
		// not yet read.
		const std::uint8_t* samples = in;
		if (in == out)
		{
			std::memcpy(copy, in, frame);
			samples = copy;
		}
		for (std::size_t i = 0; i < channels; ++i)
			std::memcpy(out + static_cast<std::size_t>(map[i]) * Width, samples + i * Width, Width);
	}
}

// Chooses the fixed-width version at run time.
void moveFrames(std::size_t width, std::uint8_t* out, const std::uint8_t* in, std::size_t frames,
	std::size_t channels, const gint* map)
{
	switch (width)
	{
	case 1: moveFrames<1>(out, in, frames, channels, map); return;
	case 2: moveFrames<2>(out, in, frames, channels, map); return;
	case 3: moveFrames<3>(out, in, frames, channels, map); return;
	case 4: moveFrames<4>(out, in, frames, channels, map); return;
	case 8: moveFrames<8>(out, in, frames, channels, map); return;
	default: break;
	}
	// Wider samples, sample by sample.
	const std::size_t frame = width * channels;
	// One frame of scratch space, allocated once for all frames and used even when the buffers
	// differ.
	std::vector<std::uint8_t> copy(frame);
	for (std::size_t f = 0; f < frames; ++f, in += frame, out += frame)
	{
		std::memcpy(copy.data(), in, frame);
		for (std::size_t i = 0; i < channels; ++i)
			std::memcpy(out + static_cast<std::size_t>(map[i]) * width, copy.data() + i * width, width);
	}
}

struct Reordering
	/// What moving whole frames from one layout to another takes, or why
	/// nothing is to be done.
{
	Reordering(std::size_t size, GstAudioFormat format, const AudioUtil::Layout& from, const AudioUtil::Layout& to)
	{
		// Nothing to move for empty, unequal or identical layouts. More than 64 channels would not
		// fit the map.
		if (from.empty() || from.size() != to.size() || from == to || from.size() > 64)
			return;
		const GstAudioFormatInfo* info = gst_audio_format_get_info(format);
		// Samples have to take whole bytes, as they are moved bytewise.
		if (!info || GST_AUDIO_FORMAT_INFO_WIDTH(info) <= 0 || GST_AUDIO_FORMAT_INFO_WIDTH(info) % 8 != 0)
			return;
		// For 16-bit 5.1 a frame has 2 * 6 = 12 bytes, so 100 bytes hold 8 whole frames and 4
		// bytes remain.
		channels = from.size();
		width = static_cast<std::size_t>(GST_AUDIO_FORMAT_INFO_WIDTH(info) / 8);
		// A trailing partial frame stays where it is.
		frames = size / (width * channels);
		// GStreamer refuses the map when the two layouts don't name the same positions, and then
		// nothing is moved.
		valid = frames > 0
			&& gst_audio_get_channel_reorder_map(static_cast<gint>(channels), from.data(), to.data(), map);
	}

	bool valid = false;
	std::size_t channels = 0;
	std::size_t width = 0;
	std::size_t frames = 0;
	// map[i] is the output channel that input channel i goes to.
	gint map[64] = {};
};

} // namespace

// VLC's sample order for each count, following the same speaker sequence as the table in
// channelConfigurationFromVLC(). Four channels use the rear pair, five to seven the side pair,
// eight both. Other counts give an empty layout, which Reordering treats as nothing to do.
AudioUtil::Layout AudioUtil::getEncodeChannelConfigurationVLC(int channels)
{
	switch (channels)
	{
	case 1: return {MONO};
	case 2: return {FL, FR};
	case 3: return {FL, FR, FC};
	case 4: return {FL, FR, RL, RR};
	case 5: return {FL, FR, SL, SR, FC};
	case 6: return {FL, FR, SL, SR, FC, LFE};
	case 7: return {FL, FR, SL, SR, RC, FC, LFE};
	case 8: return {FL, FR, SL, SR, RL, RR, FC, LFE};
	default: return {};
	}
}

// The same speakers as the VLC variant for each count. The order differs from five channels on,
// where the centre and LFE come before the side pair.
AudioUtil::Layout AudioUtil::getEncodeChannelConfigurationLibAV(int channels)
{
	switch (channels)
	{
	case 1: return {MONO};
	case 2: return {FL, FR};
	case 3: return {FL, FR, FC};
	case 4: return {FL, FR, RL, RR};
	case 5: return {FL, FR, FC, SL, SR};
	case 6: return {FL, FR, FC, LFE, SL, SR};
	case 7: return {FL, FR, FC, LFE, SL, SR, RC};
	case 8: return {FL, FR, FC, LFE, SL, SR, RL, RR};
	default: return {};
	}
}

// Returns the same positions sorted into GStreamer's order and leaves the argument alone: FL FR SL
// SR FC LFE becomes FL FR FC LFE SL SR.
AudioUtil::Layout AudioUtil::getValidChannelConfiguration(const Layout& layout)
{
	Layout sorted(layout);
	if (!sorted.empty())
		gst_audio_channel_positions_to_valid_order(sorted.data(), static_cast<gint>(sorted.size()));
	return sorted;
}

AudioUtil::Layout AudioUtil::channelConfigurationFromVLC(std::uint32_t mask, int channels)
{
	// The rows are in the order VLC interleaves samples, not in the order of the bits, so they
	// must not be sorted. Mask 0x1067 gives FL FR RL RR FC LFE.
	static const struct
	{
		std::uint32_t bit;
		GstAudioChannelPosition position;
	} speakers[] = {{0x2, FL}, {0x4, FR}, {0x100, SL}, {0x200, SR}, {0x20, RL}, {0x40, RR}, {0x10, RC}, {0x1, FC},
		{0x1000, LFE}};
	Layout layout;
	for (const auto& speaker : speakers)
	{
		if (mask & speaker.bit)
			layout.push_back(speaker.position);
	}
	// A lone left or right speaker is plain mono.
	if (layout.size() == 1 && (layout[0] == FL || layout[0] == FR))
		layout[0] = MONO;
	// On a mismatch, one and two channels fall back to mono and stereo; this also covers an empty
	// mask. For other counts the layout is returned with its wrong size, so callers need to
	// compare it with the channel count, as getAudioInfo() does.
	if (static_cast<int>(layout.size()) != channels)
	{
		GST_CAT_WARNING(VLC_CAT, "Channel count (%i) doesn't match channel layout (%x)", channels, mask);
		if (channels == 2)
			layout = {FL, FR};
		else if (channels == 1)
			layout = {MONO};
	}
	return layout;
}

// One bit per GStreamer position, so FL FR FC gives 1 | 2 | 4 = 0x7. Special positions such as
// mono are negative and are skipped, as they can't be shift counts.
std::uint64_t AudioUtil::maskOf(const Layout& layout)
{
	std::uint64_t mask = 0;
	for (GstAudioChannelPosition position : layout)
	{
		if (position >= 0)
			mask |= G_GUINT64_CONSTANT(1) << position;
	}
	return mask;
}

// Uses the same bits as channelConfigurationFromVLC(), but the order is lost, and mono shares 0x1
// with the front centre, so a mono layout comes back as FC. Positions without a VLC bit are left
// out.
std::uint32_t AudioUtil::vlcMaskOf(const Layout& layout)
{
	std::uint32_t mask = 0;
	for (GstAudioChannelPosition position : layout)
	{
		switch (position)
		{
		case GST_AUDIO_CHANNEL_POSITION_MONO: mask |= 0x1; break;
		case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER: mask |= 0x1; break;
		case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT: mask |= 0x2; break;
		case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT: mask |= 0x4; break;
		case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER: mask |= 0x10; break;
		case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT: mask |= 0x20; break;
		case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT: mask |= 0x40; break;
		case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT: mask |= 0x100; break;
		case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT: mask |= 0x200; break;
		case GST_AUDIO_CHANNEL_POSITION_LFE1: mask |= 0x1000; break;
		default: break;
		}
	}
	return mask;
}

// Masks chosen by count alone, for input whose layout isn't known. They aren't interchangeable
// with the encoder's: six channels use the rear pair here (0x1067), while
// getEncodeChannelConfigurationVLC(6) has the side pair, which makes 0x1307. Unsupported counts
// give 0.
std::uint32_t AudioUtil::converterMask(int channels)
{
	switch (channels)
	{
	case 1: return 0x1;
	case 2: return 0x6;
	case 3: return 0x7;
	case 4: return 0x66;
	case 5: return 0x67;
	case 6: return 0x1067;
	case 7: return 0x1077;
	// Eight positions: the six of 5.1 with the middle pair (the layout is
	// checked against the channel count).
	case 8: return 0x1367;
	default: return 0;
	}
}

// Reorders in place. False means the data was left as it was, which includes the case that both
// layouts are already the same.
bool AudioUtil::reorder(void* data, std::size_t size, GstAudioFormat format, const Layout& from, const Layout& to)
{
	const Reordering reordering(size, format, from, to);
	if (!reordering.valid)
		return false;
	auto* bytes = static_cast<std::uint8_t*>(data);
	moveFrames(reordering.width, bytes, bytes, reordering.frames, reordering.channels, reordering.map);
	return true;
}

// Fills the destination with size bytes in either case; the result only tells whether channels
// were moved. The two buffers must not overlap.
bool AudioUtil::copyReordered(void* destination, const void* source, std::size_t size, GstAudioFormat format,
	const Layout& from, const Layout& to)
{
	const Reordering reordering(size, format, from, to);
	if (!reordering.valid)
	{
		std::memcpy(destination, source, size);
		return false;
	}
	const std::size_t whole = reordering.frames * reordering.width * reordering.channels;
	moveFrames(reordering.width, static_cast<std::uint8_t*>(destination),
		static_cast<const std::uint8_t*>(source), reordering.frames, reordering.channels, reordering.map);
	// Bytes after the last whole frame are copied unchanged: of 100 bytes in 12-byte frames, 96
	// are reordered and 4 copied.
	std::memcpy(static_cast<std::uint8_t*>(destination) + whole, static_cast<const std::uint8_t*>(source) + whole,
		size - whole);
	return true;
}

} // namespace VLC
