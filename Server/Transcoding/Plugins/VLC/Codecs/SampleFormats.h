#ifndef VLC_SampleFormats_INCLUDED
#define VLC_SampleFormats_INCLUDED

#include <gst/audio/audio.h>

#include <cstdint>

namespace VLC {

GstAudioFormat audioFormatFromVLC(std::uint32_t code);
	/// VLC's sample-format code ('s16l', 'f32l', ...) as a GStreamer
	/// format; GST_AUDIO_FORMAT_UNKNOWN for any other code.

int bitsOfVLCFormat(std::uint32_t code);
	/// Bit width of the sample format, 0 for an unknown one.

} // namespace VLC

#endif // VLC_SampleFormats_INCLUDED
