#include "Vornex/Tindral/Model/ResourceHash.h"

#include "Vornex/Foundation/FileUtil.h"

#include <Poco/SHA1Engine.h>
#include <Poco/Types.h>

#include <cstdio>
#include <vector>

#include <unistd.h>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

const Poco::Int64 SAMPLE_SIZE = 65536;
const Poco::Int64 WHOLE_FILE_LIMIT = 0x4FFFF;

class FileCloser
{
public:
	explicit FileCloser(std::FILE* file): _file(file)
	{
	}

	~FileCloser()
	{
		std::fclose(_file);
	}

private:
	std::FILE* _file;
};

void readAt(std::FILE* file, Poco::Int64 offset, int whence, unsigned char* buffer, std::size_t size)
{
	// Short reads are fed at their full size: a file that changes while it is
	// hashed has no stable hash anyway.
	if (::fseeko(file, static_cast<off_t>(offset), whence) == 0)
		std::fread(buffer, 1, size, file);
}

} // namespace

String ResourceHash::forFile(const String& path)
{
	// Only a regular file, and never waiting in open() (a FIFO would).
	const int fd = Vornex::Foundation::FileUtil::openRegularFile(path);
	if (fd < 0)
		return String();
	std::FILE* file = ::fdopen(fd, "rb");
	if (!file)
	{
		::close(fd);
		return String();
	}
	FileCloser closer(file);

	Poco::Int64 length = 0;
	if (::fseeko(file, 0, SEEK_END) == 0)
		length = static_cast<Poco::Int64>(::ftello(file));
	if (length < 0)
		length = 0;

	Poco::SHA1Engine sha1;
	unsigned char lengthBytes[8];
	for (int i = 0; i < 8; ++i)
		lengthBytes[i] = static_cast<unsigned char>((static_cast<Poco::UInt64>(length) >> (8 * i)) & 0xFF);
	sha1.update(lengthBytes, sizeof(lengthBytes));

	if (length > WHOLE_FILE_LIMIT)
	{
		std::vector<unsigned char> buffer(static_cast<std::size_t>(SAMPLE_SIZE), 0);
		const Poco::Int64 step = length / 5;
		for (Poco::Int64 k = 0; k < 5; ++k)
		{
			readAt(file, k * step, SEEK_SET, buffer.data(), buffer.size());
			sha1.update(buffer.data(), buffer.size());
		}
		const Poco::Int64 tail = step <= 0x20000 ? step - SAMPLE_SIZE : SAMPLE_SIZE;
		if (tail > 0)
		{
			readAt(file, -tail, SEEK_END, buffer.data(), static_cast<std::size_t>(tail));
			sha1.update(buffer.data(), static_cast<std::size_t>(tail));
		}
	}
	else if (length > 0)
	{
		std::vector<unsigned char> buffer(static_cast<std::size_t>(length), 0);
		readAt(file, 0, SEEK_SET, buffer.data(), buffer.size());
		sha1.update(buffer.data(), buffer.size());
	}
	return Poco::DigestEngine::digestToHex(sha1.digest());
}

} } } // namespace Vornex::Tindral::Model
