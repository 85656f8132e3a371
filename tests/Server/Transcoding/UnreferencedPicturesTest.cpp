/*
 * Checks the judgement whether an H.264 access unit holds only slices that nothing refers to, the
 * reading of the length size from caps, and the choice of elements that take the probe. Access
 * units are built from lists of NAL units, either with length prefixes or with start codes, and go
 * to the check together with the matching length size. A length size of 0 means start codes
 * throughout, and G_MAXUINT is the answer for caps that cannot be used. No pipeline runs: the
 * functions are called directly on byte arrays, caps and bare elements.
 */
#include "Vornex/Tindral/Transcoding/UnreferencedPictures.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Vornex::Tindral::Transcoding::UnreferencedPictures;

namespace {

typedef std::vector<guint8> Bytes;

class UnreferencedPicturesTest: public QuillonTest::GStreamerTest
{
};

/// NAL units, each a header byte and a little payload, with lengths of
/// lengthSize bytes or, at 0, after start codes (the first one of four bytes).
Bytes accessUnit(const std::vector<Bytes>& units, guint lengthSize)
{
	Bytes out;
	for (std::size_t i = 0; i < units.size(); ++i)
	{
		const Bytes& unit = units[i];
		if (lengthSize == 0)
		{
			const Bytes code = i == 0 ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
			out.insert(out.end(), code.begin(), code.end());
		}
		else
		{
			// The length is written big-endian, highest byte first: a unit of 3 bytes with
			// lengthSize 2 gives 00 03. Testing b before the decrement lets the unsigned counter
			// stop at 0 without wrapping.
			for (guint b = lengthSize; b-- > 0;)
				out.push_back(static_cast<guint8>(unit.size() >> (8 * b)));
		}
		out.insert(out.end(), unit.begin(), unit.end());
	}
	return out;
}

// For an empty vector data() may be null, so the empty cases can reach the check as a null pointer
// with size 0.
bool unreferenced(const Bytes& bytes, guint lengthSize)
{
	return UnreferencedPictures::isUnreferenced(bytes.data(), bytes.size(), lengthSize);
}

// A null format or alignment, or empty codecData, leaves that field out of the caps. The caller
// owns the returned reference.
GstCaps* h264Caps(const char* format, const char* alignment, const Bytes& codecData)
{
	GstCaps* caps = gst_caps_new_empty_simple("video/x-h264");
	if (format)
		gst_caps_set_simple(caps, "stream-format", G_TYPE_STRING, format, nullptr);
	if (alignment)
		gst_caps_set_simple(caps, "alignment", G_TYPE_STRING, alignment, nullptr);
	if (!codecData.empty())
	{
		GstBuffer* buffer = gst_buffer_new_memdup(codecData.data(), codecData.size());
		gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, buffer, nullptr);
		// The caps hold their own reference to the buffer, so the local one is dropped here.
		gst_buffer_unref(buffer);
	}
	return caps;
}

} // namespace

