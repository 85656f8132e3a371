#include "Vornex/Foundation/Buffer.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/DigestEngine.h>
#include <Poco/SHA1Engine.h>

#include <sstream>

namespace Vornex {
namespace Foundation {

namespace {

int hexDigit(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	return -1;
}

}

Buffer::BufferHolder::BufferHolder(std::size_t size): _bytes()
{
	_bytes.resize(size, 0);
}

Buffer::BufferHolder::BufferHolder(const ByteVector& bytes): _bytes(bytes)
{
}

Buffer::BufferHolder::~BufferHolder()
{
}

Buffer::Buffer(int size):
	_holder(new BufferHolder(size > 0 ? static_cast<std::size_t>(size) : 0))
{
}

Buffer::~Buffer()
{
}

Buffer::ByteVector& Buffer::mutableData()
{
	if (_holder->referenceCount() > 1)
		_holder = AutoPtr<BufferHolder>(new BufferHolder(_holder->bytes()));
	return _holder->bytes();
}

bool Buffer::operator==(const Buffer& other) const
{
	return _holder.get() == other._holder.get() || *data() == *other.data();
}

String Buffer::SHA1() const
{
	Poco::SHA1Engine engine;
	if (!empty())
		engine.update(bytes(), static_cast<unsigned>(size()));
	return String(Poco::DigestEngine::digestToHex(engine.digest()));
}

String Buffer::hex() const
{
	String result;
	result.reserve(2 * size());
	for (unsigned char byte: data())
		result += String::numberHex(static_cast<unsigned int>(byte), 2);
	return result;
}

Buffer Buffer::fromHex(const String& text)
{
	const String lower = text.toLowerCase();
	Buffer result;
	if (lower.size() % 2 != 0)
		return result;

	ByteVector& bytes = result.mutableData();
	bytes->reserve(lower.size() / 2);
	for (String::size_type i = 0; i + 1 < lower.size(); i += 2)
	{
		if (lower[i] == '\0' || lower[i + 1] == '\0')
			break;
		int high = hexDigit(lower[i]);
		int low = hexDigit(lower[i + 1]);
		if (high < 0 || low < 0)
			return Buffer();
		bytes.push_back(static_cast<unsigned char>(high * 16 + low));
	}
	return result;
}

String Buffer::base64() const
{
	std::ostringstream stream;
	Poco::Base64Encoder encoder(stream);
	encoder.write(reinterpret_cast<const char*>(bytes()), static_cast<std::streamsize>(size()));
	encoder.close();
	return String(stream.str());
}

Buffer Buffer::fromBase64(const String& text)
{
	std::istringstream stream(text);
	Poco::Base64Decoder decoder(stream);
	Buffer result;
	ByteVector& bytes = result.mutableData();
	// Read through the stream buffer so that a decoding error reaches the
	// caller instead of only setting the stream's bad bit.
	std::streambuf* source = decoder.rdbuf();
	for (int c = source->sbumpc(); c != std::char_traits<char>::eof(); c = source->sbumpc())
		bytes.push_back(static_cast<unsigned char>(c));
	return result;
}

} } // namespace Vornex::Foundation
