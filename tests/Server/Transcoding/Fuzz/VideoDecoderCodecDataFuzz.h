#ifndef QuillonTest_VideoDecoderCodecDataFuzz_INCLUDED
#define QuillonTest_VideoDecoderCodecDataFuzz_INCLUDED

// One fuzz input for the vtdec_ readers: the bytes as an avcC, as MPEG-2
// sequence headers and a picture, as MPEG-4 codec data wrapped in an
// "esds" atom and as an "esds" atom of their own. Shared by the libFuzzer
// target and the seeded random-input test.

#include "OSX/videotoolboxdecoder.h"
#include "Vornex/Platform/DecompressionSession.h"
#include "Vornex/Platform/EsdsReader.h"

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace QuillonTest {

inline void fuzzVideoDecoderCodecData(const std::uint8_t* data, std::size_t size)
{
	// Exactly the input's bytes, so that a read past them is caught.
	std::uint8_t* exact = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
	if (size)
		std::copy(data, data + size, exact);

	GstH264SPS sps;
	if (video_toolbox_decoder_parse_avcc_sps(nullptr, exact, size, &sps))
		gst_h264_sps_clear(&sps);
	gboolean progressive = TRUE;
	video_toolbox_decoder_parse_mpeg2_sequence(exact, size, &progressive);
	video_toolbox_decoder_mpeg2_picture_flags(exact, size);

	gsize atomSize = 0;
	guint8* atom = video_toolbox_decoder_make_esds(exact, size, &atomSize);
	std::vector<std::uint8_t> found;
	// What the element builds, the layer reads back whole.
	if (!vx_esds_find_decoder_config(atom, atomSize, found) || found != std::vector<std::uint8_t>(exact, exact + size))
		std::abort();
	g_free(atom);

	VxVideoFormatDescriptionRef description = nullptr;
	if (vx_video_format_description_create(VX_VT_FOURCC('m', 'p', '4', 'v'), 16, 16, "esds", exact, size,
			&description) == 0)
		vx_video_format_description_release(description);
	std::free(exact);
}

} // namespace QuillonTest

#endif
