#ifndef Vornex_Tindral_Transcoding_SessionOptions_INCLUDED
#define Vornex_Tindral_Transcoding_SessionOptions_INCLUDED

#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"
#include "Vornex/Tindral/Transcoding/TranscodingService.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SessionOptions
	/// The transcoding options of a live session's transcoders, taken from
	/// the playback request and the file's media description.
{
public:
	static TranscodingOptions fromRequest(const TranscodingService::InitRequest& request, const Model::MediaInfo& mediaInfo);
		/// Offsets in seconds become nanoseconds (truncated toward zero);
		/// media starting later than 0.1 s is moved to start at 0.1 s; a
		/// deinterlacing mode outside 0 to 3 becomes 0.

	static std::int64_t nanoseconds(double seconds);
		/// Truncated toward zero; 0 for a value that is not a number and
		/// the nearest limit for one beyond the 64-bit range.

private:
	SessionOptions() = delete;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SessionOptions_INCLUDED
