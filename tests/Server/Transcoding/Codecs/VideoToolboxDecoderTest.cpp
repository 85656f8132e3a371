// The vtdec_ family: the "esds" atom (one-byte and multi-byte lengths), the
// avcC and MPEG-2 sequence readers, and what accept-caps answers for them.

#include "../Fuzz/VideoDecoderCodecDataFuzz.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include "OSX/videotoolboxdecoder.h"
#include "Vornex/Platform/EsdsReader.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <glob.h>

#include <random>
#include <vector>

namespace {

// Builds codec data by hand and checks what the readers and the vtdec_ elements make of it. Bits
// writes an SPS, avcC wraps it in a configuration record, and capsWithCodecData puts such bytes
// into caps that accepts offers to an element's sink pad; the answer and the resulting queue_size
// are then compared. The last two tests feed damaged and random bytes from fixed seeds, so a
// failing run can be repeated, and there a crash or hang is the failure rather than a wrong value.
class VideoToolboxDecoderTest: public QuillonTest::GStreamerTest
{
};

// glob returns 0 only when something matched, so a machine without /dev/dri counts as having no
// device.
bool renderDeviceExists()
{
	glob_t found {};
	const bool exists = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
	globfree(&found);
	return exists;
}

// Writes bits most significant first. It adds no emulation prevention bytes, so the values put in
// must not yield two zero bytes followed by a byte of 3 or less.
class Bits
{
public:
	void put(unsigned value, int count)
	{
		for (int i = count - 1; i >= 0; --i)
			bit((value >> i) & 1);
	}
	// Unsigned Exp-Golomb code: value + 1 in binary, preceded by one zero fewer than it has
	// digits. 19 becomes 20 = 10100, written 0000 10100; 0 becomes the single bit 1.
	void ue(unsigned value)
	{
		const unsigned coded = value + 1;
		int length = 0;
		while ((coded >> length) > 1)
			++length;
		put(0, length);
		put(coded, length + 1);
	}
	// Appends the stop bit and zeros up to a byte boundary. Call it once, as a second call would
	// append another stop bit.
	std::vector<std::uint8_t> finish()
	{
		bit(1);
		while (_count % 8)
			bit(0);
		return _bytes;
	}

private:
	void bit(unsigned b)
	{
		if (_count % 8 == 0)
			_bytes.push_back(0);
		if (b)
			_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (_count % 8));
		++_count;
	}
	std::vector<std::uint8_t> _bytes;
	int _count = 0;
};

std::vector<std::uint8_t> avcC(int profile, int refs)
	/// An avcC with one SPS of that profile and reference count (320x240,
	/// frames only) and one PPS.
{
	Bits sps;
	sps.put(0x67, 8);
	sps.put(profile, 8);
	sps.put(0, 8);
	sps.put(30, 8);
	sps.ue(0);
	// The syntax has these fields (4:2:0 chroma, 8-bit samples, no scaling lists) for the High
	// profiles only. Written for profile 66 they would shift every field after them.
	if (profile >= 100)
	{
		sps.ue(1);
		sps.ue(0);
		sps.ue(0);
		sps.put(0, 1);
		sps.put(0, 1);
	}
	sps.ue(0);    // log2_max_frame_num - 4
	// Type 2 carries no further fields, so the reference count can follow directly.
	sps.ue(2);    // picture order count type
	sps.ue(refs);
	sps.put(0, 1);
	sps.ue(19);   // 20 macroblocks wide
	sps.ue(14);   // 15 high
	sps.put(1, 1); // frame_mbs_only
	sps.put(1, 1);
	sps.put(0, 1);
	sps.put(0, 1);
	const std::vector<std::uint8_t> nal = sps.finish();
	// Version, profile, compatibility and level, then 4-byte NAL lengths (low bits of 0xFF), one
	// SPS (low bits of 0xE1) and its size as 16 bits, high byte first.
	std::vector<std::uint8_t> out = {1, static_cast<std::uint8_t>(profile), 0, 30, 0xFF, 0xE1,
		static_cast<std::uint8_t>(nal.size() >> 8), static_cast<std::uint8_t>(nal.size())};
	out.insert(out.end(), nal.begin(), nal.end());
	out.insert(out.end(), {1, 0, 4, 0x68, 0xCE, 0x38, 0x80});
	return out;
}

