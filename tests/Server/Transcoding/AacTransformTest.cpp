// aactransform on a harness: the carriage chosen from what the peer takes,
// the ADTS headers written and cut, codec data built, LOAS frames read,
// timestamps filled in, the segment held back until the caps.

#include "AacTransform/aacframing.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using QuillonTest::ElementHarness;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* const RAW_LC = "audio/mpeg,mpegversion=4,stream-format=raw,framed=true,rate=44100,channels=2,"
						   "codec_data=(buffer)1210";
const char* const ADTS_IN = "audio/mpeg,mpegversion=4,stream-format=adts,framed=true,rate=44100,channels=2";
const char* const ADTS_ONLY = "audio/mpeg,mpegversion=4,stream-format=adts";
const char* const RAW_ONLY = "audio/mpeg,mpegversion=4,stream-format=raw";

// Most significant bit first, as LOAS is written.
class BitWriter
{
public:
	void put(std::uint32_t value, int bits)
	{
		for (int i = bits - 1; i >= 0; --i)
		{
			if (_bit % 8 == 0)
				_bytes.push_back(0);
			if ((value >> i) & 1)
				_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (_bit % 8));
			++_bit;
		}
	}
	const Bytes& bytes() const { return _bytes; }

private:
	Bytes _bytes;
	size_t _bit = 0;
};

struct LoasConfig
{
	bool heAac = false; // object type 5 with a 24 kHz core
	int programs = 1;
};

// One LOAS frame: with a config, a StreamMuxConfig; without, useSameStreamMux.
Bytes loasFrame(const Bytes& payload, const LoasConfig* config)
{
	BitWriter body;
	body.put(config ? 0 : 1, 1);
	if (config)
	{
		body.put(0, 1);                    // audioMuxVersion
		body.put(1, 1);                    // allStreamsSameTimeFraming
		body.put(0, 6);                    // numSubFrames
		body.put(config->programs - 1, 4); // numProgram
		body.put(0, 3);                    // numLayer
		if (config->heAac)
		{
			body.put(5, 5);
			body.put(6, 4); // 24000
			body.put(2, 4);
			body.put(3, 4); // 48000
			body.put(2, 5);
		}
		else
		{
			body.put(2, 5);
			body.put(3, 4); // 48000
			body.put(2, 4);
		}
		body.put(0, 3);    // frameLengthFlag, dependsOnCoreCoder, extensionFlag
		body.put(0, 3);    // frameLengthType
		body.put(0xFF, 8); // latmBufferFullness
		body.put(0, 1);    // otherDataPresent
		body.put(0, 1);    // crcCheckPresent
	}
	size_t left = payload.size();
	while (left >= 255)
	{
		body.put(255, 8);
		left -= 255;
	}
	body.put(static_cast<std::uint32_t>(left), 8);
	for (std::uint8_t byte : payload)
		body.put(byte, 8);
	BitWriter frame;
	frame.put(0x2B7, 11);
	frame.put(static_cast<std::uint32_t>(body.bytes().size()), 13);
	Bytes out = frame.bytes();
	out.insert(out.end(), body.bytes().begin(), body.bytes().end());
	return out;
}

Bytes payloadOf(size_t size, std::uint8_t seed)
{
	Bytes bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
	return bytes;
}

class AacTransformTest: public QuillonTest::GStreamerTest
{
protected:
	void make(const char* inputCaps, const char* peerCaps)
	{
		harness.reset(new ElementHarness("aactransform"));
		harness->setOutputCaps(peerCaps);
		harness->setInputCaps(inputCaps);
	}

	std::vector<Bytes> pulledBytes()
	{
		std::vector<Bytes> out;
		for (GstBuffer* buffer : harness->pullAll())
		{
			out.push_back(ElementHarness::bytesOf(buffer));
			gst_buffer_unref(buffer);
		}
		return out;
	}

	GstStructure* outputStructure()
	{
		GstCaps* caps = gst_caps_from_string(harness->outputCaps().c_str());
		if (!caps)
			return nullptr;
		GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, 0));
		gst_caps_unref(caps);
		return s;
	}

	Bytes outputCodecData()
	{
		GstStructure* s = outputStructure();
		Bytes bytes;
		if (s)
		{
			const GValue* value = gst_structure_get_value(s, "codec_data");
			if (value && GST_VALUE_HOLDS_BUFFER(value))
				bytes = ElementHarness::bytesOf(gst_value_get_buffer(value));
			gst_structure_free(s);
		}
		return bytes;
	}

	std::string outputField(const char* field)
	{
		GstStructure* s = outputStructure();
		std::string text;
		if (s && gst_structure_has_field(s, field))
		{
			gchar* value = gst_value_serialize(gst_structure_get_value(s, field));
			text = value;
			g_free(value);
		}
		if (s)
			gst_structure_free(s);
		return text;
	}

	std::unique_ptr<ElementHarness> harness;
};

} // namespace

