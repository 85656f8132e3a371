#ifndef Vornex_Tindral_Subtitles_CharsetDetector_INCLUDED
#define Vornex_Tindral_Subtitles_CharsetDetector_INCLUDED

#include "Vornex/Foundation/String.h"

#include <cstdint>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class CharsetDetectorImpl;

class CharsetDetector
	/// Guesses the character set of subtitle text with uchardet, adding a
	/// letter-frequency score that tells Central European windows-1250
	/// text from Western windows-1252 text.
{
public:
	static constexpr std::uint64_t MAX_BYTES = 8388608;
		/// Most bytes a whole-file detection examines.

	CharsetDetector();
	~CharsetDetector();

	void pushData(const void* data, std::uint64_t length);
	void done();
		/// The data is complete: the verdict, if any, is taken.

	Foundation::String detectedCharset() const;
		/// Empty while nothing was decided (plain ASCII included).

	static Foundation::String detectCharset(const void* data, std::uint64_t length);
		/// The character set of the bytes; empty when nothing was decided.

	static Foundation::String detectFileCharset(const char* path, std::int32_t limit);
		/// The character set of a regular file's first limit bytes (-1: the
		/// first MAX_BYTES); empty when the file cannot be read or nothing
		/// was decided.

	static Foundation::String verdict(const Foundation::String& detectorName, std::int64_t score,
		std::uint64_t doubleAcutes = 0);
		/// The name the detector's verdict stands for, given the byte score
		/// (positive: windows-1250 rather than windows-1252) and the count
		/// of the windows-1250 bytes of o with double acute, which only
		/// Hungarian uses (the score, tuned to Slavic letters, reads
		/// Hungarian as Western).

	static std::int64_t score(const void* data, std::uint64_t length);
		/// The sum of the byte weights.

private:
	CharsetDetector(const CharsetDetector&) = delete;
	CharsetDetector& operator=(const CharsetDetector&) = delete;

	std::unique_ptr<CharsetDetectorImpl> _impl;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_CharsetDetector_INCLUDED
