#ifndef Vornex_Tindral_Model_ResourceHash_INCLUDED
#define Vornex_Tindral_Model_ResourceHash_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ResourceHash
	/// A content identity of a file that survives renaming: SHA-1 over the
	/// file's length and, for files of 0x50000 bytes and more, five 64 KiB
	/// samples and a tail; smaller files are hashed whole. Reading is bounded
	/// (at most 384 KiB), whatever the file's size.
{
public:
	static Vornex::Foundation::String forFile(const Vornex::Foundation::String& path);
		/// 40 lower-case hexadecimal digits, or "" when the file cannot be
		/// opened for reading or is no regular file. Safe on any thread.

private:
	ResourceHash() = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ResourceHash_INCLUDED
