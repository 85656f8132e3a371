#ifndef Vornex_Tindral_Subtitles_SubtitleLoader_INCLUDED
#define Vornex_Tindral_Subtitles_SubtitleLoader_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

#include <Poco/Mutex.h>
#include <Poco/Path.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class SubtitleLoader
	/// Knows one family of subtitle files: which tracks a file holds,
	/// whether a reference is its own, and how to read such a track. The
	/// registry creates the loaders once; they live until the process ends.
{
	VXF_LOGGING_CATEGORY("subtitle.loader")

public:
	virtual Foundation::List<SubtitleReference> analyzeFile(const Poco::Path& path) = 0;
		/// One type 0 reference per track when the file is in this format.

	virtual bool canHandle(const SubtitleReference& reference) = 0;
		/// Type 0 with exactly this loader's media type.

	virtual SubtitleData::Ptr loadSubtitle(const SubtitleReference& reference, const Foundation::String& charset) = 0;
		/// The sanitized track; an empty charset lets the loader detect it.

	static Foundation::List<SubtitleLoader*> getAllLoaders();
		/// SRT, MicroDVD, ASS/SSA, SAMI, in this order.

	static SubtitleData::Ptr load(const SubtitleReference& reference, const Foundation::String& charset);
		/// The data of the first loader that handles the reference and gives
		/// some. A client-named file is read only when it is a regular file
		/// inside a share (links resolved); otherwise, and on any failure,
		/// a warning and no data.

protected:
	SubtitleLoader() = default;
	~SubtitleLoader() = default;

private:
	static void registerDefaultLoaders();

	static Foundation::List<SubtitleLoader*> _loaders;
	static Poco::Mutex _loadersMutex;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SubtitleLoader_INCLUDED
