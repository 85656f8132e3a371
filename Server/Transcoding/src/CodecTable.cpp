/*
 * Answers questions about codecs from one constant table that ties names and GStreamer caps to VLC
 * codec ids and OS types. The C functions at the end scan the table from the top, so the row order
 * decides which entry is found first and how joined strings are ordered. An id or type of zero
 * stands for none. Entry pointers lead into the table and must not be freed, while the strings and
 * the id list are allocated with GLib and belong to the caller.
 */
#include "Vornex/Tindral/Transcoding/CodecTable.h"

#include <string.h>

namespace {

// Each row holds the kind, the display name, the short name, the caps, the VLC id, a list of OS
// types closed by 0 and one more OS type. Rows may share an id: mpeg4, divx4 and divx5 all have
// 'mp4v', so a row placed before them with that id would become the first match.
// VX_CODEC_TABLE_ROWS must grow with the table, since a surplus row doesn't compile. The last row,
// with null names, marks the end.
const vx_codec_entry entries[VX_CODEC_TABLE_ROWS + 1] = {
	{VX_CODEC_KIND_VIDEO, "H.264 - AVC", "h264_avc", "video/x-h264,stream-format=avc,parsed=true,alignment=au", VX_VLC_FOURCC('h', '2', '6', '4'), {VX_OS_FOURCC('a', 'v', 'c', '1'), 0}, VX_OS_FOURCC('a', 'v', 'c', '1')},
	{VX_CODEC_KIND_VIDEO, "H.264 - AVC", "h264_avc_hw", "video/x-h264,stream-format=avc,parsed=true,alignment=au", 0, {0}, VX_OS_FOURCC('a', 'v', 'c', '1')},
	{VX_CODEC_KIND_VIDEO, "H.265 - HEVC", "h265_hvc1", "video/x-h265,stream-format=(string) { hvc1  },parsed=true,alignment=au", VX_VLC_FOURCC('h', 'e', 'v', 'c'), {0}, 0},
	{VX_CODEC_KIND_VIDEO, "H.263", "h263", "video/x-h263", VX_VLC_FOURCC('h', '2', '6', '3'), {VX_OS_FOURCC('h', '2', '6', '3'), VX_OS_FOURCC('H', '2', '6', '3'), VX_OS_FOURCC('s', '2', '6', '3'), VX_OS_FOURCC('U', '2', '6', '3'), 0}, VX_OS_FOURCC('h', '2', '6', '3')},
	{VX_CODEC_KIND_VIDEO, "MPEG 1", "mpeg1", "video/mpeg,mpegversion=1,systemstream=false,parsed=true", VX_VLC_FOURCC('m', 'p', 'g', 'v'), {VX_OS_FOURCC('m', '1', 'v', '1'), 0}, VX_OS_FOURCC('m', 'p', '1', 'v')},
	{VX_CODEC_KIND_VIDEO, "MPEG 2", "mpeg2", "video/mpeg,mpegversion=2,systemstream=false,parsed=true", VX_VLC_FOURCC('m', 'p', 'g', 'v'), {VX_OS_FOURCC('m', '2', 'v', '1'), 0}, VX_OS_FOURCC('m', 'p', '2', 'v')},
	{VX_CODEC_KIND_VIDEO, "MPEG 2", "mpeg2_hw", "video/mpeg,mpegversion=2,systemstream=false,parsed=true", 0, {0}, 0},
	{VX_CODEC_KIND_VIDEO, "MPEG 4", "mpeg4", "video/mpeg,mpegversion=4,systemstream=false,parsed=true", VX_VLC_FOURCC('m', 'p', '4', 'v'), {VX_OS_FOURCC('m', 'p', '4', 'v'), 0}, VX_OS_FOURCC('m', 'p', '4', 'v')},
	{VX_CODEC_KIND_VIDEO, "DivX 3", "divx3", "video/x-divx,divxversion=3", VX_VLC_FOURCC('D', 'I', 'V', '3'), {VX_OS_FOURCC('D', 'I', 'V', '3'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "DivX 4", "divx4", "video/x-divx,divxversion=4", VX_VLC_FOURCC('m', 'p', '4', 'v'), {VX_OS_FOURCC('m', 'p', '4', 'v'), 0}, VX_OS_FOURCC('m', 'p', '4', 'v')},
	{VX_CODEC_KIND_VIDEO, "DivX 5", "divx5", "video/x-divx,divxversion=5", VX_VLC_FOURCC('m', 'p', '4', 'v'), {VX_OS_FOURCC('m', 'p', '4', 'v'), 0}, VX_OS_FOURCC('m', 'p', '4', 'v')},
	{VX_CODEC_KIND_VIDEO, "MSMPEG 1", "msmpeg1", "video/x-msmpeg,msmpegversion=41", VX_VLC_FOURCC('D', 'I', 'V', '1'), {VX_OS_FOURCC('D', 'I', 'V', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "MSMPEG 2", "msmpeg2", "video/x-msmpeg,msmpegversion=42", VX_VLC_FOURCC('D', 'I', 'V', '2'), {VX_OS_FOURCC('D', 'I', 'V', '2'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "MSMPEG 3", "msmpeg3", "video/x-msmpeg,msmpegversion=43", VX_VLC_FOURCC('D', 'I', 'V', '3'), {VX_OS_FOURCC('D', 'I', 'V', '3'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Cinepak", "cinepak", "video/x-cinepak", VX_VLC_FOURCC('C', 'V', 'I', 'D'), {VX_OS_FOURCC('c', 'v', 'i', 'd'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Sorenson 1", "sorenson1", "video/x-svq,svqversion=1", VX_VLC_FOURCC('S', 'V', 'Q', '1'), {VX_OS_FOURCC('S', 'V', 'Q', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Sorenson 3", "sorenson3", "video/x-svq,svqversion=3", VX_VLC_FOURCC('S', 'V', 'Q', '3'), {VX_OS_FOURCC('S', 'V', 'Q', '3'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "DV Video", "dvvideo", "video/x-dv, systemstream=(boolean)false", VX_VLC_FOURCC('d', 'v', ' ', ' '), {VX_OS_FOURCC('d', 'v', 'c', 'p'), VX_OS_FOURCC('d', 'v', 'c', ' '), VX_OS_FOURCC('d', 'v', 's', 'd'), VX_OS_FOURCC('D', 'V', 'S', 'D'), VX_OS_FOURCC('d', 'v', 'c', 's'), VX_OS_FOURCC('D', 'V', 'C', 'S'), VX_OS_FOURCC('d', 'v', '2', '5'), VX_OS_FOURCC('d', 'v', 'p', 'p'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Apple Intermediate Codec", "aic", "video/x-prores", VX_VLC_FOURCC('a', 'p', 'c', 'n'), {VX_OS_FOURCC('a', 'p', 'c', 'h'), 0}, VX_OS_FOURCC('a', 'p', 'c', 'h')},
	{VX_CODEC_KIND_VIDEO, "Apple Intermediate Codec", "aic2", "video/x-apple-intermediate-codec", VX_VLC_FOURCC('i', 'c', 'o', 'd'), {VX_OS_FOURCC('i', 'c', 'o', 'd'), 0}, VX_OS_FOURCC('i', 'c', 'o', 'd')},
	{VX_CODEC_KIND_VIDEO, "WMV 1", "wmv1", "video/x-wmv,wmvversion=1", VX_VLC_FOURCC('W', 'M', 'V', '1'), {VX_OS_FOURCC('W', 'M', 'V', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "WMV 2", "wmv2", "video/x-wmv,wmvversion=2", VX_VLC_FOURCC('W', 'M', 'V', '2'), {VX_OS_FOURCC('W', 'M', 'V', '2'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "WMV 3", "wmv3", "video/x-wmv,wmvversion=3,format=WMV3", VX_VLC_FOURCC('W', 'M', 'V', '3'), {VX_OS_FOURCC('W', 'M', 'V', '3'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "WMV 3", "wmv3_hw", "video/x-wmv,wmvversion=3,format=WMV3", 0, {0}, 0},
	{VX_CODEC_KIND_VIDEO, "WMV 3 (WMVA)", "wmv3_wmva", "video/x-wmv,wmvversion=3,format=WMVA", VX_VLC_FOURCC('V', 'C', '-', '1'), {0}, 0},
	{VX_CODEC_KIND_VIDEO, "WMV 3 (VC-1)", "wmv3_vc1", "video/x-wmv,wmvversion=3,format=WVC1,parsed=true", VX_VLC_FOURCC('V', 'C', '-', '1'), {0}, 0},
	{VX_CODEC_KIND_VIDEO, "WMV 3 (VC-1)", "wmv3_vc1_hw", "video/x-wmv,wmvversion=3,format=WVC1,parsed=true", 0, {0}, 0},
	{VX_CODEC_KIND_VIDEO, "Sorenson H.263 (FLV1)", "flv1", "video/x-flash-video,flvversion=1", VX_VLC_FOURCC('F', 'L', 'V', '1'), {VX_OS_FOURCC('F', 'L', 'V', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Flash Screen Video", "flashsv", "video/x-flash-screen", VX_VLC_FOURCC('F', 'S', 'V', '1'), {VX_OS_FOURCC('F', 'S', 'V', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "On 2 VP6", "vp6", "video/x-vp6", VX_VLC_FOURCC('V', 'P', '6', '2'), {VX_OS_FOURCC('V', 'P', '6', '0'), VX_OS_FOURCC('V', 'P', '6', '1'), VX_OS_FOURCC('V', 'P', '6', '2'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "On 2 VP6 in flash", "vp6f", "video/x-vp6-flash", VX_VLC_FOURCC('V', 'P', '6', 'F'), {VX_OS_FOURCC('F', 'L', 'V', '4'), VX_OS_FOURCC('V', 'P', '6', 'F'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "On 2 VP6 Alpha", "vp6a", "video/x-vp6-alpha", VX_VLC_FOURCC('V', 'P', '6', 'A'), {VX_OS_FOURCC('V', 'P', '6', 'A'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "On 2 VP8 (WebM)", "vp8", "video/x-vp8", VX_VLC_FOURCC('V', 'P', '8', '0'), {VX_OS_FOURCC('V', 'P', '8', '0'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Fraps", "fraps", "video/x-fraps", VX_VLC_FOURCC('F', 'P', 'S', '1'), {VX_OS_FOURCC('F', 'P', 'S', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Indeo 2", "indeo2", "video/x-indeo,indeoversion=2", VX_VLC_FOURCC('I', 'V', '2', '0'), {VX_OS_FOURCC('R', 'T', '2', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Indeo 3", "indeo3", "video/x-indeo,indeoversion=3", VX_VLC_FOURCC('I', 'V', '3', '1'), {VX_OS_FOURCC('I', 'V', '3', '2'), VX_OS_FOURCC('i', 'v', '3', '2'), VX_OS_FOURCC('I', 'V', '3', '1'), VX_OS_FOURCC('i', 'v', '3', '1'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Indeo 5", "indeo5", "video/x-indeo,indeoversion=5", VX_VLC_FOURCC('I', 'V', '5', '0'), {VX_OS_FOURCC('I', 'V', '5', '0'), VX_OS_FOURCC('i', 'v', '5', '0'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Dirac", "dirac", "video/x-dirac", 0, {0}, 0},
	{VX_CODEC_KIND_VIDEO, "Theora", "theora", "video/x-theora", VX_VLC_FOURCC('t', 'h', 'e', 'o'), {VX_OS_FOURCC('P', 'e', 'T', 'h'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Techsmith Screen Capture", "techsmith", "video/x-camtasia", VX_VLC_FOURCC('T', 'S', 'C', 'C'), {VX_OS_FOURCC('t', 's', 'c', 'c'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "Real Video 1", "rv1", "video/x-pn-realvideo,rmversion=1", VX_VLC_FOURCC('R', 'V', '1', '0'), {0}, 0},
	{VX_CODEC_KIND_VIDEO, "Real Video 2", "rv2", "video/x-pn-realvideo,rmversion=2", VX_VLC_FOURCC('R', 'V', '2', '0'), {0}, 0},
	{VX_CODEC_KIND_VIDEO, "Real Video 3", "rv3", "video/x-pn-realvideo,rmversion=3", VX_VLC_FOURCC('R', 'V', '3', '0'), {0}, 0},
	{VX_CODEC_KIND_VIDEO, "Real Video 4", "rv4", "video/x-pn-realvideo,rmversion=4", VX_VLC_FOURCC('R', 'V', '4', '0'), {0}, 0},
	{VX_CODEC_KIND_VIDEO, "Digital Nonlinear Extensible High Definition (DNxHD)", "dnxhd", "video/x-dnxhd", VX_VLC_FOURCC('A', 'V', 'd', 'n'), {VX_OS_FOURCC('A', 'V', 'd', 'n'), 0}, 0},
	{VX_CODEC_KIND_VIDEO, "MJPEG", "mjpeg", "image/jpeg", VX_VLC_FOURCC('M', 'J', 'P', 'G'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "MP3", "mp3", "audio/mpeg,mpegversion=1,layer=3,parsed=true", VX_VLC_FOURCC('m', 'p', 'g', 'a'), {VX_OS_FOURCC('.', 'm', 'p', '3'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "MP2", "mp2", "audio/mpeg,mpegversion=1,layer=2,parsed=true", VX_VLC_FOURCC('m', 'p', 'g', 'a'), {VX_OS_FOURCC('.', 'm', 'p', '2'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "Apple Lossless Audio Codec", "alac", "audio/x-alac", VX_VLC_FOURCC('a', 'l', 'a', 'c'), {VX_OS_FOURCC('a', 'l', 'a', 'c'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "AAC", "aac", "audio/mpeg,mpegversion={2,4},framed=true,stream-format={raw}", VX_VLC_FOURCC('m', 'p', '4', 'a'), {VX_OS_FOURCC('m', 'p', '4', 'a'), VX_OS_FOURCC('a', 'a', 'c', ' '), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "WMA 1", "wma1", "audio/x-wma,wmaversion=1", VX_VLC_FOURCC('W', 'M', 'A', '1'), {VX_OS_FOURCC('W', 'M', 'A', '1'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "WMA 2", "wma2", "audio/x-wma,wmaversion=2", VX_VLC_FOURCC('W', 'M', 'A', '2'), {VX_OS_FOURCC('W', 'M', 'A', '2'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "WMA 3", "wma3", "audio/x-wma,wmaversion=3", VX_VLC_FOURCC('W', 'M', 'A', 'P'), {VX_OS_FOURCC('W', 'M', 'A', '3'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "WMA Voice", "wms", "audio/x-wms", VX_VLC_FOURCC('W', 'M', 'A', 'S'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "AC-3", "ac3", "audio/x-ac3,framed=(boolean)true", VX_VLC_FOURCC('a', '5', '2', ' '), {VX_OS_FOURCC('A', 'C', '-', '3'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "E-AC3", "eac3", "audio/x-eac3,framed=(boolean)true", VX_VLC_FOURCC('e', 'a', 'c', '3'), {VX_OS_FOURCC('C', 'A', 'C', '3'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "DTS", "dts", "audio/x-dts,framed=true", VX_VLC_FOURCC('d', 't', 's', ' '), {VX_OS_FOURCC('D', 'T', 'S', ' '), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "Vorbis", "vorbis", "audio/x-vorbis", VX_VLC_FOURCC('v', 'o', 'r', 'b'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "QDM2", "qdm2", "audio/x-qdm2", VX_VLC_FOURCC('Q', 'D', 'M', '2'), {VX_OS_FOURCC('Q', 'D', 'M', '2'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "GSM Audio", "gsm", "audio/x-gsm", VX_VLC_FOURCC('g', 's', 'm', ' '), {VX_OS_FOURCC('a', 'g', 's', 'm'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "Adaptive Multi-rate Audio", "amr", "audio/AMR", VX_VLC_FOURCC('s', 'a', 'm', 'r'), {VX_OS_FOURCC('s', 'a', 'm', 'r'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "Adaptive Multi-rate Audio WB", "amrwb", "audio/AMR-WB", VX_VLC_FOURCC('s', 'a', 'w', 'b'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "Mu-law Audio", "mulaw", "audio/x-mulaw", VX_VLC_FOURCC('m', 'l', 'a', 'w'), {VX_OS_FOURCC('u', 'l', 'a', 'w'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "A-law Audio", "alaw", "audio/x-alaw", VX_VLC_FOURCC('a', 'l', 'a', 'w'), {VX_OS_FOURCC('a', 'l', 'a', 'w'), 0}, 0},
	{VX_CODEC_KIND_AUDIO, "Atrac 3", "atrac3", "audio/x-vnd.sony.atrac3", VX_VLC_FOURCC('a', 't', 'r', 'c'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "DV Audio", "dvaudio", "audio/x-dv", VX_VLC_FOURCC('d', 'v', 'a', 'u'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "Shorten Audio", "shorten", "audio/x-shorten", VX_VLC_FOURCC('s', 'h', 'n', ' '), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "True HD", "truehd", "audio/x-true-hd,framed=true", VX_VLC_FOURCC('t', 'r', 'h', 'd'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "MLP Audio", "mlp", "audio/x-mlp", VX_VLC_FOURCC('m', 'l', 'p', ' '), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "Real Audio 14k4bps", "ra1", "audio/x-pn-realaudio,raversion=1", VX_VLC_FOURCC('1', '4', '_', '4'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "Real Audio 28k8bps", "ra2", "audio/x-pn-realaudio,raversion=2", VX_VLC_FOURCC('2', '8', '_', '8'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "Real Audio G2", "ra8", "audio/x-pn-realaudio,raversion=8", VX_VLC_FOURCC('c', 'o', 'o', 'k'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "DVD LPCM", "lpcmdvd", "audio/x-private1-lpcm;", VX_VLC_FOURCC('l', 'p', 'c', 'm'), {0}, 0},
	{VX_CODEC_KIND_AUDIO, "DVD LPCM", "lpcmbd", "audio/x-private-ts-lpcm;", VX_VLC_FOURCC('b', 'p', 'c', 'm'), {0}, 0},
	{VX_CODEC_KIND_NONE, nullptr, nullptr, nullptr, 0, {0}, 0}
};

// Counts the end row too, so the loops below visit it. It adds nothing to their results, because
// its texts are null and its id is 0.
const int ALL_ROWS = VX_CODEC_TABLE_ROWS + 1;

// Compares whole values, so upper and lower case differ; that is why h263 lists both 'h263' and
// 'H263'. An osType of 0 matches no row, because the loop ends at the first 0 before comparing it.
bool listsOsType(const vx_codec_entry& entry, uint32_t osType)
{
	// The size limit also ends a list that fills every slot and has no closing 0. For 'dvsd' the
	// dvvideo row is compared with 'dvcp' and 'dvc ' before the third slot matches.
	for (int i = 0; i < VX_CODEC_OS_TYPES_MAX && entry.os_types[i] != 0; ++i)
	{
		if (entry.os_types[i] == osType)
			return true;
	}
	return false;
}

// Joins one text from every row that match accepts, in table order. match decides on the row and
// field picks the text from it. The caller gets a string to release with g_free, or null if no row
// gave a text, so null has to be handled before the result is used.
template <class Match, class Field>
char* joinRows(Match match, Field field, const char* separator)
{
	// Created with the first text only, so the separator stands between texts and never in front
	// of the first. It also tells "nothing found" from a string.
	GString* joined = nullptr;
	for (int i = 0; i < ALL_ROWS; ++i)
	{
		const vx_codec_entry& entry = entries[i];
		if (!match(entry))
			continue;
		const char* text = field(entry);
		// The end row gets here when the search is for id 0; its null text must not reach
		// g_string_new or g_string_append.
		if (!text)
			continue;
		if (!joined)
			joined = g_string_new(text);
		else
		{
			g_string_append(joined, separator);
			g_string_append(joined, text);
		}
	}
	// FALSE frees only the GString around the text and passes the characters on to the caller.
	return joined ? g_string_free(joined, FALSE) : nullptr;
}

} // namespace

extern "C" {

// The array carries no length, so callers walk it until they reach the row with a null short_name.
const vx_codec_entry* vx_get_all_codec_entries(void)
{
	return entries;
}

// The answer rests on the short name alone: h264_avc_hw, mpeg2_hw, wmv3_hw and wmv3_vc1_hw give
// TRUE. Renaming a row can therefore change it.
gboolean vx_codec_entry_requires_hw_acceleration(const vx_codec_entry* entry)
{
	// g_str_has_suffix needs a real string, so a null entry and the end row are answered here.
	if (!entry || !entry->short_name)
		return FALSE;
	return g_str_has_suffix(entry->short_name, "_hw");
}

// Returns each VLC id once, in the order of its first row, with a 0 after the last one. The caller
// releases the list with g_free.
uint32_t* vx_get_all_vlc_codec_ids(void)
{
	// The zero fill does two jobs: a 0 marks a free slot during the search below and ends the
	// finished list. There is one slot more than there are rows, so a 0 remains even if every row
	// had an id of its own.
	uint32_t* ids = static_cast<uint32_t*>(g_malloc0(sizeof(uint32_t) * (ALL_ROWS + 1)));
	for (int i = 0; i < ALL_ROWS; ++i)
	{
		const uint32_t id = entries[i].vlc_codec_id;
		// Rows such as dirac and the ones ending in _hw have no VLC id. A stored 0 would look like
		// a free slot, so they are left out.
		if (id == 0)
			continue;
		// Walks the ids found so far and stops at the same id or at the first free slot. h264,
		// hevc and h263 fill slots 0 to 2 and mpeg1 puts 'mpgv' into slot 3; mpeg2 then finds
		// 'mpgv' there and adds nothing, so mpeg4 gets slot 4.
		for (int slot = 0; slot < ALL_ROWS; ++slot)
		{
			if (ids[slot] == id)
				break;
			if (ids[slot] == 0)
			{
				ids[slot] = id;
				break;
			}
		}
	}
	return ids;
}

// A semicolon separates alternatives in a GStreamer caps string, so the result can be parsed as
// one set of caps. For 'mpga' it is
// "audio/mpeg,mpegversion=1,layer=3,parsed=true;audio/mpeg,mpegversion=1,layer=2,parsed=true",
// from the mp3 and mp2 rows. An unknown id gives null. An id of 0 selects the rows without a VLC
// id, which are dirac and the four _hw rows.
char* vx_get_caps_for_vlc_codec_id(uint32_t vlc_codec_id)
{
	return joinRows([vlc_codec_id](const vx_codec_entry& e) { return e.vlc_codec_id == vlc_codec_id; },
		[](const vx_codec_entry& e) { return e.caps; }, ";");
}

// Several rows give a combined name: 'mp4v' becomes "mpeg4_divx4_divx5" and 'DIV3' becomes
// "divx3_msmpeg3". Such a name need not be the short_name of a row, so it can't be used to look
// one up. An unknown id gives null.
char* vx_get_short_name_for_vlc_codec_id(uint32_t vlc_codec_id)
{
	return joinRows([vlc_codec_id](const vx_codec_entry& e) { return e.vlc_codec_id == vlc_codec_id; },
		[](const vx_codec_entry& e) { return e.short_name; }, "_");
}

// Returns the first row only: 'mp4v' leads to mpeg4, and divx4 and divx5 can't be reached this
// way. The functions that join texts cover all rows with an id. For 0 the result is the
// h264_avc_hw row, the first one without a VLC id.
const vx_codec_entry* vx_codec_entry_for_vlc_codec_id(uint32_t vlc_codec_id)
{
	for (int i = 0; i < ALL_ROWS; ++i)
	{
		if (entries[i].vlc_codec_id == vlc_codec_id)
			return &entries[i];
	}
	// The end row has id 0, so it can't be the answer for an unknown id; that gives null.
	return nullptr;
}

// Searches the list of OS types and not the single type in the last column. 'DIV3' gives
// "video/x-divx,divxversion=3;video/x-msmpeg,msmpegversion=43", but 'mp1v' gives null, because
// mpeg1 has it in the last column and lists 'm1v1'. A type of 0 gives null as well, unlike an id
// of 0 in the search by VLC id.
char* vx_get_caps_for_os_type(uint32_t os_type)
{
	return joinRows([os_type](const vx_codec_entry& e) { return listsOsType(e, os_type); },
		[](const vx_codec_entry& e) { return e.caps; }, ";");
}

} // extern "C"
