#include "AudioProperties.h"

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

void copy(const TagLib::AudioProperties& properties, const MediaInfo::Ptr& mediaInfo,
	const MediaInfo::Stream::Ptr& stream, bool zeroToo)
{
	auto set = [zeroToo](SimplePropertyContainer& target, const Vornex::Foundation::String& name, double value) {
		if (zeroToo || value > 0)
			target.setProperty(name, Value(value));
	};
	set(*mediaInfo, MediaInfo::PROP_DURATION, properties.lengthInSeconds());
	set(*stream, MediaInfo::PROP_SAMPLE_RATE, properties.sampleRate());
	set(*stream, MediaInfo::PROP_CHANNELS, properties.channels());
	// A damaged header can claim any rate: no int product that overflows.
	set(*stream, MediaInfo::PROP_NOMINAL_BITRATE, properties.bitrate() * 1000.0);
}

} // namespace

void AudioProperties::copyPositive(const TagLib::AudioProperties& properties, const MediaInfo::Ptr& mediaInfo,
	const MediaInfo::Stream::Ptr& stream)
{
	copy(properties, mediaInfo, stream, false);
}

void AudioProperties::copyAll(const TagLib::AudioProperties& properties, const MediaInfo::Ptr& mediaInfo,
	const MediaInfo::Stream::Ptr& stream)
{
	copy(properties, mediaInfo, stream, true);
}

} } } // namespace Vornex::Tindral::Model
