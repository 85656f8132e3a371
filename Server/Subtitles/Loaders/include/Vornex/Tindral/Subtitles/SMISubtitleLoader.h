#ifndef Vornex_Tindral_Subtitles_SMISubtitleLoader_INCLUDED
#define Vornex_Tindral_Subtitles_SMISubtitleLoader_INCLUDED

#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class SMISubtitleLoader: public SubtitleLoader
	/// SAMI files (".smi", ".sami"): one reference per paragraph class,
	/// with its language and the loader property "class".
{
public:
	Foundation::List<SubtitleReference> analyzeFile(const Poco::Path& path) override;
	bool canHandle(const SubtitleReference& reference) override;
	SubtitleData::Ptr loadSubtitle(const SubtitleReference& reference, const Foundation::String& charset) override;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SMISubtitleLoader_INCLUDED