TEST_F(UnreferencedPicturesTest, TellsAccessUnitsThatNothingRefersToInEitherForm)
{
	// Header bytes: 0x01 a slice nothing refers to, 0x21/0x41 referenced
	// ones, 0x65 an IDR slice, 0x67/0x68 parameter sets, 0x06 supplemental
	// information, 0x09 a delimiter, 0x0C filler, 0x0B end of stream.
	const struct
	{
		const char* name;
		std::vector<Bytes> units;
		// In a header byte, bits 5 and 6 tell whether the unit is referred to and the low five
		// bits give its type: 0x41 is type 1 with a reference value of 2, 0x01 the same type with
		// 0. One referenced slice or one parameter set is enough to make the answer false for the
		// whole access unit.
		bool expected;
	} cases[] = {
		{"one unreferenced slice", {{0x01, 0x9A, 0x10}}, true},
		{"with delimiter, information and filler", {{0x09, 0xF0}, {0x06, 0x05, 0x80}, {0x01, 0x9A}, {0x0C, 0xFF}}, true},
		{"two unreferenced slices", {{0x01, 0x9A}, {0x01, 0x9B}}, true},
		{"unreferenced partitions", {{0x02, 0x9A}, {0x03, 0x11}, {0x04, 0x12}}, true},
		{"a referenced slice", {{0x21, 0x9A}}, false},
		{"one slice of two referenced", {{0x01, 0x9A}, {0x41, 0x9A}}, false},
		{"an IDR slice", {{0x65, 0x88}}, false},
		{"a sequence parameter set with it", {{0x67, 0x64, 0x00, 0x1F}, {0x01, 0x9A}}, false},
		{"a picture parameter set with it", {{0x68, 0xEE}, {0x01, 0x9A}}, false},
		{"end of stream with it", {{0x01, 0x9A}, {0x0B}}, false},
		{"the forbidden bit", {{0x81, 0x9A}}, false},
		{"no slice", {{0x09, 0xF0}, {0x06, 0x05}}, false},
		{"an extension slice", {{0x14, 0x9A}}, false},
	};
	// The same units must get the same answer however they are framed.
	for (guint lengthSize : {0u, 1u, 2u, 4u})
		for (const auto& c : cases)
			EXPECT_EQ(c.expected, unreferenced(accessUnit(c.units, lengthSize), lengthSize))
				<< c.name << ", length size " << lengthSize;

	// Malformed units are never taken for unreferenced ones.
	const struct
	{
		const char* name;
		Bytes bytes;
		// Handed to the check as it stands. The entry with size five would read as a good unit of
		// length 2, so only the size itself can make it fail.
		guint lengthSize;
	} malformed[] = {
		{"empty", {}, 4},
		{"empty, start codes", {}, 0},
		{"a length of 0", {0, 0, 0, 0, 0x01}, 4},
		{"a length past the end", {0, 0, 0, 9, 0x01, 0x9A}, 4},
		{"a length cut short", {0, 0, 0, 2, 0x01, 0x9A, 0, 0}, 4},
		{"no start code", {0x01, 0x9A, 0x10}, 0},
		{"a start code of one zero", {0, 1, 0x01, 0x9A}, 0},
		{"a start code with nothing after it", {0, 0, 1}, 0},
		{"a second start code at the end", {0, 0, 1, 0x01, 0x9A, 0, 0, 1}, 0},
		{"a length size of five", {0, 0, 0, 0, 2, 0x01, 0x9A}, 5},
	};
	for (const auto& m : malformed)
		EXPECT_FALSE(unreferenced(m.bytes, m.lengthSize)) << m.name;
	EXPECT_FALSE(UnreferencedPictures::isUnreferenced(nullptr, 4, 4));

	// A start code's bytes inside a unit are escaped: 00 00 03 01 is payload.
	EXPECT_TRUE(unreferenced({0, 0, 1, 0x01, 0x9A, 0, 0, 3, 0x01, 0x65, 0x10}, 0));
	// Without the 03, the bytes 00 00 01 end the first unit, and 0x65 becomes the header of an IDR
	// slice.
	EXPECT_FALSE(unreferenced({0, 0, 1, 0x01, 0x9A, 0, 0, 1, 0x65, 0x10}, 0));
	// Trailing zeros of a unit and a start code of four bytes.
	EXPECT_TRUE(unreferenced({0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x01, 0x9A, 0, 0}, 0));
}

TEST_F(UnreferencedPicturesTest, TakesTheLengthSizeFromTheCapsOfWholeAccessUnitsOnly)
{
	// An avcC record: byte 0 is the version, and the low two bits of byte 4 hold the length size
	// minus one. 0xFF gives 3 + 1 = 4, and 0xFD below gives 1 + 1 = 2.
	const Bytes record = {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x00};
	Bytes twoBytes = record;
	twoBytes[4] = 0xFD;
	Bytes badVersion = record;
	badVersion[0] = 0x00;
	const struct
	{
		const char* name;
		GstCaps* caps;
		// G_MAXUINT marks a refusal because 0 is already a valid answer, the one for start codes.
		guint expected;
	} cases[] = {
		{"byte-stream", h264Caps("byte-stream", "au", {}), 0},
		{"avc, four bytes", h264Caps("avc", "au", record), 4},
		{"avc3, two bytes", h264Caps("avc3", "au", twoBytes), 2},
		{"avc without codec data", h264Caps("avc", "au", {}), G_MAXUINT},
		{"avc with a record of another version", h264Caps("avc", "au", badVersion), G_MAXUINT},
		{"avc with a record cut short", h264Caps("avc", "au", {0x01, 0x64}), G_MAXUINT},
		{"NAL alignment", h264Caps("byte-stream", "nal", {}), G_MAXUINT},
		{"no alignment", h264Caps("byte-stream", nullptr, {}), G_MAXUINT},
		{"no stream format", h264Caps(nullptr, "au", {}), G_MAXUINT},
		{"H.265", gst_caps_from_string("video/x-h265, stream-format=byte-stream, alignment=au"), G_MAXUINT},
		{"two structures", gst_caps_from_string("video/x-h264, stream-format=byte-stream, alignment=au; "
			"video/x-h264, stream-format=byte-stream, alignment=au"), G_MAXUINT},
	};
	for (const auto& c : cases)
	{
		// An expectation rather than an assertion, so that after a mismatch the loop still goes on
		// to release the caps of the remaining cases.
		EXPECT_EQ(c.expected, UnreferencedPictures::lengthSizeOf(c.caps)) << c.name;
		gst_caps_unref(c.caps);
	}
	EXPECT_EQ(G_MAXUINT, UnreferencedPictures::lengthSizeOf(nullptr));
}

