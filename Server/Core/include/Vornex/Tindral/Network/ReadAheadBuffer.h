#ifndef Vornex_Tindral_Network_ReadAheadBuffer_INCLUDED
#define Vornex_Tindral_Network_ReadAheadBuffer_INCLUDED

#include <cstddef>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Network {

class ReadAheadBuffer
	/// Bytes read from a connection before the request they belong to is
	/// served. While a request is served, a window shows it just that
	/// request's bytes: reads end where the request ends, and the bytes of
	/// the next request stay for it.
{
public:
	enum
	{
		KEEP = 16 * 1024 ///< bytes of memory kept by release()
	};

	ReadAheadBuffer();

	const char* data() const;
		/// The bytes held, from the first one not consumed.

	std::size_t size() const;

	char* prepare(std::size_t space);
		/// Room for at least space more bytes behind data() + size(); room()
		/// tells how much there is. New memory is not cleared.

	std::size_t room() const;
		/// Bytes that fit behind data() + size() without growing.

	void commit(std::size_t count);
		/// count bytes were written into the room prepare() gave.

	void consume(std::size_t count);
		/// Drops count bytes from the front.

	void release();
		/// Gives back memory beyond KEEP bytes when the bytes held fit in it.

	std::size_t footprint() const;
		/// Bytes of memory held.

	void openWindow(std::size_t length);
		/// Reads see the next length bytes, then the end.

	void closeWindow();
		/// Drops what the window showed, read or not.

	bool windowOpen() const;

	std::size_t windowLeft() const;
		/// Bytes of the window not read yet.

	int readWindow(void* buffer, int length);
		/// Up to length bytes of the window; 0 at its end.

private:
	std::unique_ptr<char[]> _bytes;
	std::size_t _capacity;
	std::size_t _begin;
	std::size_t _end;
	std::size_t _windowEnd;
	bool _windowOpen;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ReadAheadBuffer_INCLUDED