// The caps take their own reference to the buffer, so the local one is dropped here. The caller
// owns the returned caps.
GstCaps* capsWithCodecData(const char* caps, const std::vector<std::uint8_t>& data)
{
	GstCaps* result = gst_caps_from_string(caps);
	GstBuffer* buffer = gst_buffer_new_memdup(data.data(), data.size());
	gst_caps_set_simple(result, "width", G_TYPE_INT, 320, "height", G_TYPE_INT, 240, "framerate", GST_TYPE_FRACTION,
		25, 1, "codec_data", GST_TYPE_BUFFER, buffer, nullptr);
	gst_buffer_unref(buffer);
	return result;
}

bool accepts(GstElement* element, GstCaps* caps)
{
	GstPad* sink = gst_element_get_static_pad(element, "sink");
	const bool accepted = gst_pad_query_accept_caps(sink, caps);
	gst_object_unref(sink);
	return accepted;
}

const char* const AVC = "video/x-h264,stream-format=avc,parsed=true,alignment=au";

std::string hex(const std::vector<std::uint8_t>& bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string text;
	for (std::uint8_t b : bytes)
	{
		text += digits[b >> 4];
		text += digits[b & 15];
	}
	return text;
}

// Overwrites one to four bytes, possibly the same one twice, then cuts or zero-extends the copy.
// The new length runs from 0 to 7 more than the old: 24 bytes give 0 to 31.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& random)
{
	const int edits = 1 + static_cast<int>(random() % 4);
	for (int i = 0; i < edits && !bytes.empty(); ++i)
		bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
	bytes.resize(random() % (bytes.size() + 8));
	return bytes;
}

} // namespace

TEST_F(VideoToolboxDecoderTest, EsdsAtomKeepsOneByteLengthsUpTo104BytesAndWidensAbove)
{
	const std::uint8_t small[] = {0x00, 0x00, 0x01, 0xB0, 0x01};
	gsize size = 0;
	guint8* atom = video_toolbox_decoder_make_esds(small, sizeof(small), &size);
	// The outer length counts what follows it to the end of the atom, 23 bytes plus the data. The
	// inner one stops before the closing 06 01 02, hence 15 plus the data.
	const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0x03, 5 + 23, 0, 0, 0, 0x04, 5 + 15, 0x20, 0x11, 0, 0, 0,
		0x00, 0x01, 0x48, 0x00, 0x00, 0x01, 0x48, 0x00, 0x05, 5, 0x00, 0x00, 0x01, 0xB0, 0x01, 0x06, 0x01, 0x02};
	EXPECT_EQ(expected, std::vector<std::uint8_t>(atom, atom + size));
	g_free(atom);

	// 104 + 23 = 127 is the largest length that fits in seven bits; 105 gives 128 and needs a
	// longer form.
	for (const gsize n : {104u, 105u, 300u, 5000u})
	{
		SCOPED_TRACE(n);
		std::vector<std::uint8_t> config(n);
		for (gsize i = 0; i < n; ++i)
			config[i] = static_cast<std::uint8_t>(i * 7);
		atom = video_toolbox_decoder_make_esds(config.data(), n, &size);
		if (n == 104)
		{
			EXPECT_EQ(29 + n, size);
			EXPECT_EQ(127, atom[5]);
			EXPECT_EQ(119, atom[10]);
			EXPECT_EQ(104, atom[25]);
		}
		else
		{
			// A length over 127 in one byte would be read as a continuation.
			EXPECT_EQ(0x80, atom[5] & 0x80);
		}
		// Readers of the descriptor find the codec data, whole.
		std::vector<std::uint8_t> found;
		ASSERT_TRUE(vx_esds_find_decoder_config(atom, size, found));
		EXPECT_EQ(config, found);
		VxVideoFormatDescriptionRef description = nullptr;
		EXPECT_EQ(0, vx_video_format_description_create(VX_VT_FOURCC('m', 'p', '4', 'v'), 320, 240, "esds", atom,
			size, &description));
		vx_video_format_description_release(description);
		g_free(atom);
	}
}

