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

class ConversionServiceImpl: public ConversionService::Queue
	/// The conversion queue: converts library items one at a time into MP4
	/// files in the conversion folder, on one worker loop of the default
	/// executor, and publishes its state in the manager state.
	///
	/// One recursive mutex guards the queue; it is let go while a request
	/// is checked (hashes, file checks, analysis), while a conversion
	/// starts and while the state is published, so that the queue's readers
	/// (every listing asks it) never wait for the disk or a pipeline. Taken
	/// before the transcoder's and the history's locks; the publication's
	/// own lock comes before it.
	///
	/// The output is written under a hidden name (partialPath) and gets its
	/// own name only when it is whole. The queue is kept in the history as
	/// it changes: a restart queues the waiting conversions again and
	/// records an interrupted one as failed, with the reason.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("conversion.service")

public:
	ConversionServiceImpl(ConversionHistory& history, ManagerState& managerState, bool startLoop = true);
		/// A queue recording into the history and publishing into the
		/// manager state; without startLoop nothing runs the queue (tests
		/// of the operations alone). Takes up the queue that the history
		/// kept and removes unfinished outputs from the conversion folder.

	~ConversionServiceImpl();
		/// Ends the loop and waits for it. A running conversion is then
		/// stopped with its file kept; when it has not ended within
		/// shutDownWaitMilliseconds its output is removed and it stays
		/// queued for the next start.

	static int shutDownWaitMilliseconds;
		/// 3000.

	ConversionService::InitResponse initConversion(const ConversionService::InitRequest& request);
		/// Queues the request, or answers with the running, a queued or a
		/// recorded conversion that equals it (version 0), or with an error
		/// text. Throws when no media information can be had at all.

	bool stopConversion(const ItemId& targetItemId, bool keep,
		const ConversionService::Caller& caller = ConversionService::Caller::anyone());
		/// Ends the running conversion of that target (keeping what was
		/// written or, once the transcoder is gone, deleting it) and drops
		/// it from the queue. False, changing nothing, when the running or a
		/// queued entry of that target is not the caller's.

	bool pause(const ConversionService::Caller& caller = ConversionService::Caller::anyone());
	bool resume(const ConversionService::Caller& caller = ConversionService::Caller::anyone());
		/// False, changing nothing, when the running (or else the next)
		/// entry is not the caller's.

	bool reorder(const Vornex::Foundation::List<ItemId>& targetItemIds,
		const ConversionService::Caller& caller = ConversionService::Caller::anyone());
		/// The queue positions of the named items are refilled in the
		/// order of the list; other items and the running one stay put.
		/// False, changing nothing, when a named entry is not the caller's.

	bool isBeingConverted(const ItemId& itemId);
	bool isInConversionQueue(const ItemId& itemId);

	Vornex::Foundation::String pathBeingWritten(const ItemId& itemId);
		/// The hidden name of the output while the item is the running
		/// conversion's target; empty otherwise.

	ConversionService::ConversionState conversionState();
		/// The snapshot; the progress and the size of the file being
		/// written are taken after the lock is released.

	Poco::UInt64 updateManagerState(bool newTag);
		/// Publishes "ConversionState.state", ".queue", ".finished" and
		/// "ConversionState"; returns the version of the last. Not to be
		/// called with the queue's mutex held.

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

	static Vornex::Foundation::String partialPath(const Vornex::Foundation::String& targetPath);
		/// Where the output of targetPath is written until it is whole: a
		/// hidden name beside it (".Holiday.mp4.converting").

	static bool isPartialName(const Vornex::Foundation::String& fileName);
		/// Whether a file name is such a hidden output name.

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
	void startCurrentItem();
	void finishCurrentItem();
	bool transcoderEnded();
	void discard(const Vornex::Foundation::AutoPtr<Transcoding::GstOfflineTranscoder>& stopping, const ItemId& targetItemId);
	void stopAtShutDown();
	void restore();
	void removeLeftovers();
	void saveQueue();
	bool findConversion(const ConversionService::InitRequest& request, ItemId& targetItemId);
	const ConversionService::ConversionItem* nextEntry() const;

	ConversionService::InitResponse checkInitRequest(const ConversionService::InitRequest& request,
		Vornex::Foundation::String& sourcePath);
	bool checkConversionHistory(const ConversionService::InitRequest& request, ItemId& targetItemId);
	Vornex::Foundation::String getFileName(const Vornex::Foundation::String& sourcePath);
	bool checkFileName(const Vornex::Foundation::String& fileName);
	static bool canWrite(const ItemId& targetItemId);
	Poco::UInt64 estimateTargetFileSize(const ConversionService::InitRequest& request,
		const Vornex::Foundation::String& sourcePath);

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
	bool starting;
		/// The loop prepares the current item's transcoder without the lock.
	Vornex::Foundation::String startingSource;
	bool keepRequested;
		/// The running conversion was stopped with its file kept.
	Poco::FastMutex publishMutex;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionServiceImpl_INCLUDED
