#ifndef Vornex_Tindral_Model_AudioAnalyzer_INCLUDED
#define Vornex_Tindral_Model_AudioAnalyzer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class AudioAnalyzer
	/// Describes a music file with TagLib, without a pipeline: its tags and
	/// one audio stream in a record of type music. Stateless; calls for
	/// different files may run at the same time.
{
public:
	AudioAnalyzer();

	static AudioAnalyzer& instance();

	MediaInfo::Ptr analyze(const Vornex::Foundation::String& path, bool withArtwork);
		/// The record, or null when TagLib cannot open the file, finds no
		/// audio in it or no duration. Pictures are read only withArtwork.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_AudioAnalyzer_INCLUDED
