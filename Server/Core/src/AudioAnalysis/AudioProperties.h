#ifndef Vornex_Tindral_Model_AudioProperties_INCLUDED
#define Vornex_Tindral_Model_AudioProperties_INCLUDED

#include "Vornex/Tindral/Model/MediaInfo.h"

#include <taglib/audioproperties.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class AudioProperties
	/// The audio properties every importer stores, in one unit each:
	/// "Duration" in whole seconds on the record, "SampleRate" in hertz,
	/// "Channels" and "NominalBitrate" in bits per second (TagLib reports
	/// kbit/s; the analysis of video files and the average-bitrate rule use
	/// bit/s) on the stream.
{
public:
	static void copyPositive(const TagLib::AudioProperties& properties, const MediaInfo::Ptr& mediaInfo,
		const MediaInfo::Stream::Ptr& stream);
		/// Sets each value that is greater than 0.

	static void copyAll(const TagLib::AudioProperties& properties, const MediaInfo::Ptr& mediaInfo,
		const MediaInfo::Stream::Ptr& stream);
		/// Sets every value, 0 included.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_AudioProperties_INCLUDED
