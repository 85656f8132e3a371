// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Runs the AAC framing readers and the aactransform and
// ac3_stream_transform elements on arbitrary bytes.

#include "AudioFramingFuzz.h"

#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include "QuillonTest/Gst/FuzzStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	QuillonTest::startGStreamerForFuzzing();
	Vornex::Tindral::Transcoding::Bootstrap::registerComponents();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	QuillonTest::fuzzAacFraming(data, size);
	if (size == 0)
		return 0;
	// The first byte picks the element and carriage; the rest is the buffer.
	switch (data[0] % 4)
	{
	case 0:
		QuillonTest::fuzzElement("aactransform", "audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=48000,channels=2",
			"audio/mpeg,mpegversion=4,stream-format=raw", data + 1, size - 1);
		break;
	case 1:
		QuillonTest::fuzzElement("aactransform", "audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=48000,channels=2",
			"audio/mpeg,mpegversion=4,stream-format=adts", data + 1, size - 1);
		break;
	case 2:
		QuillonTest::fuzzElement("aactransform", "audio/mpeg,mpegversion=4,stream-format=adts,framed=true,rate=48000,channels=2",
			"audio/mpeg,mpegversion=4,stream-format=raw", data + 1, size - 1);
		break;
	default:
		QuillonTest::fuzzElement("ac3_stream_transform", "audio/x-private1-ac3", "audio/x-ac3", data + 1, size - 1);
		break;
	}
	return 0;
}
