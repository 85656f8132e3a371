/*
 * Carries atoms over a file descriptor as frames: a four-byte length in the machine's own byte
 * order, which counts itself, then the body. Encoding runs the atom's write twice, first to
 * measure and then to fill, so both passes must give the same bytes. After a read or skipped frame
 * the descriptor stands at the next length; after the other results it may not.
 */
#include "Vornex/Tindral/External/Frame.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Vornex {
namespace Tindral {
namespace External {

const Poco::UInt32 Frame::MAX_BODY_SIZE;

std::vector<char> Frame::encode(const Atom& atom)
{
	CalculatingWriter counter;
	atom.write(counter);
	const std::size_t length = counter.count() + 4;
	if (length > 0xFFFFFFFFu)
		throw Poco::RangeException("atom too large for a frame");
	std::vector<char> frame(length);
	const Poco::UInt32 prefix = static_cast<Poco::UInt32>(length);
	std::memcpy(frame.data(), &prefix, 4);
	BufferWriter writer(frame.data() + 4, length - 4);
	atom.write(writer);
	return frame;
}

Frame::Result Frame::read(int fd, std::vector<char>& body)
{
	Poco::UInt32 length = 0;
	if (!readFully(fd, &length, 4))
		return FRAME_END;
	// A length below 4 cannot come from a writer: the stream is lost.
	if (length < 4)
		return FRAME_END;
	// A length of 10 means 6 body bytes; a length of 4 is an empty body.
	const std::size_t size = length - 4;
	if (size > MAX_BODY_SIZE)
	{
		// The body is read and dropped piece by piece, so the next call finds a length.
		char scratch[65536];
		std::size_t left = size;
		while (left > 0)
		{
			const std::size_t part = left < sizeof(scratch) ? left : sizeof(scratch);
			if (!readFully(fd, scratch, part))
				return FRAME_TRUNCATED;
			left -= part;
		}
		return FRAME_SKIPPED;
	}
	body.resize(size);
	if (!readFully(fd, body.data(), size))
		return FRAME_TRUNCATED;
	return FRAME_READ;
}

bool Frame::readFully(int fd, void* destination, std::size_t count)
{
	char* at = static_cast<char*>(destination);
	while (count > 0)
	{
		const ssize_t n = ::read(fd, at, count);
		if (n < 0 && errno == EINTR)
			continue;
		// Zero is the end of input, a failure even part way through.
		if (n <= 0)
			return false;
		at += n;
		count -= static_cast<std::size_t>(n);
	}
	return true;
}

bool Frame::writeFully(int fd, const void* source, std::size_t count)
{
	const char* at = static_cast<const char*>(source);
	while (count > 0)
	{
		const ssize_t n = ::write(fd, at, count);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		at += n;
		count -= static_cast<std::size_t>(n);
	}
	return true;
}

} } } // namespace Vornex::Tindral::External
