#ifndef Vornex_Tindral_Model_MediaInfoCreator_INCLUDED
#define Vornex_Tindral_Model_MediaInfoCreator_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/MediaInfoBlacklist.h"
#include "Vornex/Tindral/Transcoding/MediaAnalyzer.h"

#include <Poco/Condition.h>
#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <functional>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Model {

class MediaInfoCreator
	/// Makes new MediaInfo records by analysing files, one analysis task per
	/// path: concurrent requests for a path share the task and each get a
	/// copy of its result. At most 3 tasks run at once, at most 2 of them on
	/// network volumes; others wait in arrival order, except that a task a
	/// player waits for (FIRST) goes before every task waiting IN_TURN, and
	/// no IN_TURN task starts while a FIRST one runs: a folder's listing asks
	/// for dozens at once, and a play pressed meanwhile would wait for all of
	/// them, then share the CPUs with the next. The first caller of a
	/// started task analyses on its own thread, the others sleep until it
	/// ends. Every analysis is framed by the blacklist's marks, and a file
	/// the blacklist refuses gets an error record at once.
	///
	/// The mutex guards the task lists and fields only: an analysis lets it
	/// go for every call into the analyzer, every wait and the snapshot's
	/// coding, and a call that does not return within its pass's time
	/// counts as a timed-out analysis.
	///
	///     bool cancelled = false, timedOut = false;
	///     MediaInfo::Ptr info = creator.createMediaInfo(path, cancelled, timedOut);
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("core.mediaInfo")

public:
	typedef std::function<Transcoding::MediaAnalyzer::Ptr(const Vornex::Foundation::String& path, bool accurateSeek,
		bool decodeVideo, Transcoding::Image::Format format)> AnalyzerFactory;
		/// Makes the analyzer of a file; Transcoding::MediaAnalyzer::create
		/// in the server.

	struct Limits
		/// Times in milliseconds; the defaults are the server's.
	{
		long firstWait = 30000;
		long firstWaitNetwork = 60000;
		long graceWait = 1500;
		long graceWaitNetwork = 3000;
		long secondPassWait = 10000;
	};

	class CallThreads;
		/// The threads that call into analyzers for the tasks.

	class Task
		/// The analysis of one path and its callers' bookkeeping; every field
		/// is guarded by the creator's mutex.
	{
		VXF_LOGGING_CATEGORY_CUSTOM_TAG("core.mediaInfo")

	public:
		enum CancelResult
		{
			CANCEL_NOT_YET = 0,   /// other callers still want the result
			CANCEL_DONE = 1       /// the task is cancelled
		};

		explicit Task(const Vornex::Foundation::String& path);

		void analyze(Poco::FastMutex& mutex, MediaInfoBlacklist& blacklist, const AnalyzerFactory& factory,
			const Limits& limits, CallThreads& threads);
			/// Entered and left with mutex locked; unlocks it while waiting.
			/// Calls that may overrun their wait run on threads of threads.
		bool waitFor(Poco::FastMutex& mutex, Vornex::Foundation::Future<Transcoding::MediaAnalyzer::Result>& future,
			long milliseconds);
			/// With mutex held: waits without it at most that long for the
			/// future; cancel() ends the wait at once. Whether it completed.
		bool callBounded(Poco::FastMutex& mutex, CallThreads& threads, const std::function<void()>& call,
			long milliseconds, Poco::Timestamp* begun = nullptr);
			/// With mutex held: runs a call into the analyzer on a thread of
			/// its own and waits without the mutex at most that long from
			/// the call's beginning (given in begun) or until cancel() for it
			/// to return. False when it did not: it then goes on alone and
			/// ends when the call returns.
		bool release(MediaInfo::Ptr& result, bool& cancelled, bool& timedOut);
			/// Hands this caller's copy and flags out; true for the last user.
		CancelResult cancel();
		bool isOnNetworkShare() const;
		void logParsingErrors(const MediaInfo::Ptr& mediaInfo);

		Logging::Tag vxf_getLoggingTag() const;

		static bool isNetworkPath(const Vornex::Foundation::String& path);
			/// The path rule alone: "\\" in front, or below "/Volumes/"
			/// except "/Volumes/Macintosh HD/" (letter case ignored).

		Vornex::Foundation::String path;
		int userCount;
		int cancelRequestCount;
		bool cancelled;
		bool timedOut;
		Poco::Event finished;
		MediaInfo::Ptr mediaInfo;
		Vornex::Foundation::Future<Transcoding::MediaAnalyzer::Result>* currentFuture;
		Logging::Tag loggingTag;

		int waiting;
			/// Callers that found the task but have not taken it yet; the
			/// task is not deleted while any remain.
		bool started;
			/// An analysis was begun (or the task ended before one).
		bool networkShare;
			/// isOnNetworkShare, decided once at construction.
		bool first;
			/// Asked for FIRST by at least one caller.
	};

	enum Turn
		/// Where a new task joins those waiting to run.
	{
		IN_TURN,   /// behind every one asked for before
		FIRST      /// behind the other FIRST ones only
	};

	explicit MediaInfoCreator(const AnalyzerFactory& factory);
		/// Opens the blacklist in the application-support folder.
	MediaInfoCreator(const AnalyzerFactory& factory, MediaInfoBlacklist::Ptr blacklist, const Limits& limits);
	~MediaInfoCreator();
		/// Joins the threads of calls into analyzers; one that has not
		/// returned a few seconds on (an element that never does) is left
		/// behind with a warning rather than holding up the exit.

	MediaInfo::Ptr createMediaInfo(const Vornex::Foundation::String& path, bool& cancelled, bool& timedOut,
		Turn turn = IN_TURN);
		/// The analysed record (a copy for this caller), the blacklist's
		/// error record, or null (cancelled or timed out, see the flags, or
		/// failed). A task asked for FIRST by a later caller counts as FIRST
		/// from then on; one still waiting moves up.
	void cancelCreateMediaInfo(const Vornex::Foundation::String& path);
		/// One cancel request against the task of the path, if any.
	void cancelAll();
		/// Cancels every pending and running task (shut-down).

	MediaInfoBlacklist& blacklist();

	Logging::Tag vxf_getLoggingTag() const;

	static const char* const BLACKLISTED_ERROR;
		/// "File has caused server crash."
	static const char* const NO_LENGTH_ERROR;
		/// "Could not determine file length."

	enum
	{
		MAX_RUNNING_TASKS = 3,
		MAX_RUNNING_NETWORK_TASKS = 2,
		MAX_SNAPSHOT_WIDTH = 1920,
		SNAPSHOT_QUALITY = 97
	};

private:
	MediaInfoCreator(const MediaInfoCreator&) = delete;
	MediaInfoCreator& operator=(const MediaInfoCreator&) = delete;

	Task* taskForPath(const Vornex::Foundation::String& path) const;
	bool isPending(const Task* task) const;
	void queue(Task* task, Turn turn);
	void processPending();
	void removeTask(Task* task);

	Vornex::Foundation::Set<Task*> runningTasks;
	Vornex::Foundation::List<Task*> pendingTasks;
	Poco::FastMutex mutex;
	Poco::Condition pendingCondition;
	MediaInfoBlacklist::Ptr _blacklist;
	AnalyzerFactory _factory;
	Limits _limits;
	std::unique_ptr<CallThreads> _threads;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MediaInfoCreator_INCLUDED