TEST_F(VideoToolboxDecoderTest, AvcCReaderAndAcceptCaps)
{
	GstElement* element = gst_element_factory_make("vtdec_h264_avc", nullptr);
	ASSERT_NE(nullptr, element);
	ReorderingVideoDecoder* reordering = REORDERING_VIDEO_DECODER(element);

	// High profile, 4 reference frames: accepted, queue size 5.
	GstCaps* caps = capsWithCodecData(AVC, avcC(100, 4));
	EXPECT_TRUE(accepts(element, caps));
	// The accept-caps query itself sets queue_size, here to one more than the SPS's reference
	// count: 4 gives 5, and 1 gives 2 below.
	EXPECT_EQ(5, reordering->queue_size);
	// Asked again for the same caps: the probe answers.
	EXPECT_TRUE(accepts(element, caps));
	gst_caps_unref(caps);
	caps = capsWithCodecData(AVC, avcC(66, 1));
	EXPECT_TRUE(accepts(element, caps));
	EXPECT_EQ(2, reordering->queue_size);
	gst_caps_unref(caps);

	// Refused: profile 110, codec data of 7 bytes, no length-size byte, an
	// SPS that runs past the end, no codec data, no size.
	const std::vector<std::uint8_t> high10 = avcC(110, 4);
	std::vector<std::uint8_t> truncated = avcC(100, 4);
	// The SPS is 9 bytes long and starts at offset 8, so 12 bytes leave only 4 of them while the
	// length field still says 9.
	truncated.resize(12);
	const std::vector<std::vector<std::uint8_t>> refused = {high10, {1, 100, 0, 30, 0xFF, 0xE1, 0},
		{1, 100, 0, 30, 3, 1, 0, 4, 0x67, 100, 0, 30}, truncated};
	for (const auto& data : refused)
	{
		caps = capsWithCodecData(AVC, data);
		EXPECT_FALSE(accepts(element, caps)) << data.size();
		// High 10 parses; it is refused for its profile.
		GstH264SPS sps;
		const bool parsed = video_toolbox_decoder_parse_avcc_sps(GST_OBJECT(element), data.data(), data.size(), &sps);
		// Compares addresses to single out the first entry, so the loop has to bind data by
		// reference; with a copy this would not match.
		EXPECT_EQ(&data == &refused[0], parsed);
		// The SPS is uninitialised until a parse succeeds, so it may be cleared only then.
		if (parsed)
			gst_h264_sps_clear(&sps);
		gst_caps_unref(caps);
	}
	caps = gst_caps_from_string(AVC);
	gst_caps_set_simple(caps, "width", G_TYPE_INT, 320, "height", G_TYPE_INT, 240, nullptr);
	EXPECT_FALSE(accepts(element, caps));
	gst_caps_unref(caps);
	caps = capsWithCodecData(AVC, avcC(100, 4));
	gst_structure_remove_field(gst_caps_get_structure(caps, 0), "width");
	EXPECT_FALSE(accepts(element, caps));
	gst_caps_unref(caps);
	gst_object_unref(element);
}

TEST_F(VideoToolboxDecoderTest, HardwareRowWithoutDeviceRefusesAtAcceptCaps)
{
	if (renderDeviceExists())
		GTEST_SKIP() << "a render device exists here";
	// Creating the element has to work without the hardware; the refusal is expected from the caps
	// query, not from the factory.
	GstElement* element = gst_element_factory_make("vtdec_h264_avc_hw", nullptr);
	ASSERT_NE(nullptr, element);
	GstCaps* caps = capsWithCodecData(AVC, avcC(100, 4));
	// No fall-back while no decoder is active: the software row takes it.
	EXPECT_FALSE(accepts(element, caps));
	gst_caps_unref(caps);
	gst_object_unref(element);
}

TEST_F(VideoToolboxDecoderTest, Mpeg2SequenceReader)
{
	// Sequence header (320x240, 25 fps), then a sequence extension.
	const std::vector<std::uint8_t> header = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0,
		0x18};
	const std::vector<std::uint8_t> extension = {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
	std::vector<std::uint8_t> both = header;
	both.insert(both.end(), extension.begin(), extension.end());
	gboolean progressive = FALSE;
	ASSERT_TRUE(video_toolbox_decoder_parse_mpeg2_sequence(both.data(), both.size(), &progressive));
	EXPECT_TRUE(progressive);
	// The extension as the last packet of the data, interlaced.
	both[both.size() - 5] &= ~0x08;
	ASSERT_TRUE(video_toolbox_decoder_parse_mpeg2_sequence(both.data(), both.size(), &progressive));
	EXPECT_FALSE(progressive);
	// An extension first is refused, and so is data without a start code.
	EXPECT_FALSE(video_toolbox_decoder_parse_mpeg2_sequence(extension.data(), extension.size(), &progressive));
	const std::uint8_t noise[] = {1, 2, 3, 4, 5};
	EXPECT_FALSE(video_toolbox_decoder_parse_mpeg2_sequence(noise, sizeof(noise), &progressive));

	GstElement* element = gst_element_factory_make("vtdec_mpeg2", nullptr);
	ASSERT_NE(nullptr, element);
	// The data still has the progressive bit cleared, so this also shows that the element accepts
	// an interlaced sequence.
	GstCaps* caps = capsWithCodecData("video/mpeg,mpegversion=2,systemstream=false,parsed=true", both);
	EXPECT_TRUE(accepts(element, caps));
	EXPECT_EQ(4, REORDERING_VIDEO_DECODER(element)->queue_size);
	gst_caps_unref(caps);
	caps = capsWithCodecData("video/mpeg,mpegversion=2,systemstream=false,parsed=true", extension);
	EXPECT_FALSE(accepts(element, caps));
	gst_caps_unref(caps);
	gst_object_unref(element);
}

