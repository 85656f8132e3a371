/*
 * Gives conversion queue items and states their starting values.
 */
#include "Vornex/Tindral/Model/ConversionQueueStatus.h"

namespace Vornex {
namespace Tindral {
namespace Model {

// The size starts at -1, which no real file has, so a new item differs from one estimated at 0
// bytes.
ConversionItem::ConversionItem(): estimatedTargetFileSize(-1)
{
}

ConversionState::ConversionState(): progress(0.0f), bytesWritten(0)
{
}

ConversionQueueStatus* ConversionQueueStatus::instance()
{
	return dynamic_cast<ConversionQueueStatus*>(ConversionService::instance());
}

ConversionQueueStatus::ConversionQueueStatus()
{
}

ConversionQueueStatus::~ConversionQueueStatus()
{
}

} } } // namespace Vornex::Tindral::Model
