#include "Vornex/Tindral/Model/ConversionService.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

std::atomic<ConversionService*> registeredService(nullptr);

} // namespace

ConversionService* ConversionService::instance()
{
	return registeredService.load();
}

void ConversionService::setInstance(ConversionService* service)
{
	registeredService.store(service);
}

bool ConversionService::InitRequest::operator==(const InitRequest& other) const
{
	return itemId == other.itemId
		&& resourceHash == other.resourceHash
		&& keepAudio == other.keepAudio
		&& keepVideo == other.keepVideo
		&& videoStreamName == other.videoStreamName
		&& audioStreamName == other.audioStreamName
		&& subtitleReference == other.subtitleReference
		&& audioGain == other.audioGain
		&& audioOffset == other.audioOffset
		&& subtitleOffset == other.subtitleOffset
		&& subtitleScaleAdjustment == other.subtitleScaleAdjustment
		&& subtitleColor == other.subtitleColor
		&& pixelAspectRatioOverrideNumerator == other.pixelAspectRatioOverrideNumerator
		&& pixelAspectRatioOverrideDenominator == other.pixelAspectRatioOverrideDenominator
		&& videoProfile == other.videoProfile
		&& audioProfile == other.audioProfile
		&& externalSubtitlesEncoding == other.externalSubtitlesEncoding
		&& forceDeinterlacing == other.forceDeinterlacing
		&& allowSoftSubtitles == other.allowSoftSubtitles;
}


ConversionService::ConversionService()
{
}

ConversionService::~ConversionService()
{
}

} } } // namespace Vornex::Tindral::Model