TEST_F(UnreferencedPicturesTest, OnlyVideoDecodersTakeTheProbe)
{
	GstElement* decoder = gst_element_factory_make("avdec_h264", nullptr);
	GstElement* parser = gst_element_factory_make("h264parse", nullptr);
	ASSERT_TRUE(decoder && parser);
	// New elements come with a floating reference; sinking it gives the test a reference of its
	// own, which the unrefs at the end release.
	gst_object_ref_sink(decoder);
	gst_object_ref_sink(parser);
	EXPECT_TRUE(UnreferencedPictures::attach(decoder));
	EXPECT_TRUE(UnreferencedPictures::attach(decoder)); // once is enough: the second adds nothing
	EXPECT_FALSE(UnreferencedPictures::attach(parser));
	EXPECT_FALSE(UnreferencedPictures::attach(nullptr));
	gst_object_unref(decoder);
	gst_object_unref(parser);
}

// Seeded random access units: mutations of good ones and pure noise, in
// every form. Malformed input gives an answer, never a crash or a read
// outside the buffer (the sanitizer tree runs this too).
TEST_F(UnreferencedPicturesTest, RandomAccessUnitsAreReadWithinTheirBytes)
{
	// Unchanged, these units count as unreferenced, so small mutations stay close to the border
	// between both answers. The slice carries an escaped 00 00 03 01.
	const std::vector<Bytes> good = {{0x09, 0xF0}, {0x06, 0x05, 0x01, 0x80}, {0x01, 0x9A, 0x00, 0x00, 0x03, 0x01}};
	std::mt19937 random(20261230);
	int yes = 0;
	for (int round = 0; round < 20000; ++round)
	{
		// From 0 to 5, so that the unsupported size 5 is drawn as well.
		const guint lengthSize = static_cast<guint>(random() % 6);
		Bytes input;
		if (round % 4 == 0)
		{
			input.resize(random() % 48);
			// About a third of the bytes become 0 or 1, which makes start codes and short lengths
			// far likelier than in even noise.
			for (auto& byte : input)
				byte = static_cast<guint8>(random() % 3 == 0 ? random() % 2 : random());
		}
		else
		{
			// For size 5 the units are written with four-byte lengths but still read with 5.
			input = accessUnit(good, lengthSize > 4 ? 4 : lengthSize);
			const int changes = 1 + static_cast<int>(random() % 4);
			// Erasing or cutting can empty the input, and the modulo below needs a size above 0.
			for (int i = 0; i < changes && !input.empty(); ++i)
			{
				const std::size_t at = random() % input.size();
				switch (random() % 3)
				{
				case 0: input[at] = static_cast<guint8>(random()); break;
				case 1: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
				default: input.resize(at); break;
				}
			}
		}
		// An exact-size copy, so that the sanitizer sees any read past it.
		std::unique_ptr<guint8[]> exact(new guint8[input.size()]);
		std::copy(input.begin(), input.end(), exact.get());
		yes += UnreferencedPictures::isUnreferenced(exact.get(), input.size(), lengthSize) ? 1 : 0;
	}
	// At least one input has to be accepted; otherwise the rounds would only have exercised the
	// refusals.
	EXPECT_GT(yes, 0);
}
