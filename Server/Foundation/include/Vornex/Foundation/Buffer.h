#ifndef Vornex_Foundation_Buffer_INCLUDED
#define Vornex_Foundation_Buffer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"

#include <cstddef>
#include <iterator>

namespace Vornex {
namespace Foundation {

class Buffer
	/// A byte array with value semantics. Copies share one reference-counted
	/// holder; bytes are copied only when a shared buffer is about to be
	/// changed (mutableData). A Buffer always has a holder.
	///
	/// Buffers that share a holder may be used on different threads; one
	/// Buffer object must not be changed while another thread uses it.
{
public:
	typedef Vector<unsigned char> ByteVector;

	class BufferHolder: public RefCountedObject
		/// The shared bytes.
	{
	public:
		explicit BufferHolder(std::size_t size = 0);

		explicit BufferHolder(const ByteVector& bytes);

		template <class InputIt>
		BufferHolder(InputIt first, InputIt last): _bytes(first, last)
		{
		}

		~BufferHolder() override;

		ByteVector& bytes() { return _bytes; }
		const ByteVector& bytes() const { return _bytes; }

	private:
		ByteVector _bytes;
	};

	explicit Buffer(int size = 0);
		/// size bytes of value 0.

	template <class InputIt, class = typename std::iterator_traits<InputIt>::iterator_category>
	Buffer(InputIt first, InputIt last):
		/// A copy of the byte range (bytes of a vector, characters of a text).
		_holder(new BufferHolder(first, last))
	{
	}

	Buffer(const Buffer& other) = default;
		/// Shares the other's holder.

	Buffer& operator=(const Buffer& other) = default;
		/// Shares the other's holder.

	~Buffer();

	const ByteVector& data() const { return _holder->bytes(); }
		/// The bytes, read-only, without copying.

	const unsigned char* bytes() const { return _holder->bytes()->data(); }
		/// The first byte (null for an empty buffer with no storage).

	std::size_t size() const { return _holder->bytes().size(); }
	bool empty() const { return _holder->bytes().empty(); }

	ByteVector& mutableData();
		/// The bytes for changing. A holder shared with other buffers is
		/// copied first, so those keep their bytes.

	bool operator==(const Buffer& other) const;
		/// Same number of bytes with the same values.
	bool operator!=(const Buffer& other) const { return !(*this == other); }

	String SHA1() const;
		/// The SHA-1 digest as 40 lower-case hexadecimal digits.

	String hex() const;
		/// Two upper-case hexadecimal digits per byte.

	static Buffer fromHex(const String& text);
		/// Hexadecimal digits in either case, two per byte, up to a NUL. An
		/// odd length or any other character gives an empty buffer.

	String base64() const;
		/// Standard Base64 with "=" padding and a CR LF after every 72
		/// characters (also at the very end when the text fills its line).

	static Buffer fromBase64(const String& text);
		/// Decodes Base64, skipping spaces, tabs and line breaks. Throws
		/// Poco::DataFormatException for a character outside the alphabet.

private:
	AutoPtr<BufferHolder> _holder;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Buffer_INCLUDED
