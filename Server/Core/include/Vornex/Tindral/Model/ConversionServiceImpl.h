#ifndef Vornex_Tindral_Model_ConversionServiceImpl_INCLUDED
#define Vornex_Tindral_Model_ConversionServiceImpl_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/ItemId.h"

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Transcoding/GstOfflineTranscoder.h"
#include "Vornex/Tindral/Transcoding/Topology.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

#include <Poco/Condition.h>
#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <json/value.h>

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Model {

class ConversionHistory;
class ManagerState;
class MediaInfo;

class ConversionServiceImpl
	/// The conversion queue: converts library items one at a time into MP4
	/// files in the conversion folder, on one worker loop of the default
	/// executor, and publishes its state in the manager state.
	///
	/// One recursive mutex guards the whole queue, the worker's passes
	/// included; taken before the transcoder's, the manager state's and the
	/// history's locks. The queue lives in memory only; the history keeps
	/// every conversion that started.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("conversion.service")

public:
	ConversionServiceImpl(ConversionHistory& history, ManagerState& managerState, bool startLoop = true);
		/// A queue recording into the history and publishing into the
		/// manager state; without startLoop nothing runs the queue (tests
		/// of the operations alone).

	~ConversionServiceImpl();
		/// Ends the loop and waits for it. A running conversion is then
		/// stopped with its file kept and released; the wait for its end is
		/// bounded by the transcoder's own drain limit.

	ConversionService::InitResponse initConversion(const ConversionService::InitRequest& request);
		/// Queues the request, or answers with the running, a queued or a
		/// recorded conversion that equals it (version 0), or with an error
		/// text. Throws when no media information can be had at all.

	void stopConversion(const ItemId& targetItemId, bool keep);
		/// Ends the running conversion of that target (keeping or, once the
		/// transcoder is gone, deleting its file) and drops it from the
		/// queue.

	void pause();
	void resume();

	void reorder(const Vornex::Foundation::List<ItemId>& targetItemIds);
		/// The queue positions of the named items are refilled in the
		/// order of the list; other items and the running one stay put.

	bool isBeingConverted(const ItemId& itemId);
	bool isInConversionQueue(const ItemId& itemId);

	ConversionService::ConversionState conversionState();
		/// The snapshot; the size of the file being written is measured
		/// after the lock is released.

	Poco::UInt64 updateManagerState(bool newTag);
		/// Publishes "ConversionState.state", ".queue", ".finished" and
		/// "ConversionState"; returns the version of the last. Caller holds
		/// the mutex.

	static Json::Value conversionItemToJson(const ConversionService::ConversionItem& item);
		/// Null for the empty item.

	static Vornex::Foundation::AutoPtr<Transcoding::Topology> createTopology(
		const ConversionService::InitRequest& request, const MediaInfo& mediaInfo);
		/// What the conversion makes of the source: the named video stream
		/// (with burnt-in or soft subtitles) and the named audio stream,
		/// into one MP4 muxer (soft subtitles, video, audio).

	static Transcoding::TranscodingOptions transcodingOptions(const ConversionService::InitRequest& request,
		const MediaInfo& mediaInfo);

	static bool isPictureSubtitle(const Transcoding::Topology::Stream& stream, const MediaInfo& mediaInfo);
		/// Whether the source's stream of that name holds DVD or PGS
		/// pictures.

	static Poco::Int32 secondsRemaining(float progress, double elapsedMicroseconds);
		/// -1 below 1 % progress, else the whole seconds left at the rate
		/// so far (0 at least).

	Vornex::Tindral::Logging::Tag vxf_getLoggingTag() const;

	static ConversionService::InitRequest initRequestFromJson(const Json::Value& params,
		const Vornex::Foundation::String& clientId, const Vornex::Foundation::String& userId,
		const Vornex::Foundation::String& deviceName, const Vornex::Foundation::String& clientAddress);
		/// The request a client's call parameters describe, with the caller's
		/// identity from the server. Missing members read as empty, false or
		/// 0; an item id or subtitle reference that does not parse reads as
		/// none. A member of the wrong kind (an object for a flag) throws
		/// Json::LogicError. The resource hash is left empty.

	static Json::Value initRequestToJson(const ConversionService::InitRequest& request);
		/// The request's published form: all its fields, empty texts as null.

	static Json::Value stringToJson(const Vornex::Foundation::String& text);
		/// A JSON string, or null for the empty text.

	static ConversionService::InitResponse okResponse(const ItemId& targetItemId);
		/// The target with the name of its file, no error, version 0.

	static ConversionService::InitResponse errorResponse(const Vornex::Foundation::String& errorMessage);
		/// No target, the error text, version 0.

	static ItemId createTargetItemId(const Vornex::Foundation::String& fileName);
		/// The file of that name directly in the conversion folder.

	bool updateFinishedItem(ConversionService::ConversionItem& item);
		/// Measures the finished file and records its hash in the history.
		/// False, leaving item and history as they were, when the file is
		/// missing or empty: no conversion result then.

	class PendingDeletes;
		/// Targets whose partial file waits for its transcoder's end.

private:

	ConversionServiceImpl(const ConversionServiceImpl&) = delete;
	ConversionServiceImpl& operator=(const ConversionServiceImpl&) = delete;

	void loop();
	void startTranscodingIfNotPaused();
	void stopAtShutDown();

	ConversionService::InitResponse checkInitRequest(const ConversionService::InitRequest& request,
		Vornex::Foundation::String& sourcePath);
	bool checkConversionHistory(const ConversionService::InitRequest& request, ItemId& targetItemId);
	Vornex::Foundation::String getFileName(const Vornex::Foundation::String& sourcePath);
	bool checkFileName(const Vornex::Foundation::String& fileName);
	static bool canWrite(const ItemId& targetItemId);
	Poco::UInt64 estimateTargetFileSize(const ConversionService::InitRequest& request,
		const Vornex::Foundation::String& sourcePath);

	bool transcoderFinished(bool& stopped);

	ConversionHistory& _history;
	ManagerState& _managerState;
	std::shared_ptr<PendingDeletes> _pendingDeletes;

	bool stateChanged;
	Poco::Mutex mutex;
	Poco::Condition condition;
	ConversionService::ConversionItem currentItem;
	Vornex::Foundation::AutoPtr<Transcoding::GstOfflineTranscoder> transcoder;
	bool paused;
	Poco::Timestamp startTime;
	Poco::Timestamp pauseTime;
	Vornex::Foundation::List<ConversionService::ConversionItem> queue;
	Vornex::Foundation::List<ConversionService::ConversionItem> finishedItems;
	bool shuttingDown;
	bool loopRunning;
	Poco::Event loopFinished;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionServiceImpl_INCLUDED
