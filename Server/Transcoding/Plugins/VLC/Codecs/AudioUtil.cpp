#include "VLC/Codecs/AudioUtil.h"

#include "VLC/Library/VLCDebug.h"

#include <algorithm>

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

} // namespace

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

AudioUtil::Layout AudioUtil::getValidChannelConfiguration(const Layout& layout)
{
	Layout sorted(layout);
	if (!sorted.empty())
		gst_audio_channel_positions_to_valid_order(sorted.data(), static_cast<gint>(sorted.size()));
	return sorted;
}

AudioUtil::Layout AudioUtil::channelConfigurationFromVLC(std::uint32_t mask, int channels)
{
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
	if (layout.size() == 1 && (layout[0] == FL || layout[0] == FR))
		layout[0] = MONO;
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

bool AudioUtil::reorder(void* data, std::size_t size, GstAudioFormat format, const Layout& from, const Layout& to)
{
	if (from.empty() || from.size() != to.size() || from == to)
		return false;
	const GstAudioFormatInfo* info = gst_audio_format_get_info(format);
	if (!info || GST_AUDIO_FORMAT_INFO_WIDTH(info) <= 0)
		return false;
	const std::size_t frame = static_cast<std::size_t>(GST_AUDIO_FORMAT_INFO_WIDTH(info) / 8) * from.size();
	// A trailing partial frame stays where it is.
	const std::size_t whole = size - size % frame;
	if (whole == 0)
		return false;
	return gst_audio_reorder_channels(data, whole, format, static_cast<gint>(from.size()), from.data(), to.data());
}

} // namespace VLC
