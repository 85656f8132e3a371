#ifndef Vornex_Tindral_Model_ConversionService_INCLUDED
#define Vornex_Tindral_Model_ConversionService_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ConversionService
	/// What the media library asks of the conversion queue: whether an item
	/// is the file that the running conversion writes, and which source item
	/// a conversion result was made from.
	///
	/// The conversion queue registers its implementation with setInstance();
	/// until it does, instance() is null and the library treats every item
	/// as an ordinary file (never being converted, no original item).
{
public:
	class OriginalItemInfo
		/// The source of one conversion result; both members empty when the
		/// item is no conversion result.
	{
	public:
		ItemId itemId;
		Vornex::Foundation::String resourceHash;
	};

	typedef Vornex::Foundation::Map<ItemId, OriginalItemInfo> OriginalItemInfoMap;

	static ConversionService* instance();
		/// The registered service, or null.

	static void setInstance(ConversionService* service);
		/// Registers the service (null unregisters). The caller keeps it
		/// alive while it is registered.

	virtual ~ConversionService();

	virtual bool isBeingConverted(const ItemId& itemId) = 0;
		/// True exactly when the item is the target of the conversion in
		/// progress.

	virtual OriginalItemInfo getOriginalItemInfo(const ItemId& itemId) = 0;
		/// The source of the conversion whose target is the item, or empty
		/// members.

	virtual OriginalItemInfoMap getOriginalItemInfo(const Vornex::Foundation::Set<ItemId>& itemIds) = 0;
		/// One entry for each id of the set that is a conversion target.

protected:
	ConversionService();

private:
	ConversionService(const ConversionService&) = delete;
	ConversionService& operator=(const ConversionService&) = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionService_INCLUDED
