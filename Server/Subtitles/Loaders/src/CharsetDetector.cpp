/*
 * Guesses the encoding of subtitle bytes with uchardet and corrects some of its answers.
 * pushData() feeds each block to uchardet and also to a sum of byte weights and a count of two
 * byte values; done() hands all three results to verdict(), and detectedCharset() returns what it
 * decided. All pushData() calls must come before done(); until then the charset is empty.
 * detectCharset() runs this sequence over a buffer, and detectFileCharset() over the start of a
 * file.
 */
#include "Vornex/Tindral/Subtitles/CharsetDetector.h"

#include "Vornex/Foundation/FileUtil.h"

#include <uchardet.h>

#include <algorithm>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

// Positive weights count for windows-1250, negative ones for windows-1252.
const std::int16_t frequencies[256] = {
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	513, 1000, -196, -338, 497, -1420, -1356, -850, 452, -1961, -1513, 726, -2247, -367, 1490, -1300,
	-158, -2306, -1420, 16, 352, 226, -330, -1495, 0, 959, 1308, 0, 0, 0, 0, 0,
	0, 1845, 1743, 2658, 234, -4533, -1098, -1782, -1138, 2185, 3159, 4390, -1125, 2217, -2643, 647,
	297, -4997, -3176, -4854, -505, -1176, 744, -1243, -2163, 3706, 763, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 628, 0, 0, 0, 363, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3989, 0, -1279, 513, 4714, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2405, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 1777, 0, 0, 0, 6035, 0, 0, 0, 0, 0,
	-1107, 0, 0, 811, -639, 0, 0, -1107, 725, -745, 0, 0, 0, 0, 1986, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 888, 0, 0, 0, 0, 0, 725, -1567,
	-3675, 6477, 2190, 10702, -1107, 0, 0, -2306, -824, -2951, -3262, 0, 5665, 6755, 2178, 1622,
	0, 0, 811, 1088, -1430, 0, -1567, 0, 4352, 1048, 725, -904, -1107, 3343, 4616, 0};

const std::uint64_t CHUNK = 65536;

} // namespace

class CharsetDetectorImpl
{
public:
	CharsetDetectorImpl(): detector(uchardet_new())
	{
	}

	~CharsetDetectorImpl()
	{
		uchardet_delete(detector);
	}

	uchardet_t detector;
	std::int64_t score = 0;
	// Counts bytes 0xD5 and 0xF5, which are Ő and ő in windows-1250 but Õ and õ in windows-1252.
	std::uint64_t doubleAcutes = 0;
	String charset;
};

CharsetDetector::CharsetDetector(): _impl(new CharsetDetectorImpl)
{
}

CharsetDetector::~CharsetDetector() = default;

std::int64_t CharsetDetector::score(const void* data, std::uint64_t length)
{
	const unsigned char* bytes = static_cast<const unsigned char*>(data);
	std::int64_t sum = 0;
	for (std::uint64_t i = 0; i < length; ++i)
		sum += frequencies[bytes[i]];
	return sum;
}

void CharsetDetector::pushData(const void* data, std::uint64_t length)
{
	_impl->score += score(data, length);
	const unsigned char* bytes = static_cast<const unsigned char*>(data);
	for (std::uint64_t i = 0; i < length; ++i)
		_impl->doubleAcutes += bytes[i] == 0xF5 || bytes[i] == 0xD5;
	// The length is narrowed to 32 bits, so one call must stay below 4 GiB.
	uchardet_handle_data(_impl->detector, static_cast<const char*>(data), static_cast<std::uint32_t>(length));
}

void CharsetDetector::done()
{
	uchardet_data_end(_impl->detector);
	const char* name = uchardet_get_charset(_impl->detector);
	String result = verdict(name ? name : "", _impl->score, _impl->doubleAcutes);
	if (!result.empty())
		_impl->charset = result;
}

String CharsetDetector::detectedCharset() const
{
	return _impl->charset;
}

String CharsetDetector::verdict(const String& detectorName, std::int64_t score, std::uint64_t doubleAcutes)
{
	String name = detectorName;
	// Plain ASCII gives the same empty answer as an undetected encoding.
	if (name.empty() || name.icompare("ASCII") == 0)
		return String();
	// Both names are decided again from the bytes: score -500 with one double acute gives
	// windows-1250, score 0 with none gives windows-1252.
	if (name.icompare("ISO-8859-2") == 0 || name.icompare("windows-1250") == 0)
		return score > 0 || doubleAcutes > 0 ? "windows-1250" : "windows-1252";
	if (name.icompare("Big5") == 0)
		return "CP950";
	if (name.icompare("EUC-KR") == 0)
		return "CP949";
	return name;
}

String CharsetDetector::detectCharset(const void* data, std::uint64_t length)
{
	// The blocks are at most CHUNK long: 150000 bytes go in as 65536, 65536 and 18928.
	CharsetDetector detector;
	const char* bytes = static_cast<const char*>(data);
	// uchardet takes 32-bit lengths.
	for (std::uint64_t done = 0; done < length; done += CHUNK)
		detector.pushData(bytes + done, std::min<std::uint64_t>(CHUNK, length - done));
	detector.done();
	return detector.detectedCharset();
}

String CharsetDetector::detectFileCharset(const char* path, std::int32_t limit)
{
	// A negative limit means MAX_BYTES. A file that cannot be read gives an empty charset, as an
	// undetected one does.
	std::string bytes;
	if (!Foundation::FileUtil::readRegularFile(path, limit < 0 ? MAX_BYTES : static_cast<std::uint64_t>(limit), bytes))
		return String();
	return detectCharset(bytes.data(), bytes.size());
}

} } } // namespace Vornex::Tindral::Subtitles
