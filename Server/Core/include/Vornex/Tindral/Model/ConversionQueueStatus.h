#ifndef Vornex_Tindral_Model_ConversionQueueStatus_INCLUDED
#define Vornex_Tindral_Model_ConversionQueueStatus_INCLUDED

#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/ItemId.h"

#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class ConversionItem
	/// One conversion, waiting or running, as item serving sees it.
{
public:
	ConversionItem();

	ItemId targetItemId;
		/// The file the conversion writes (or will write).
	Poco::Int64 estimatedTargetFileSize;
		/// Expected size of that file in bytes; -1 when unknown.
};

class ConversionState
	/// A snapshot of the conversion queue.
{
public:
	ConversionState();

	float progress;
		/// Fraction 0 to 1 of the running conversion.
	Poco::UInt64 bytesWritten;
		/// Output bytes of the running conversion so far.
	ConversionItem currentItem;
		/// The running conversion (empty target when none runs).
	Vornex::Foundation::Vector<ConversionItem> queue;
		/// The waiting conversions, in queue order.
};

class ConversionQueueStatus: public ConversionService
	/// The conversion queue's waiting list and progress, for the serving of
	/// item files. The conversion queue implements it and registers itself
	/// with ConversionService::setInstance(); instance() finds it there.
{
public:
	static ConversionQueueStatus* instance();
		/// The registered service when it offers this interface, else null.

	~ConversionQueueStatus() override;

	virtual bool isInConversionQueue(const ItemId& itemId) = 0;
		/// True when the item is the target of a waiting (not the running)
		/// conversion.

	virtual ConversionState conversionState() = 0;
		/// A snapshot taken under the queue's lock.

protected:
	ConversionQueueStatus();
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionQueueStatus_INCLUDED
