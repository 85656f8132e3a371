#ifndef Vornex_Platform_EsdsReader_INCLUDED
#define Vornex_Platform_EsdsReader_INCLUDED

/* MPEG-4 elementary-stream descriptors (the contents of an "esds" atom):
 * finding the decoder-specific information in one, and wrapping such
 * information in one. */

#include <cstddef>
#include <cstdint>
#include <vector>

bool vx_esds_find_decoder_config(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& config);
	/// The decoder-specific information (tag 5) inside an ES descriptor
	/// (tag 3), a decoder configuration descriptor (tag 4) or an "esds"
	/// atom body (4 bytes of version and flags first); false when none is
	/// found within the data.

std::vector<std::uint8_t> vx_esds_wrap_decoder_config(const std::uint8_t* config, std::size_t size);
	/// An ES descriptor for MPEG-4 audio around the decoder-specific
	/// information, lengths in their four-byte form.

#endif // Vornex_Platform_EsdsReader_INCLUDED
