#ifndef QuillonTest_AtomReaderFuzz_INCLUDED
#define QuillonTest_AtomReaderFuzz_INCLUDED

// One fuzz input: the bytes as one frame body for the atom reader. Shared by
// the libFuzzer target and the seeded random-input test.

#include "Vornex/Tindral/External/Atom.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace QuillonTest {

inline void fuzzAtomBody(const std::uint8_t* data, std::size_t size)
{
	using namespace Vornex::Tindral::External;
	// Exactly the input's bytes, so a read past them is caught.
	std::unique_ptr<char[]> body(new char[size ? size : 1]);
	if (size)
		std::memcpy(body.get(), data, size);
	BufferReader reader(body.get(), size);
	Poco::AutoPtr<Atom> atom = Atom::readAtom(reader);
	if (!atom)
		return;
	atom->toString();
	if (atom->isDataAtom())
	{
		const AtomWithIdCapsSegmentAndBuffer& dataAtom = static_cast<const AtomWithIdCapsSegmentAndBuffer&>(*atom);
		if (dataAtom.buffer())
			gst_buffer_get_size(dataAtom.buffer());
		if (dataAtom.caps())
			gst_caps_is_fixed(dataAtom.caps());
	}
}

} // namespace QuillonTest

#endif