TEST_F(AacTransformTest, RawToAdtsWritesTheHeaderOfTheCodecData)
{
	make(RAW_LC, ADTS_ONLY);
	const Bytes payload = payloadOf(200, 1); // frame length 207
	ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(payload, GST_SECOND, 23 * GST_MSECOND));
	ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(300, 2), 2 * GST_SECOND));
	const std::vector<Bytes> out = pulledBytes();
	ASSERT_EQ(2u, out.size());
	EXPECT_EQ((Bytes{0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC}), Bytes(out[0].begin(), out[0].begin() + 7));
	EXPECT_EQ(payload, Bytes(out[0].begin() + 7, out[0].end()));
	EXPECT_EQ((Bytes{0xFF, 0xF1, 0x50, 0x80}), Bytes(out[1].begin(), out[1].begin() + 4));
	EXPECT_EQ("adts", outputField("stream-format"));
	EXPECT_TRUE(outputCodecData().empty());
}

TEST_F(AacTransformTest, RawToAdtsKeepsTimestamps)
{
	make(RAW_LC, ADTS_ONLY);
	ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(50, 1), GST_SECOND, 23 * GST_MSECOND));
	std::vector<GstBuffer*> out = harness->pullAll();
	ASSERT_EQ(1u, out.size());
	EXPECT_EQ(GST_SECOND, GST_BUFFER_PTS(out[0]));
	EXPECT_EQ(23 * GST_MSECOND, GST_BUFFER_DURATION(out[0]));
	ElementHarness::unrefAll(out);
}

TEST_F(AacTransformTest, AdtsToRawCutsTheHeaderAndBuildsCodecData)
{
	struct Case
	{
		const char* name;
		Bytes header;
	} cases[] = {
		{"without CRC", {0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC}},
		{"with CRC", {0xFF, 0xF0, 0x50, 0x80, 0x19, 0xFF, 0xFC, 0xAB, 0xCD}},
	};
	for (const Case& c : cases)
	{
		make(ADTS_IN, RAW_ONLY);
		const Bytes payload = payloadOf(100, 3);
		Bytes frame = c.header;
		frame.insert(frame.end(), payload.begin(), payload.end());
		ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(frame, 0, 23 * GST_MSECOND)) << c.name;
		const std::vector<Bytes> out = pulledBytes();
		ASSERT_EQ(1u, out.size()) << c.name;
		EXPECT_EQ(payload, out[0]) << c.name;
		EXPECT_EQ((Bytes{0x12, 0x10}), outputCodecData()) << c.name;
		EXPECT_EQ("raw", outputField("stream-format")) << c.name;
	}
}

TEST_F(AacTransformTest, AdtsStreamWaitsForABufferWithAHeader)
{
	make(ADTS_IN, RAW_ONLY);
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(20, 9), 0));
	EXPECT_TRUE(pulledBytes().empty());
	Bytes frame = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(frame, 0));
	EXPECT_EQ(1u, pulledBytes().size());
}

TEST_F(AacTransformTest, SameCarriageDownstreamPassesThrough)
{
	make(ADTS_IN, ADTS_ONLY);
	const Bytes frame = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(frame, 0));
	const std::vector<Bytes> out = pulledBytes();
	ASSERT_EQ(1u, out.size());
	EXPECT_EQ(frame, out[0]);
	EXPECT_EQ("adts", outputField("stream-format"));
}

TEST_F(AacTransformTest, ABufferWithoutPtsContinuesFromTheLastOne)
{
	make("audio/mpeg,mpegversion=4,stream-format=raw,framed=true,rate=48000,channels=2,codec_data=(buffer)1190",
		RAW_ONLY);
	ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(10, 1), GST_SECOND));
	ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(10, 1)));
	std::vector<GstBuffer*> out = harness->pullAll();
	ASSERT_EQ(2u, out.size());
	EXPECT_EQ(GST_SECOND + 21333333, GST_BUFFER_PTS(out[1]));
	ElementHarness::unrefAll(out);
}

TEST_F(AacTransformTest, TheSegmentFollowsTheNewCaps)
{
	make(RAW_LC, ADTS_ONLY);
	std::vector<GstEvent*> before = harness->pullEvents();
	for (GstEvent* event : before)
	{
		EXPECT_NE(GST_EVENT_SEGMENT, GST_EVENT_TYPE(event)) << "held back until a buffer comes";
		gst_event_unref(event);
	}
	ASSERT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(10, 1), 0));
	std::vector<GstEventType> types;
	for (GstEvent* event : harness->pullEvents())
	{
		types.push_back(GST_EVENT_TYPE(event));
		gst_event_unref(event);
	}
	EXPECT_EQ((std::vector<GstEventType>{GST_EVENT_CAPS, GST_EVENT_SEGMENT}), types);
	EXPECT_EQ("adts", outputField("stream-format"));
}

