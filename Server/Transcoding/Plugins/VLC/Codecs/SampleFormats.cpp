/*
 * Translates VLC sample-format codes into GStreamer formats through one table, which the bit width
 * query uses as well, so a row added there serves both functions.
 */
#include "VLC/Codecs/SampleFormats.h"

#include "VLC/Codecs/CodecMaps.h"

namespace VLC {

GstAudioFormat audioFormatFromVLC(std::uint32_t code)
{
	static const struct
	{
		std::uint32_t code;
		GstAudioFormat format;
	} table[] = {{fourcc('s', '8', ' ', ' '), GST_AUDIO_FORMAT_S8}, {fourcc('u', '8', ' ', ' '), GST_AUDIO_FORMAT_U8},
		{fourcc('s', '1', '6', 'l'), GST_AUDIO_FORMAT_S16LE}, {fourcc('s', '1', '6', 'b'), GST_AUDIO_FORMAT_S16BE},
		{fourcc('u', '1', '6', 'l'), GST_AUDIO_FORMAT_U16LE}, {fourcc('u', '1', '6', 'b'), GST_AUDIO_FORMAT_U16BE},
		{fourcc('s', '2', '4', 'l'), GST_AUDIO_FORMAT_S24LE}, {fourcc('s', '2', '4', 'b'), GST_AUDIO_FORMAT_S24BE},
		{fourcc('u', '2', '4', 'l'), GST_AUDIO_FORMAT_U24LE}, {fourcc('u', '2', '4', 'b'), GST_AUDIO_FORMAT_U24BE},
		{fourcc('s', '3', '2', 'l'), GST_AUDIO_FORMAT_S32LE}, {fourcc('s', '3', '2', 'b'), GST_AUDIO_FORMAT_S32BE},
		{fourcc('u', '3', '2', 'l'), GST_AUDIO_FORMAT_U32LE}, {fourcc('u', '3', '2', 'b'), GST_AUDIO_FORMAT_U32BE},
		{fourcc('f', '3', '2', 'l'), GST_AUDIO_FORMAT_F32LE}, {fourcc('f', '3', '2', 'b'), GST_AUDIO_FORMAT_F32BE},
		{fourcc('f', '6', '4', 'l'), GST_AUDIO_FORMAT_F64LE}, {fourcc('f', '6', '4', 'b'), GST_AUDIO_FORMAT_F64BE}};
	// Codes are compared as whole numbers, so case and padding count: 'u8' is found only with its
	// two trailing spaces.
	for (const auto& row : table)
	{
		if (row.code == code)
			return row.format;
	}
	return GST_AUDIO_FORMAT_UNKNOWN;
}

int bitsOfVLCFormat(std::uint32_t code)
{
	const GstAudioFormat format = audioFormatFromVLC(code);
	if (format == GST_AUDIO_FORMAT_UNKNOWN)
		return 0;
	// This is the storage width of one sample: 's24l' maps to S24LE, which is packed into 3 bytes,
	// and gives 24.
	return GST_AUDIO_FORMAT_INFO_WIDTH(gst_audio_format_get_info(format));
}

} // namespace VLC
