#ifndef Vornex_Tindral_Model_ConversionService_INCLUDED
#define Vornex_Tindral_Model_ConversionService_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

#include <Poco/Types.h>

namespace Json {
class Value;
}

namespace Vornex {
namespace Tindral {
namespace Model {

class ConversionService
	/// The conversion queue as the rest of the server sees it: queueing,
	/// stopping, pausing, resuming and reordering conversions, and the
	/// queries of the media library.
	///
	/// One per process: the composition root hands it the queue
	/// (createInstance), whose worker loop then runs; shutDown() ends the
	/// loop (stopping a running conversion with its file kept) and
	/// releaseInstance() destroys the service. The media library asks
	/// current(), which never creates it.
	///
	///     ConversionService::createInstance(new ConversionServiceImpl(history, state));
	///     ConversionService& service = ConversionService::instance();
	///     InitResponse r = service.initConversion(request);
	///     ...
	///     ConversionService::instance().shutDown();
	///     ConversionService::releaseInstance();
{
public:
	class JsonHandler;
		/// The JSON methods of the queue (ConversionServiceJsonHandler.h).

	class Queue;
		/// The queue behind the service (ConversionServiceImpl).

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

	class Caller
		/// Who asks to change the queue. An account acts only on the entries
		/// it queued; the server itself, single-user mode and the local
		/// control client act on every entry.
	{
	public:
		static Caller anyone();
		static Caller account(const Vornex::Foundation::String& userId);

		bool mayActOn(const ConversionItem& item) const;
			/// Whether this caller may stop, pause, resume or move the entry.

		Vornex::Foundation::String userId;
		bool everyEntry = true;
	};

	class ConversionState
		/// A snapshot of the queue.
	{
	public:
		bool paused = false;
		float progress = 0.0f;
			/// Fraction 0 to 1 of the running conversion; 0 when none runs.
		Poco::Int32 secondsRemaining = -1;
			/// Estimated transcoding seconds left; -1 while unknown.
		Poco::UInt64 bytesWritten = 0;
			/// Current size of the file being written; 0 when none exists.
		ConversionItem currentItem;
		Vornex::Foundation::List<ConversionItem> queue;
			/// Waiting conversions, the next to run first.
		Vornex::Foundation::List<ConversionItem> finished;
			/// Finished since the queue last ran empty.
	};

	static void createInstance(Queue* queue);
		/// Makes the process's own service over the queue, which it owns
		/// from now on. Does nothing but delete the queue when the service
		/// exists or has been released.

	static ConversionService& instance();
		/// The registered service (setInstance) or the process's own; one
		/// made here, before createInstance(), has no queue and acts as
		/// shut down. Throws Poco::NotFoundException after releaseInstance().

	static ConversionService* current();
		/// The registered service or the process's own when it exists;
		/// null otherwise. Never creates one.

	static void releaseInstance();
		/// Destroys the process's own service (shutting it down first if
		/// that has not happened); it cannot be created again.

	static void setInstance(ConversionService* service);
		/// Puts another service (tests) in front of the process's own; null
		/// takes it away. The caller keeps it alive while it is registered.

	static Vornex::Foundation::String conversionFolderShareId();
		/// "ConvertedFilesShare": the share of the conversion folder.

	virtual ~ConversionService();

	void shutDown();
		/// Ends the worker loop and destroys the queue; a running
		/// conversion is stopped, its file kept as far as it got. The
		/// queue operations do nothing (and queries answer empty) after it.

	Queue* impl() const { return _impl; }
		/// The queue, or null after shutDown().

	static InitRequest initRequestFromJson(const Json::Value& params,
		const Vornex::Foundation::String& clientId, const Vornex::Foundation::String& userId,
		const Vornex::Foundation::String& deviceName, const Vornex::Foundation::String& clientAddress);
		/// The request a client's call parameters describe, with the caller's
		/// identity from the server. Missing members read as empty, false or
		/// 0; an item id or subtitle reference that does not parse reads as
		/// none. A member of the wrong kind (an object for a flag) throws
		/// Json::LogicError, a playback adjustment out of range
		/// Poco::InvalidArgumentException. The resource hash is left empty.

	virtual InitResponse initConversion(const InitRequest& request);

	virtual bool stopConversion(const ItemId& targetItemId, bool keep, const Caller& caller = Caller::anyone());
	virtual bool pause(const Caller& caller = Caller::anyone());
	virtual bool resume(const Caller& caller = Caller::anyone());
	virtual bool reorder(const Vornex::Foundation::List<ItemId>& targetItemIds, const Caller& caller = Caller::anyone());
		/// False, changing nothing, when the entry acted on is another
		/// account's (for pause and resume: the running or next entry).

	virtual bool isBeingConverted(const ItemId& itemId);
		/// True exactly when the item is the target of the conversion in
		/// progress.

	virtual bool isInConversionQueue(const ItemId& itemId);
		/// True when the item is the target of a waiting (not the running)
		/// conversion.

	virtual ConversionState conversionState();
		/// A snapshot taken under the queue's lock.

	virtual Vornex::Foundation::String pathBeingWritten(const ItemId& itemId);
		/// While the item is the target of the running conversion, the file
		/// its bytes are written to (it gets the item's own path only when it
		/// is complete); empty otherwise.

	virtual OriginalItemInfo getOriginalItemInfo(const ItemId& itemId);
		/// The source of the conversion whose target is the item, from the
		/// history, or empty members.

	virtual OriginalItemInfoMap getOriginalItemInfo(const Vornex::Foundation::Set<ItemId>& itemIds);
		/// One entry for each id of the set that is a conversion target.
		/// A database error is logged, not raised.

protected:
	ConversionService();
		/// A service without a queue (stand-ins that override the queries).

	explicit ConversionService(Queue* impl);
		/// A service over the given queue, owned from now on.

private:
	ConversionService(const ConversionService&) = delete;
	ConversionService& operator=(const ConversionService&) = delete;

	Queue* _impl;
};


class ConversionService::Queue
	/// What the service asks of its queue; ConversionService documents each
	/// call. Destroying the queue ends its worker loop.
{
public:
	virtual ~Queue();

	virtual InitResponse initConversion(const InitRequest& request) = 0;
	virtual bool stopConversion(const ItemId& targetItemId, bool keep, const Caller& caller) = 0;
	virtual bool pause(const Caller& caller) = 0;
	virtual bool resume(const Caller& caller) = 0;
	virtual bool reorder(const Vornex::Foundation::List<ItemId>& targetItemIds, const Caller& caller) = 0;
	virtual bool isBeingConverted(const ItemId& itemId) = 0;
	virtual bool isInConversionQueue(const ItemId& itemId) = 0;
	virtual ConversionState conversionState() = 0;
	virtual Vornex::Foundation::String pathBeingWritten(const ItemId& itemId) = 0;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionService_INCLUDED