TEST_F(VideoToolboxDecoderTest, CodecDataReadersStayWithinTheirBytes)
{
	const std::vector<std::uint8_t> mpeg2 = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
		0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41,
		0x80};
	const std::vector<std::vector<std::uint8_t>> seeds = {avcC(100, 4), avcC(66, 1), mpeg2};
	std::mt19937 random(20261217);
	for (int round = 0; round < 4000; ++round)
	{
		std::vector<std::uint8_t> input;
		// One round in four is pure noise of 0 to 199 bytes, which most likely fails early; the
		// others start from a valid seed to get deeper. As 3 seeds and a step of 4 share no
		// factor, each seed gets its turn.
		if (round % 4 == 0)
		{
			input.resize(random() % 200);
			for (auto& b : input)
				b = static_cast<std::uint8_t>(random());
		}
		else
			input = mutate(seeds[round % seeds.size()], random);
		QuillonTest::fuzzVideoDecoderCodecData(input.data(), input.size());
	}
	SUCCEED();
}

TEST_F(VideoToolboxDecoderTest, RandomFramesAreDecodingErrorsNotCrashes)
{
	// Random access units behind good caps: decoding errors counted against
	// the limit, an error message past it, never a crash or a hang.
	const struct { const char* element; std::string caps; } cases[] = {
		{"vtdec_h264_avc", std::string(AVC) + ",width=320,height=240,framerate=25/1,codec_data=(buffer)"
			+ hex(avcC(100, 4))},
		{"vtdec_mpeg2", "video/mpeg,mpegversion=2,systemstream=false,parsed=true,width=320,height=240,"
			"codec_data=(buffer)000001b31400f013ffffe018000001b5148a00010000"},
		{"vtdec_mpeg4", "video/mpeg,mpegversion=4,systemstream=false,parsed=true,width=320,height=240,"
			"codec_data=(buffer)000001b001000001b58913000001000000012000c48d8800cd0a041e1463000001b24c61766335"},
		{"vtdec_h263", "video/x-h263,width=176,height=144"},
	};
	// One generator serves all the elements, so the frames a later one sees depend on how many
	// were pushed before it. Reordering the cases changes their input.
	std::mt19937 random(5);
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.element);
		QuillonTest::ElementHarness harness(c.element);
		ASSERT_NE(nullptr, harness.element());
		harness.setInputCaps(c.caps);
		for (int i = 0; i < 200; ++i)
		{
			std::vector<std::uint8_t> frame(random() % 3000);
			for (auto& b : frame)
				b = static_cast<std::uint8_t>(random());
			// Every second frame that is long enough starts with an I-picture header, so that
			// noise also reaches the code behind the start code search.
			if (c.element == std::string("vtdec_mpeg2") && frame.size() > 8 && i % 2)
			{
				// A picture start code and a picture coding extension to read.
				const std::uint8_t picture[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
				std::copy(picture, picture + sizeof(picture), frame.begin());
			}
			// A refused push ends the input for this element but is no test failure. End of stream
			// still follows, to show that draining after an error returns.
			if (harness.pushBytes(frame, i * 40 * GST_MSECOND, 40 * GST_MSECOND) != GST_FLOW_OK)
				break;
		}
		harness.pushEos();
		std::vector<GstBuffer*> out = harness.pullAll();
		QuillonTest::ElementHarness::unrefAll(out);
	}
}
