#ifndef QuillonTest_VC1StreamMaker_INCLUDED
#define QuillonTest_VC1StreamMaker_INCLUDED

// A small VC-1 advanced-profile elementary stream written from the header
// layouts (no VC-1 encoder is installed): a sequence header and an entry
// point in front of every I frame, frame headers of the given picture
// types, and filler bytes for the picture data. It does not decode to a
// picture; parsers only read its headers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QuillonTest {

struct VC1StreamSpec
{
	int width = 320;
	int height = 240;
	int displayWidth = 0;  /// 0: the coded size
	int displayHeight = 0;
	bool frameRate = true;
	int rateNumeratorCode = 2;   /// 1 24000, 2 25000, 3 30000 ...
	int rateDenominatorCode = 1; /// 1 1000, 2 1001
	int explicitRate = -1;       /// when >= 0: the 16-bit rate value, rate (v + 1) / 32
	bool interlaced = false;
	std::string pictures = "IPBBPBBPBB"; /// stream order, repeated
	int frames = 30;
	int payload = 100; /// filler bytes of the first frame; one more for each next one
};

struct VC1Frame
{
	std::size_t offset = 0; /// in the stream, headers in front of an I frame included
	std::size_t size = 0;
	char type = 'P';
};

struct VC1Stream
{
	std::vector<std::uint8_t> bytes;
	std::vector<VC1Frame> frames;
	std::vector<std::uint8_t> sequenceHeader; /// with its start code
	std::vector<std::uint8_t> entryPoint;
};

class VC1BitWriter
{
public:
	void put(unsigned value, int bits)
	{
		for (int i = bits - 1; i >= 0; --i)
		{
			_current = static_cast<std::uint8_t>((_current << 1) | ((value >> i) & 1));
			if (++_count == 8)
			{
				_bytes.push_back(_current);
				_current = 0;
				_count = 0;
			}
		}
	}

	std::vector<std::uint8_t> finish()
	{
		// Stuffing: a one bit, then zeros to the byte boundary.
		put(1, 1);
		while (_count)
			put(0, 1);
		return _bytes;
	}

private:
	std::vector<std::uint8_t> _bytes;
	std::uint8_t _current = 0;
	int _count = 0;
};

inline std::vector<std::uint8_t> vc1Unit(std::uint8_t type, const std::vector<std::uint8_t>& body)
{
	std::vector<std::uint8_t> unit = {0x00, 0x00, 0x01, type};
	unit.insert(unit.end(), body.begin(), body.end());
	return unit;
}

inline std::vector<std::uint8_t> vc1SequenceHeader(const VC1StreamSpec& spec)
{
	VC1BitWriter w;
	w.put(3, 2);                      // advanced profile
	w.put(1, 3);                      // level
	w.put(1, 2);                      // 4:2:0
	w.put(0, 3);
	w.put(0, 5);
	w.put(0, 1);
	w.put(spec.width / 2 - 1, 12);
	w.put(spec.height / 2 - 1, 12);
	w.put(0, 1);                      // pulldown
	w.put(spec.interlaced ? 1 : 0, 1);
	w.put(0, 1);                      // frame counter
	w.put(0, 1);                      // frame interpolation
	w.put(1, 1);                      // reserved
	w.put(0, 1);                      // progressive segmented frame
	w.put(1, 1);                      // display extension
	w.put((spec.displayWidth ? spec.displayWidth : spec.width) - 1, 14);
	w.put((spec.displayHeight ? spec.displayHeight : spec.height) - 1, 14);
	w.put(0, 1);                      // aspect ratio flag
	w.put(spec.frameRate ? 1 : 0, 1);
	if (spec.frameRate)
	{
		if (spec.explicitRate >= 0)
		{
			w.put(1, 1);
			w.put(static_cast<unsigned>(spec.explicitRate), 16);
		}
		else
		{
			w.put(0, 1);
			w.put(static_cast<unsigned>(spec.rateNumeratorCode), 8);
			w.put(static_cast<unsigned>(spec.rateDenominatorCode), 4);
		}
	}
	w.put(0, 1);                      // colour format
	w.put(0, 1);                      // HRD parameters
	return vc1Unit(0x0F, w.finish());
}

inline std::vector<std::uint8_t> vc1EntryPoint()
{
	VC1BitWriter w;
	w.put(0, 1);                      // broken link
	w.put(1, 1);                      // closed entry
	w.put(0, 5);                      // pan-scan, refdist, loop filter, fast UV MC, extended MV
	w.put(0, 2);                      // dquant
	w.put(0, 2);                      // VS transform, overlap
	w.put(0, 2);                      // quantizer
	w.put(0, 1);                      // coded size
	w.put(0, 2);                      // range mapping Y, UV
	return vc1Unit(0x0E, w.finish());
}

inline std::vector<std::uint8_t> vc1FrameUnit(char type, bool interlaced, int payload)
{
	VC1BitWriter w;
	if (interlaced)
		w.put(0, 1);                  // progressive frame coding
	if (type == 'I')
		w.put(6, 3);
	else if (type == 'B')
		w.put(2, 2);
	else
		w.put(0, 1);
	w.put(0, 1);                      // rounding control
	if (interlaced)
		w.put(0, 1);
	if (type == 'B')
		w.put(0, 3);                  // B fraction 1/2
	w.put(4, 5);                      // quantizer index
	w.put(0, 1);
	std::vector<std::uint8_t> body = w.finish();
	for (int i = 0; i < payload; ++i)
		body.push_back(static_cast<std::uint8_t>(0x5A ^ (i & 0x0F)));
	return vc1Unit(0x0D, body);
}

inline VC1Stream makeVC1Stream(const VC1StreamSpec& spec = VC1StreamSpec())
{
	VC1Stream stream;
	stream.sequenceHeader = vc1SequenceHeader(spec);
	stream.entryPoint = vc1EntryPoint();
	for (int i = 0; i < spec.frames; ++i)
	{
		VC1Frame frame;
		frame.type = spec.pictures[static_cast<std::size_t>(i) % spec.pictures.size()];
		frame.offset = stream.bytes.size();
		if (frame.type == 'I')
		{
			stream.bytes.insert(stream.bytes.end(), stream.sequenceHeader.begin(), stream.sequenceHeader.end());
			stream.bytes.insert(stream.bytes.end(), stream.entryPoint.begin(), stream.entryPoint.end());
		}
		const std::vector<std::uint8_t> unit = vc1FrameUnit(frame.type, spec.interlaced, spec.payload + i);
		stream.bytes.insert(stream.bytes.end(), unit.begin(), unit.end());
		frame.size = stream.bytes.size() - frame.offset;
		stream.frames.push_back(frame);
	}
	return stream;
}

} // namespace QuillonTest

#endif
