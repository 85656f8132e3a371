// ac3_stream_transform on a harness: the first-access pointer is stripped,
// the payload split where its first frame starts, the caps renamed, and
// malformed packets stop the stream.

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using QuillonTest::ElementHarness;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each test builds its own harness around one ac3_stream_transform instance, so no element state
// carries over between cases.
class Ac3StreamTransformTest: public QuillonTest::GStreamerTest
{
};

// Builds a packet whose first two bytes hold the pointer, high byte first, while every later byte
// holds its own index modulo 256. The first byte of an output buffer therefore tells at which
// offset of the packet it was cut. packet(20, 100) starts 00 14 02 03. A size of 0 or 1 leaves no
// room for the whole pointer.
Bytes packet(unsigned pointer, size_t size)
{
	Bytes bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<std::uint8_t>(i);
	if (size > 0)
		bytes[0] = static_cast<std::uint8_t>(pointer >> 8);
	if (size > 1)
		bytes[1] = static_cast<std::uint8_t>(pointer);
	return bytes;
}

struct Out
{
	size_t size;
	std::uint8_t firstByte;
	bool hasPts;
	bool operator==(const Out& o) const { return size == o.size && firstByte == o.firstByte && hasPts == o.hasPts; }
};

std::ostream& operator<<(std::ostream& out, const Out& o)
{
	return out << "{" << o.size << " bytes from " << int(o.firstByte) << (o.hasPts ? ", pts" : ", no pts") << "}";
}

} // namespace

TEST_F(Ac3StreamTransformTest, PayloadsAreSplitAtTheFirstFrame)
{
	struct Case
	{
		unsigned pointer;
		size_t size;
		// The pointer counts from the second header byte, so the frame starts at offset pointer +
		// 1. With 20 of 100, bytes 2 to 20 (19 bytes) come out without a time and bytes 21 to 99
		// (79 bytes) carry it. With 99 the start would be offset 100, the end of the packet, so
		// all 98 bytes stay untimed.
		std::vector<Out> out;
	} cases[] = {
		{1, 100, {{98, 2, true}}},
		{0, 100, {{98, 2, true}}},
		{20, 100, {{19, 2, false}, {79, 21, true}}},
		{99, 100, {{98, 2, false}}},
		{2, 100, {{1, 2, false}, {97, 3, true}}},
	};
	for (const Case& c : cases)
	{
		ElementHarness harness("ac3_stream_transform");
		harness.setInputCaps("audio/x-private1-ac3");
		EXPECT_EQ(GST_FLOW_OK, harness.pushBytes(packet(c.pointer, c.size), 3 * GST_SECOND)) << c.pointer;
		std::vector<Out> out;
		for (GstBuffer* buffer : harness.pullAll())
		{
			const Bytes bytes = ElementHarness::bytesOf(buffer);
			out.push_back({bytes.size(), bytes.empty() ? std::uint8_t(0) : bytes[0], GST_BUFFER_PTS_IS_VALID(buffer)});
			if (GST_BUFFER_PTS_IS_VALID(buffer))
			{
				// A time that is present must be the one pushed in, unchanged by the split.
				EXPECT_EQ(3 * GST_SECOND, GST_BUFFER_PTS(buffer));
			}
			gst_buffer_unref(buffer);
		}
		EXPECT_EQ(c.out, out) << "pointer " << c.pointer;
	}
}

TEST_F(Ac3StreamTransformTest, MalformedPacketsStopTheStream)
{
	struct Case
	{
		const char* name;
		Bytes bytes;
	} cases[] = {
		{"one byte", Bytes{0x00}},
		{"empty", Bytes{}},
		{"pointer at the end", packet(100, 100)},
		{"pointer past the end", packet(0xFFFF, 100)},
	};
	for (const Case& c : cases)
	{
		ElementHarness harness("ac3_stream_transform");
		harness.setInputCaps("audio/x-private1-ac3");
		// gst_buffer_new gives a buffer without any memory, which covers the empty packet.
		GstBuffer* buffer = c.bytes.empty() ? gst_buffer_new() : gst_buffer_new_memdup(c.bytes.data(), c.bytes.size());
		EXPECT_EQ(GST_FLOW_ERROR, harness.push(buffer)) << c.name;
		EXPECT_TRUE(harness.pullAll().empty()) << c.name;
	}
}

TEST_F(Ac3StreamTransformTest, CapsAreRenamedWithTheirFields)
{
	ElementHarness harness("ac3_stream_transform");
	harness.setInputCaps("audio/x-private1-ac3,rate=48000,channels=6");
	GstCaps* expected = gst_caps_from_string("audio/x-ac3,rate=48000,channels=6");
	// Comparing parsed caps instead of strings ignores field order and spelled-out types. Text
	// that cannot be parsed gives null, hence the checks before use.
	GstCaps* actual = gst_caps_from_string(harness.outputCaps().c_str());
	EXPECT_TRUE(actual && gst_caps_is_equal(expected, actual)) << harness.outputCaps();
	gst_caps_unref(expected);
	if (actual)
		gst_caps_unref(actual);
}

TEST_F(Ac3StreamTransformTest, RegisteredForAutoPlugging)
{
	GstElementFactory* factory = gst_element_factory_find("ac3_stream_transform");
	ASSERT_NE(nullptr, factory);
	EXPECT_EQ(guint(GST_RANK_PRIMARY), gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)));
	gst_object_unref(factory);
}
