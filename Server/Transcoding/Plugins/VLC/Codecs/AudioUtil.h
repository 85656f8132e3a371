#ifndef VLC_AudioUtil_INCLUDED
#define VLC_AudioUtil_INCLUDED

#include <gst/audio/audio.h>

#include <cstdint>
#include <vector>

namespace VLC {

class AudioUtil
	/// Channel layouts: VLC's and libavcodec's interleaving orders, the
	/// GStreamer layout of a VLC speaker mask and GStreamer's canonical
	/// order of a layout.
{
public:
	typedef std::vector<GstAudioChannelPosition> Layout;

	static Layout getEncodeChannelConfigurationVLC(int channels);
	static Layout getEncodeChannelConfigurationLibAV(int channels);
		/// Empty outside 1 to 8 channels.
	static Layout getValidChannelConfiguration(const Layout& layout);
	static Layout channelConfigurationFromVLC(std::uint32_t mask, int channels);
	static std::uint64_t maskOf(const Layout& layout);
		/// The GStreamer channel mask of the positions.
	static std::uint32_t vlcMaskOf(const Layout& layout);
		/// VLC's speaker mask of the positions (side channels are VLC's
		/// middle speakers; a mono channel is its centre).
	static std::uint32_t converterMask(int channels);
		/// VLC's speaker mask for a converter input of that many channels.
	static bool reorder(void* data, std::size_t size, GstAudioFormat format, const Layout& from, const Layout& to);
		/// Moves the channels of each whole sample frame, in place, from
		/// one layout to the other (as gst_audio_reorder_channels does); a
		/// trailing partial frame stays. False when there is nothing to do:
		/// no whole frame, equal layouts, or layouts of different positions.
	static bool copyReordered(void* destination, const void* source, std::size_t size, GstAudioFormat format,
		const Layout& from, const Layout& to);
		/// Copies size bytes, reordering whole frames on the way as reorder
		/// does; what reorder would leave is copied as it is (then false).
};

} // namespace VLC

#endif // VLC_AudioUtil_INCLUDED
