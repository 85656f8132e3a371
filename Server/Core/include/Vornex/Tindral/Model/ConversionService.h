#ifndef Vornex_Tindral_Model_ConversionService_INCLUDED
#define Vornex_Tindral_Model_ConversionService_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

#include <Poco/Types.h>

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
	class JsonHandler;
		/// The JSON methods of the queue (ConversionServiceJsonHandler.h).

	class InitRequest
		/// One conversion as a client asks for it. The server fills in the
		/// resource hash and the caller's identity; the rest comes from the
		/// client. Field names are the JSON keys.
	{
	public:
		ItemId itemId;
		Vornex::Foundation::String resourceHash;
		Vornex::Foundation::String clientId;
		Vornex::Foundation::String userId;
		Vornex::Foundation::String deviceName;
		Vornex::Foundation::String clientAddress;
		bool keepAudio = false;
		bool keepVideo = false;
		Vornex::Foundation::String videoStreamName;
		Vornex::Foundation::String audioStreamName;
		Vornex::Tindral::Subtitles::SubtitleReference subtitleReference;
			/// Type -1: no subtitles.
		double audioGain = 0;
		double audioOffset = 0;
			/// Seconds.
		double subtitleOffset = 0;
			/// Seconds.
		float subtitleScaleAdjustment = 0;
		Vornex::Foundation::String subtitleColor;
		Poco::Int32 pixelAspectRatioOverrideNumerator = 0;
		Poco::Int32 pixelAspectRatioOverrideDenominator = 0;
		Vornex::Foundation::String videoProfile;
		Vornex::Foundation::String audioProfile;
		Vornex::Foundation::String externalSubtitlesEncoding;
			/// Character set of an external subtitle file.
		bool forceDeinterlacing = false;
		bool allowSoftSubtitles = false;

		bool operator==(const InitRequest& other) const;
			/// Same conversion: every field but the caller's identity
			/// (client, user, device, address) equal; floating-point fields
			/// compare exactly, so NaN never matches.
		bool operator!=(const InitRequest& other) const { return !(*this == other); }
	};

	class InitResponse
		/// The outcome of queueing a request.
	{
	public:
		ItemId targetItemId;
			/// The MP4 file the conversion writes; empty on error.
		Vornex::Foundation::String targetFileName;
			/// Its name without folder; empty on error.
		Vornex::Foundation::String errorMessage;
			/// Empty on success.
		Poco::UInt64 managerStateVersion = 0;
			/// The state version that first lists the new entry; 0 when the
			/// request was answered from an existing conversion or refused.
	};

	class ConversionItem
		/// One conversion, waiting, running or finished. The empty item
		/// (no source id) stands for no conversion at all.
	{
	public:
		bool isEmpty() const { return initRequest.itemId.isEmpty(); }

		Vornex::Foundation::String name;
			/// The source file's name with its extension, as users see it.
		InitRequest initRequest;
		ItemId targetItemId;
			/// The MP4 file in the conversion folder share.
		Vornex::Foundation::String targetFileName;
		Poco::Int64 estimatedTargetFileSize = 0;
			/// Bytes, estimated when the request was queued.
		Poco::Int64 actualTargetFileSize = 0;
			/// Bytes written, once the conversion has finished; 0 before.
	};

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