TEST_F(AacTransformTest, RawWithoutCodecDataIsNotNegotiatedForAdts)
{
	make("audio/mpeg,mpegversion=4,stream-format=raw,framed=true,rate=44100,channels=2", ADTS_ONLY);
	EXPECT_EQ(GST_FLOW_NOT_NEGOTIATED, harness->pushBytes(payloadOf(10, 1), 0));
	EXPECT_TRUE(pulledBytes().empty());
}

TEST_F(AacTransformTest, CodecDataThatAdtsCannotCarryIsNotNegotiated)
{
	// Object type 23 (ER AAC LD) and an explicit 24-bit rate.
	for (const char* config : {"b990", "17800bb800"})
	{
		const std::string caps = std::string("audio/mpeg,mpegversion=4,stream-format=raw,framed=true,rate=44100,"
											 "channels=2,codec_data=(buffer)") + config;
		make(caps.c_str(), ADTS_ONLY);
		EXPECT_EQ(GST_FLOW_NOT_NEGOTIATED, harness->pushBytes(payloadOf(10, 1), 0)) << config;
	}
}

TEST_F(AacTransformTest, AFrameTooLongForAdtsIsDropped)
{
	make(RAW_LC, ADTS_ONLY);
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(AAC_ADTS_MAX_FRAME_SIZE, 1), 0));
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(payloadOf(AAC_ADTS_MAX_FRAME_SIZE - 7, 1), 0));
	const std::vector<Bytes> out = pulledBytes();
	ASSERT_EQ(1u, out.size());
	EXPECT_EQ(size_t(AAC_ADTS_MAX_FRAME_SIZE), out[0].size());
}

TEST_F(AacTransformTest, LoasToRawWaitsForAConfigAndYieldsThePayloads)
{
	make("audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=48000,channels=2", RAW_ONLY);
	const LoasConfig config;
	const Bytes first = payloadOf(300, 1), second = payloadOf(40, 2);
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(loasFrame(payloadOf(30, 5), nullptr), 0));
	EXPECT_TRUE(pulledBytes().empty()) << "no output before a StreamMuxConfig";
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(loasFrame(first, &config), GST_SECOND));
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(loasFrame(second, nullptr), 2 * GST_SECOND));
	const std::vector<Bytes> out = pulledBytes();
	ASSERT_EQ(2u, out.size());
	EXPECT_EQ(first, out[0]);
	EXPECT_EQ(second, out[1]);
	EXPECT_EQ((Bytes{0x11, 0x90}), outputCodecData());
}

TEST_F(AacTransformTest, LoasToAdts)
{
	make("audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=48000,channels=2", ADTS_ONLY);
	const LoasConfig config;
	const Bytes payload = payloadOf(100, 1);
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(loasFrame(payload, &config), 0));
	const std::vector<Bytes> out = pulledBytes();
	ASSERT_EQ(1u, out.size());
	ASSERT_EQ(107u, out[0].size());
	EXPECT_EQ((Bytes{0xFF, 0xF1, 0x4C, 0x80}), Bytes(out[0].begin(), out[0].begin() + 4));
	EXPECT_EQ(payload, Bytes(out[0].begin() + 7, out[0].end()));
	EXPECT_TRUE(outputCodecData().empty());
}

TEST_F(AacTransformTest, HeAacLoasDoublesTheRate)
{
	make("audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=24000,channels=2", RAW_ONLY);
	LoasConfig config;
	config.heAac = true;
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(loasFrame(payloadOf(50, 1), &config), 0));
	EXPECT_EQ(1u, pulledBytes().size());
	EXPECT_GE(outputCodecData().size(), 4u);
	EXPECT_EQ("48000", outputField("rate"));
}

TEST_F(AacTransformTest, SeveralLoasProgramsAreRefused)
{
	make("audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=48000,channels=2", RAW_ONLY);
	LoasConfig config;
	config.programs = 2;
	EXPECT_EQ(GST_FLOW_OK, harness->pushBytes(loasFrame(payloadOf(50, 1), &config), 0));
	EXPECT_TRUE(pulledBytes().empty());
}

TEST_F(AacTransformTest, LoasFramingErrors)
{
	const LoasConfig config;
	const Bytes good = loasFrame(payloadOf(60, 1), &config);
	struct Case
	{
		const char* name;
		Bytes frame;
		const char* message;
	} cases[] = {
		{"bad sync", Bytes{0x12, 0x34, 0x56, 0x78}, "Invalid LOAS sync word"},
		{"shorter than its length", Bytes(good.begin(), good.end() - 1), "LOAS frame too small"},
		{"a few bytes", Bytes{0x56}, "Incomplete LOAS frame"},
	};
	for (const Case& c : cases)
	{
		AacLoasState state = {};
		GstBuffer* payload = nullptr;
		const gchar* message = nullptr;
		EXPECT_EQ(AAC_LOAS_FAILED, aac_parse_loas_frame(&state, c.frame.data(), c.frame.size(), &payload, nullptr,
			&message)) << c.name;
		EXPECT_EQ(nullptr, payload);
		EXPECT_STREQ(c.message, message) << c.name;
	}
}
