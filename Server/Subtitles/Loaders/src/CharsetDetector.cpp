#include "Vornex/Tindral/Subtitles/CharsetDetector.h"

#include <uchardet.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

const std::size_t CHUNK = 4096;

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
	if (name.empty() || name.icompare("ASCII") == 0)
		return String();
	if (name.icompare("ISO-8859-2") == 0 || name.icompare("windows-1250") == 0)
		return score > 0 || doubleAcutes > 0 ? "windows-1250" : "windows-1252";
	if (name.icompare("Big5") == 0)
		return "CP950";
	if (name.icompare("EUC-KR") == 0)
		return "CP949";
	return name;
}

String CharsetDetector::detectFileCharset(const char* path, std::int32_t limit)
{
	// Non-blocking open and a regular-file check: a FIFO or device must not
	// stall or flood the detector.
	int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return String();
	struct stat status;
	if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
	{
		::close(fd);
		return String();
	}
	std::uint64_t remaining = limit < 0 ? MAX_BYTES : static_cast<std::uint64_t>(limit);
	CharsetDetector detector;
	char buffer[CHUNK];
	while (remaining > 0)
	{
		ssize_t got = ::read(fd, buffer, remaining < CHUNK ? remaining : CHUNK);
		if (got <= 0)
			break;
		detector.pushData(buffer, static_cast<std::uint64_t>(got));
		remaining -= static_cast<std::uint64_t>(got);
	}
	::close(fd);
	detector.done();
	return detector.detectedCharset();
}

} } } // namespace Vornex::Tindral::Subtitles
