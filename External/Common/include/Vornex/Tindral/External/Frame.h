#ifndef Vornex_Tindral_External_Frame_INCLUDED
#define Vornex_Tindral_External_Frame_INCLUDED

#include "Vornex/Tindral/External/Atom.h"

#include <Poco/Types.h>

#include <cstddef>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace External {

class Frame
	/// A frame on a pipe: a UInt32 length counting itself, then one atom.
	///
	///     std::vector<char> bytes = Frame::encode(*atom);
	///     Frame::writeFully(fd, bytes.data(), bytes.size());
	///     std::vector<char> body;
	///     while (Frame::read(fd, body) == Frame::FRAME_READ) ... Atom::readAtom(reader) ...
{
public:
	static const Poco::UInt32 MAX_BODY_SIZE = 0x9FFFFF;
		/// Larger bodies are skipped unread.

	enum Result
	{
		FRAME_READ,      /// body holds the frame's atom bytes
		FRAME_SKIPPED,   /// a body over MAX_BODY_SIZE was read and thrown away
		FRAME_END,       /// the input ended before a length (or the length is below 4)
		FRAME_TRUNCATED  /// the input ended inside a body
	};

	static std::vector<char> encode(const Atom& atom);
		/// Counts the body, then writes length and body into one buffer.

	static Result read(int fd, std::vector<char>& body);

	static bool readFully(int fd, void* destination, std::size_t count);
	static bool writeFully(int fd, const void* source, std::size_t count);
		/// Retry partial transfers and interrupted calls; false at end of
		/// input or on an error.
};

} } } // namespace Vornex::Tindral::External

#endif
