/*
 * Converts library items to MP4 files in the background, one at a time. initConversion checks a
 * request and queues it; the worker loop takes the front item, starts a transcoder that writes
 * under a hidden name, and renames the output once it is complete. The mutex guards the queue, the
 * current item, the transcoder and the pause flag, and callers wake the loop by setting
 * stateChanged and signalling the condition. Analysis, pipeline start and publishing run with that
 * mutex released, so state is looked at again afterwards. The queue is saved to the history at its
 * changes, from which the constructor restores it.
 */
#include "Vornex/Tindral/Model/ConversionServiceImpl.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Foundation/OwnershipPolicy.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/FileSystemLoader.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"
#include "Vornex/Tindral/Transcoding/Profile.h"

#include "Vornex/Tindral/Model/PlaybackAdjustments.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/ScopedUnlock.h>
#include <Poco/UUIDGenerator.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::FileInfoProvider;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Transcoding::GstOfflineTranscoder;
using Vornex::Tindral::Transcoding::Topology;
using Vornex::Tindral::Transcoding::TranscodingOptions;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

const char* const LOGGING_TAG = "offline";
const int FILE_INFO_OPTIONS = 3;

// The output is written under a hidden name that the library does not list
// and gets its own name only when it is complete.
const char* const PARTIAL_SUFFIX = ".converting";

// Why a conversion left no result, as the history records it.
const char* const INTERRUPTED_REASON = "The server ended during the conversion.";
const char* const INCOMPLETE_REASON = "The conversion could not be completed.";
const char* const EMPTY_REASON = "The conversion wrote no data.";
const char* const NAME_TAKEN_REASON = "Another file took the name of the converted file.";
const char* const NO_MEDIA_INFO_REASON = "The source could not be analysed.";
const char* const NO_NAME_REASON = "Couldn't create file name for converted files.";

// Atomic because it is raised while the queue's lock is released. It numbers the log tags and is
// cut to 8 bits there, so the 256th conversion is tagged 0.
std::atomic<unsigned> conversionCounter(0);

Poco::Int64 fileSize(const String& path)
	/// -1 when there is no such file.
{
	struct stat status;
	if (path.empty() || ::stat(path.c_str(), &status) != 0)
		return -1;
	// An existing empty file gives 0 and a missing one -1; callers that need real output test for
	// more than 0.
	return static_cast<Poco::Int64>(status.st_size);
}

void removeFile(const String& path)
{
	if (!path.empty())
		::unlink(path.c_str());
}

bool moveIntoPlace(const String& from, const String& to)
	/// Gives the complete output its own name, never over another file.
{
	// The kernel checks and renames in one step, so a file that appears at the target at the last
	// moment is not replaced.
	if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
		return true;
	// These three codes mean that the flag or the call is not supported here. Others, such as
	// EEXIST for a taken name, are a final answer, and the plain rename must not be tried after
	// them.
	if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
		return false;
	// A file system without the exclusive form: the gap is the caller's lock.
	struct stat status;
	// lstat does not follow links, so even a dangling link counts as a taken name. An error other
	// than ENOENT leaves it open whether the name is free, and is treated as taken.
	if (::lstat(to.c_str(), &status) == 0 || errno != ENOENT)
		return false;
	return ::rename(from.c_str(), to.c_str()) == 0;
}

String videoProfileName(const ConversionService::InitRequest& request, const MediaInfo::Stream::Ptr& video)
	/// A kept video that is not kept after all (keepsVideo) is encoded at its
	/// own bitrate instead.
{
	// Callers come here only after keepsVideo has said no, so a set keepVideo flag means that the
	// stream's own bitrate replaces the requested profile.
	return request.keepVideo ? Transcoding::VideoTranscodingProfile::sourceBitrateName(video) : request.videoProfile;
}

bool keepsVideo(const ConversionService::InitRequest& request, const MediaInfo::Stream::Ptr& video)
	/// Asked for, and the MP4 file can hold it as it is: upright, and in a
	/// codec that the file carries.
{
	return request.keepVideo && Transcoding::VideoPassthroughProfile::keepsUpright(video)
		&& Transcoding::VideoPassthroughProfile::fitsMp4(video);
}

bool readableFile(const String& path)
	/// A file the server's user can read; an empty path is none.
{
	if (path.empty())
		return false;
	try
	{
		const FileInfo info = FileInfoProvider::instance().fileInfoForPath(path, FILE_INFO_OPTIONS);
		return info.isReadable;
	}
	catch (Poco::Exception&)
	{
		return false;
	}
}

MediaInfo::Ptr mediaInfoForPath(const String& path, bool allowAnalysis)
	/// Null when there is no service, no file or no information.
{
	// Only Poco exceptions of the file lookup are turned into null here. What getMediaInfo throws
	// goes on to the caller, which is why startCurrentItem wraps this call in its own try block.
	MediaInfoService* service = MediaInfoService::instance();
	if (!service || path.empty())
		return MediaInfo::Ptr();
	FileInfo info;
	try
	{
		info = FileInfoProvider::instance().fileInfoForPath(path, FILE_INFO_OPTIONS);
	}
	catch (Poco::Exception&)
	{
		return MediaInfo::Ptr();
	}
	return service->getMediaInfo(info, allowAnalysis, false);
}

} // namespace


class ConversionServiceImpl::PendingDeletes
	/// Target ids whose partial file is deleted once its transcoder has
	/// gone. The names stay taken until then, so that the late delete
	/// cannot remove the file of a newer conversion of the same name. Own
	/// lock, taken after the queue's; shared with the delete callbacks,
	/// which may outlive the queue.
{
public:
	void add(const ItemId& itemId)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		// Ids are kept in serialized form, as the set needs an ordering. Adding one twice leaves
		// one entry, which the first remove takes away.
		_ids.insert(itemId.serialize());
	}

	void remove(const ItemId& itemId)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_ids.erase(itemId.serialize());
	}

	bool contains(const ItemId& itemId)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _ids.count(itemId.serialize()) != 0;
	}

private:
	std::mutex _mutex;
	std::set<std::string> _ids;
};


namespace {

class PartialFileRemover: public Vornex::Foundation::RefCountedObject
	/// Runs from a stopped transcoder's delete event: removes its file.
{
public:
	PartialFileRemover(const ItemId& itemId, const String& path,
		const std::shared_ptr<ConversionServiceImpl::PendingDeletes>& pending):
		_itemId(itemId), _path(path), _pending(pending)
	{
	}

	void transcoderDeleted(void*)
	{
		try
		{
			// Poco's remove throws when the file does not exist, for instance when the transcoder
			// was stopped before it wrote anything.
			if (!_path.empty())
				Poco::File(_path).remove();
		}
		catch (...)
		{
			// Already gone or not ours to remove: nothing to do.
		}
		// Reached whether or not the file could be removed; otherwise checkFileName would refuse
		// this name until the server restarts. It takes only the set's own lock, because the last
		// reference to a transcoder may be dropped on a thread that holds the queue's lock.
		_pending->remove(_itemId);
	}

private:
	// Private, so that the object lives on the heap and goes through its reference count, never by
	// a direct delete or at the end of a scope.
	~PartialFileRemover() override = default;

	ItemId _itemId;
	String _path;
	// Shared ownership keeps the set alive for a delete event that comes after the service is
	// gone.
	std::shared_ptr<ConversionServiceImpl::PendingDeletes> _pending;
};

} // namespace


int ConversionServiceImpl::shutDownWaitMilliseconds = 3000;


ConversionServiceImpl::ConversionServiceImpl(ConversionHistory& history, ManagerState& managerState, bool startLoop):
	_history(history),
	_managerState(managerState),
	_pendingDeletes(std::make_shared<PendingDeletes>()),
	stateChanged(true),
	paused(false),
	shuttingDown(false),
	loopRunning(startLoop),
	loopFinished(true),
	starting(false),
	keepRequested(false)
{
	// Runs before the loop is started, so the loop's first pass already finds the restored items.
	restore();
	if (startLoop)
		Vornex::Foundation::AsyncExecutor::defaultExecutor()->run<void>(
			Vornex::Foundation::Callback<void, Vornex::Foundation::NullType>(this, &ConversionServiceImpl::loop));
}


ConversionServiceImpl::~ConversionServiceImpl()
{
	String analysed;
	{
		Poco::Mutex::ScopedLock lock(mutex);
		shuttingDown = true;
		// Not empty only while startCurrentItem works without the lock. It is copied here because
		// the loop clears it as soon as it has the lock again.
		analysed = startingSource;
		condition.broadcast();
	}
	// A conversion about to start may still wait for its source's analysis.
	MediaInfoService* service = MediaInfoService::instance();
	if (service && !analysed.empty())
		service->cancelCreate(analysed);
	// loopRunning repeats the constructor's startLoop argument. Without a loop nothing sets the
	// event and this wait would not end. Once it returns, the loop can no longer start or finish a
	// conversion under stopAtShutDown.
	if (loopRunning)
		loopFinished.wait();
	stopAtShutDown();
}


Logging::Tag ConversionServiceImpl::vxf_getLoggingTag() const
{
	return Logging::Tag(LOGGING_TAG, 0);
}


String ConversionServiceImpl::partialPath(const String& targetPath)
{
	if (targetPath.empty())
		return String();
	Poco::Path path(targetPath);
	// "/media/Film.mp4" becomes "/media/.Film.mp4.converting". The file stays in the target's
	// folder, so giving it its final name needs no copy.
	path.setFileName("." + path.getFileName() + PARTIAL_SUFFIX);
	return path.toString();
}


bool ConversionServiceImpl::isPartialName(const String& fileName)
{
	const std::size_t suffix = std::char_traits<char>::length(PARTIAL_SUFFIX);
	// The suffix has 11 characters, so a name needs at least 13: the dot, one character and the
	// suffix. ".a.converting" is accepted and "..converting" is not.
	return fileName.size() > suffix + 1 && fileName[0] == '.'
		&& fileName.compare(fileName.size() - suffix, suffix, PARTIAL_SUFFIX) == 0;
}


// Start and shut-down

void ConversionServiceImpl::restore()
{
	Poco::Mutex::ScopedLock lock(mutex);
	// Comes before the entries are looked at: checkFileName treats a leftover hidden file as a
	// taken name, and a queued "Film.mp4" would needlessly become "Film 2.mp4".
	removeLeftovers();
	const List<ConversionHistory::QueueEntry> entries = _history.loadQueue();
	for (const ConversionHistory::QueueEntry& entry: *entries)
	{
		ConversionService::ConversionItem item = entry.item;
		if (item.isEmpty() || item.targetItemId.isEmpty())
			continue;
		if (entry.running)
		{
			// Not started again: the conversion may be what ended the server.
			VXF_LOG_WARN("The conversion of '%s' to '%s' was interrupted: %s", item.name.c_str(),
				item.targetFileName.c_str(), INTERRUPTED_REASON);
			_history.storeFailure(item.targetItemId, INTERRUPTED_REASON);
			continue;
		}
		// The queue already holds the entries restored so far, so a second entry with the same
		// target fails this check too and gets another name.
		if (!checkFileName(item.targetFileName))
		{
			// Another file has the name by now.
			const String sourcePath = ItemLoader::pathForId(item.initRequest.itemId);
			const String fileName = sourcePath.empty() ? String() : getFileName(sourcePath);
			if (fileName.empty())
			{
				VXF_LOG_WARN("The conversion of '%s' cannot be queued again: %s", item.name.c_str(), NO_NAME_REASON);
				_history.storeFailure(item.targetItemId, NO_NAME_REASON);
				continue;
			}
			// The target id is derived from the file name, so both must change together.
			item.targetFileName = fileName;
			item.targetItemId = createTargetItemId(fileName);
		}
		VXF_LOG_INFO("Queued again after the restart: '%s' to '%s'", item.name.c_str(), item.targetFileName.c_str());
		queue.push_back(item);
	}
	// Writes the list back without the interrupted and dropped entries; otherwise the next start
	// would find them and record their failures again.
	if (!entries->empty())
		saveQueue();
}


void ConversionServiceImpl::removeLeftovers()
{
	// With an empty file name the id stands for the conversion folder itself.
	const String folder = ItemLoader::pathForId(createTargetItemId(String()));
	if (folder.empty())
		return;
	DIR* directory = ::opendir(folder.c_str());
	if (!directory)
		return;
	// Names are collected first and deleted after the directory is closed, because readdir does
	// not promise what it lists while entries are being removed.
	std::vector<String> leftovers;
	while (const dirent* entry = ::readdir(directory))
		if (isPartialName(entry->d_name))
			leftovers.push_back(entry->d_name);
	::closedir(directory);
	for (const String& name: leftovers)
	{
		VXF_LOG_INFO("Removing the unfinished output '%s'", name.c_str());
		removeFile(Poco::Path(folder, name).toString());
	}
}


void ConversionServiceImpl::saveQueue()
{
	// Expects the queue's lock to be held. The current item goes first, so a restart that takes it
	// back puts it in front of the others.
	List<ConversionHistory::QueueEntry> entries;
	if (!currentItem.isEmpty())
	{
		ConversionHistory::QueueEntry entry;
		entry.item = currentItem;
		// Decides what restore does with the item: true is recorded as interrupted and not started
		// again, false is queued again. A current item that only waits for a resume has neither a
		// transcoder nor the starting flag, so it survives a restart.
		entry.running = !transcoder.isNull() || starting;
		entries->push_back(entry);
	}
	for (const ConversionService::ConversionItem& item: *queue)
	{
		ConversionHistory::QueueEntry entry;
		entry.item = item;
		entries->push_back(entry);
	}
	_history.storeQueue(entries);
}


void ConversionServiceImpl::stopAtShutDown()
{
	AutoPtr<GstOfflineTranscoder> running;
	ConversionService::ConversionItem item;
	{
		Poco::Mutex::ScopedLock lock(mutex);
		// The member is cleared while the local reference keeps the transcoder alive. That also
		// makes saveQueue store the item as not running, so that the next start takes it up again.
		running = transcoder;
		transcoder = nullptr;
		item = currentItem;
		if (!running)
		{
			// A conversion that waited for a resume is one of the queue's.
			saveQueue();
			return;
		}
	}
	// Ended at the muxer, the file is completed at once with what was
	// converted so far. The end is seen without the main loop, which may be
	// gone by now. Handing the end to a muxer may wait for a buffer being
	// taken in, so it runs apart; an end that does not come in time leaves
	// the conversion to the next start.
	VXF_LOG_INFO("Stopping the running conversion at shut-down");
	// The thread has its own reference and gives it back itself, since it is detached and may
	// still be in finishNow when this function returns.
	std::thread([running]() mutable
	{
		try
		{
			running->finishNow();
		}
		catch (std::exception&)
		{
		}
		running = nullptr;
	}).detach();
	// The wait is bounded by shutDownWaitMilliseconds, 3000 unless changed. False means that the
	// end did not come in that time.
	const bool ended = running->waitForEnd(shutDownWaitMilliseconds);
	bool complete = false;
	{
		Poco::ScopedLock<Transcoding::TranscodingMutex> lock(running->mutex());
		complete = running->complete && running->failure.empty();
	}
	const String targetPath = ItemLoader::pathForId(item.targetItemId);
	const String writing = partialPath(targetPath);

	Poco::Mutex::ScopedLock lock(mutex);
	// The order matters: the rename is the last operand, so only a file that ended, is complete
	// and has data gets its name. Clearing the current item then keeps saveQueue from storing it
	// again.
	if (ended && complete && fileSize(writing) > 0 && moveIntoPlace(writing, targetPath))
		currentItem = ConversionService::ConversionItem();
	else
	{
		VXF_LOG_INFO("The running conversion did not end at shut-down; it is queued again for the next start");
		removeFile(writing);
	}
	saveQueue();
}


// Operations

bool ConversionServiceImpl::findConversion(const ConversionService::InitRequest& request, ItemId& targetItemId)
{
	// The caller holds the lock. The whole request is compared, so the same source with another
	// profile counts as a new conversion. On false the output argument is left as it was.
	if (!currentItem.isEmpty() && currentItem.initRequest == request)
	{
		targetItemId = currentItem.targetItemId;
		return true;
	}
	for (const ConversionService::ConversionItem& item: *queue)
		if (item.initRequest == request)
		{
			targetItemId = item.targetItemId;
			return true;
		}
	return false;
}


ConversionService::InitResponse ConversionServiceImpl::initConversion(const ConversionService::InitRequest& request)
{
	ItemId existing;
	{
		Poco::Mutex::ScopedLock lock(mutex);
		if (findConversion(request, existing))
			return okResponse(existing);
	}

	// Hashing, file checks and a possible analysis run without the lock:
	// every listing asks the queue about its items meanwhile.
	String sourcePath;
	ConversionService::InitResponse response = checkInitRequest(request, sourcePath);
	// An error or a target id is the final answer, the latter for a result that the history
	// already knows. Only a response with neither goes on to be queued.
	if (!response.errorMessage.empty() || !response.targetItemId.isEmpty())
		return response;
	const Poco::Int64 estimate = static_cast<Poco::Int64>(estimateTargetFileSize(request, sourcePath));

	{
		Poco::Mutex::ScopedLock lock(mutex);
		// The same request may have been queued meanwhile.
		if (findConversion(request, existing))
			return okResponse(existing);
		// Choosing the name and queueing the item happen under one lock, so that two requests for
		// sources called "Film" cannot both get "Film.mp4".
		const String fileName = getFileName(sourcePath);
		if (fileName.empty())
			return errorResponse("Couldn't create file name for converted files.");
		const ItemId targetItemId = createTargetItemId(fileName);
		if (!canWrite(targetItemId))
			return errorResponse("Can not write to destination folder (Conversion Folder)");

		VXF_LOG_INFO("Initializing Conversion - Video Profile: '%s' AudioProfile: '%s'", request.videoProfile.c_str(),
			request.audioProfile.c_str());
		ConversionService::ConversionItem item;
		item.name = Poco::Path(sourcePath).getFileName();
		item.initRequest = request;
		item.targetItemId = targetItemId;
		item.targetFileName = fileName;
		item.estimatedTargetFileSize = estimate;
		item.actualTargetFileSize = 0;
		queue.push_back(item);
		saveQueue();
		// Set before the signal: the loop tests this flag before it sleeps, so a request that
		// arrives while it publishes without the lock is still noticed.
		stateChanged = true;
		condition.broadcast();
		response.targetItemId = targetItemId;
		response.targetFileName = fileName;
	}
	// Called after the lock is released. updateManagerState takes the publish lock first and the
	// queue's lock inside it; calling it with the queue's lock held would reverse that order and
	// could deadlock with the loop.
	response.managerStateVersion = updateManagerState(true);
	return response;
}


ConversionService::InitResponse ConversionServiceImpl::checkInitRequest(const ConversionService::InitRequest& request,
	String& sourcePath)
{
	ItemId recorded;
	// Asked first, so a request whose result still exists is answered without looking at the
	// source. The sourcePath argument stays unset in that case, and initConversion does not use it
	// then.
	if (checkConversionHistory(request, recorded))
		return okResponse(recorded);

	sourcePath = ItemLoader::pathForId(request.itemId);
	if (sourcePath.empty())
		return errorResponse("Invalid item.");
	FileInfo info;
	try
	{
		info = FileInfoProvider::instance().fileInfoForPath(sourcePath, FILE_INFO_OPTIONS);
	}
	catch (Poco::Exception&)
	{
		return errorResponse("Invalid item.");
	}
	if (info.isDirectory)
		return errorResponse("Can not convert a directory.");
	if (!info.isReadable)
		return errorResponse("Do not have permissions to read the file.");

	MediaInfoService* service = MediaInfoService::instance();
	MediaInfo::Ptr mediaInfo = service ? service->getMediaInfo(info, true, false) : MediaInfo::Ptr();
	// Unlike the other refusals this one leaves as an exception and not as a response with a
	// message, so callers of initConversion must be ready for it.
	if (!mediaInfo)
		throw Poco::NotFoundException("No media information for the file", sourcePath);
	Vornex::Foundation::Set<String> streamNames;
	streamNames->insert(request.audioStreamName);
	streamNames->insert(request.videoStreamName);
	const String error = mediaInfo->errorMessage(streamNames);
	if (!error.empty())
		return errorResponse(error);
	return ConversionService::InitResponse();
}


bool ConversionServiceImpl::checkConversionHistory(const ConversionService::InitRequest& request, ItemId& targetItemId)
{
	const ConversionHistory::Item::List items = _history.loadItems(request.resourceHash);
	for (const ConversionHistory::Item& item: *items)
	{
		// A record without a hash belongs to a conversion that was started but not recorded as
		// finished: startCurrentItem stores it that way and updateFinishedItem adds the hash.
		if (item.targetItemResourceHash.empty() || !(item.request == request))
			continue;
		const String path = ItemLoader::pathForId(item.targetItemId);
		// The target is hashed again now, so a result that was replaced or changed since then does
		// not count and the request is converted anew.
		if (path.empty() || ResourceHash::forFile(path) != item.targetItemResourceHash)
			continue;
		targetItemId = item.targetItemId;
		return true;
	}
	return false;
}


String ConversionServiceImpl::getFileName(const String& sourcePath)
{
	const String base = Poco::Path(sourcePath).getBaseName();
	// For "Film.mkv" the candidates are "Film.mp4", "Film 2.mp4" and so on up to "Film 99.mp4".
	// When all 99 are taken the result is empty, which callers treat as a failure. The lock must
	// be held, as checkFileName reads the queue.
	for (int i = 1; i <= 99; ++i)
	{
		const String candidate = i == 1 ? base + ".mp4" : base + " " + std::to_string(i) + ".mp4";
		if (checkFileName(candidate))
			return candidate;
	}
	return String();
}


bool ConversionServiceImpl::checkFileName(const String& fileName)
{
	const ItemId id = createTargetItemId(fileName);
	if (!currentItem.isEmpty() && currentItem.targetItemId == id)
		return false;
	for (const ConversionService::ConversionItem& item: *queue)
		if (item.targetItemId == id)
			return false;
	// A discarded conversion may still have its transcoder and hidden file. If its name were given
	// out now, the late delete would hit the new conversion's output.
	if (_pendingDeletes->contains(id))
		return false;
	const String path = ItemLoader::pathForId(id);
	// Without a path there is nothing on disk to compare. In initConversion such a target is
	// refused next by canWrite, which gets an empty path for it.
	if (path.empty())
		return true;
	// An output still being written under its hidden name holds the name too.
	struct stat status;
	return ::lstat(path.c_str(), &status) != 0 && ::lstat(partialPath(path).c_str(), &status) != 0;
}


ItemId ConversionServiceImpl::createTargetItemId(const String& fileName)
{
	return FileSystemLoader::createItemId(ConversionService::conversionFolderShareId(), fileName);
}


bool ConversionServiceImpl::canWrite(const ItemId& targetItemId)
{
	// The probe has the hidden name of the output: no listing shows it.
	const String path = partialPath(ItemLoader::pathForId(targetItemId));
	if (path.empty())
		return false;
	try
	{
		Poco::File folder(Poco::Path(path).parent());
		// A missing conversion folder is created here together with its parents, so the first
		// conversion needs no prepared folder.
		if (!folder.exists())
			folder.createDirectories();
		Poco::File probe(path);
		// createFile returns false when the file already exists. The probe is removed only if this
		// call created it, so another conversion's output is left alone.
		const bool created = probe.createFile();
		if (created)
			probe.remove();
		return created;
	}
	catch (Poco::Exception&)
	{
		return false;
	}
}


Poco::UInt64 ConversionServiceImpl::estimateTargetFileSize(const ConversionService::InitRequest& request,
	const String& sourcePath)
{
	// Analysis is not allowed here: checkInitRequest has just asked for the information, and an
	// estimate is not worth a second long run. Without information the estimate is 0.
	MediaInfo::Ptr mediaInfo = mediaInfoForPath(sourcePath, false);
	if (!mediaInfo)
	{
		VXF_LOG_WARN("Conversion request could not find existing media info. Cancelling target file size estimation");
		return 0;
	}
	double bitrate = 0;
	MediaInfo::Stream::Ptr video = mediaInfo->videoStream();
	if (video)
	{
		// Makes the same choice between keeping and encoding as createTopology, so that the
		// estimate fits the streams which are really written.
		AutoPtr<Transcoding::Profile> profile = keepsVideo(request, video)
			? Transcoding::VideoPassthroughProfile::forStream(video).cast<Transcoding::Profile>()
			: Transcoding::VideoTranscodingProfile::forNameAndStream(videoProfileName(request, video), video)
				.cast<Transcoding::Profile>();
		if (profile)
			bitrate += profile->effectiveBitrate();
	}
	MediaInfo::Stream::Ptr audio = mediaInfo->streamWithName(request.audioStreamName);
	if (audio)
	{
		AutoPtr<Transcoding::Profile> profile = request.keepAudio
			? Transcoding::AudioPassthroughProfile::forStream(audio).cast<Transcoding::Profile>()
			: Transcoding::AudioTranscodingProfile::forName(request.audioProfile).cast<Transcoding::Profile>();
		if (profile)
			bitrate += profile->effectiveBitrate();
	}
	// The factor 0.125 turns bits into bytes. With 4,000,000 for video, 128,000 for audio and a
	// duration of 3600, this gives 4,128,000 * 0.125 * 3600 = 1,857,600,000 bytes.
	const double size = bitrate * 0.125 * mediaInfo->duration();
	// The comparison also catches a negative or NaN result, whose conversion to an unsigned
	// integer would be undefined.
	const Poco::UInt64 estimate = size > 0 ? static_cast<Poco::UInt64>(size) : 0;
	VXF_LOG_INFO("Estimated file size after conversion: %lli", static_cast<long long>(estimate));
	return estimate;
}


void ConversionServiceImpl::discard(const AutoPtr<GstOfflineTranscoder>& stopping, const ItemId& targetItemId)
{
	// The name stays taken until the file is gone with its transcoder.
	const String path = partialPath(ItemLoader::pathForId(targetItemId));
	// The name is marked before the transcoder is told to stop. The caller still holds a reference
	// during this call, so the delete event cannot come before the callback is registered.
	_pendingDeletes->add(targetItemId);
	AutoPtr<PartialFileRemover> remover(new PartialFileRemover(targetItemId, path, _pendingDeletes));
	stopping->deleteEvent().registerCallback(Vornex::Foundation::Callback<void, Vornex::Foundation::TypeList<void*,
		Vornex::Foundation::NullType> >(remover.get(), &PartialFileRemover::transcoderDeleted,
		Vornex::Foundation::ReferenceOwnershipPolicy<PartialFileRemover>()));
	stopping->stop();
}


const ConversionService::ConversionItem* ConversionServiceImpl::nextEntry() const
{
	// The current item goes before the queue's front. The pointer leads into guarded members, so
	// it is valid only while the caller keeps the lock.
	if (!currentItem.isEmpty())
		return &currentItem;
	return queue->empty() ? nullptr : &queue->front();
}


bool ConversionServiceImpl::stopConversion(const ItemId& targetItemId, bool keep, const ConversionService::Caller& caller)
{
	Poco::Mutex::ScopedLock lock(mutex);
	const bool current = !currentItem.isEmpty() && currentItem.targetItemId == targetItemId;
	// Permissions for the current item and for the queued ones are checked before anything
	// changes, so a refused call leaves no half-done stop. An id that matches nothing is no error
	// and ends in true.
	if (current && !caller.mayActOn(currentItem))
		return false;
	for (const ConversionService::ConversionItem& item: *queue)
		if (item.targetItemId == targetItemId && !caller.mayActOn(item))
			return false;

	if (current)
	{
		if (transcoder && keep)
		{
			// The loop gives the completed file its name and drops the
			// conversion without listing it as finished.
			keepRequested = true;
			transcoder->stop();
		}
		else if (transcoder)
		{
			// The local reference keeps the transcoder alive after the member is cleared, until
			// discard has registered the file's removal and stopped it.
			AutoPtr<GstOfflineTranscoder> stopping = transcoder;
			transcoder = nullptr;
			currentItem = ConversionService::ConversionItem();
			discard(stopping, targetItemId);
		}
		else
			currentItem = ConversionService::ConversionItem();
	}
	// Also reached when the current item was cleared above while startCurrentItem works without
	// the lock; that method then finds its item gone and discards the new transcoder.
	queue->remove_if([&](const ConversionService::ConversionItem& item) { return item.targetItemId == targetItemId; });
	// With nothing left to resume the pause ends; otherwise the next request would be queued and
	// never start.
	if (currentItem.isEmpty() && queue->empty())
		paused = false;
	saveQueue();
	stateChanged = true;
	condition.broadcast();
	return true;
}


bool ConversionServiceImpl::pause(const ConversionService::Caller& caller)
{
	Poco::Mutex::ScopedLock lock(mutex);
	const ConversionService::ConversionItem* entry = nextEntry();
	if (entry && !caller.mayActOn(*entry))
		return false;
	// With no item there is nothing to pause, and the flag stays off so that a later request
	// starts normally.
	if (entry)
	{
		// Only the first pause sets the time. With pauses at 10 s and 15 s and a resume at 30 s,
		// resume must leave out 20 s, not 15.
		if (!paused)
			pauseTime.update();
		paused = true;
		if (transcoder)
			transcoder->pause();
	}
	stateChanged = true;
	condition.broadcast();
	return true;
}


bool ConversionServiceImpl::resume(const ConversionService::Caller& caller)
{
	Poco::Mutex::ScopedLock lock(mutex);
	const ConversionService::ConversionItem* entry = nextEntry();
	if (entry && !caller.mayActOn(*entry))
		return false;
	if (transcoder)
	{
		// Moves the start forward by the length of the pause, so that paused time does not count
		// as work. Started at 0 s, paused at 60 s and resumed at 100 s, the start becomes 40 s and
		// the elapsed time goes on from 60 s.
		if (paused)
			startTime += Poco::Timestamp() - pauseTime;
		transcoder->resume();
	}
	paused = false;
	// A current item that waited for the resume starts on the loop's pass.
	stateChanged = true;
	condition.broadcast();
	return true;
}


bool ConversionServiceImpl::reorder(const List<ItemId>& targetItemIds, const ConversionService::Caller& caller)
{
	Poco::Mutex::ScopedLock lock(mutex);
	// All named items are checked before the first one moves, so a refusal leaves the order as it
	// was.
	for (const ItemId& id: *targetItemIds)
		for (const ConversionService::ConversionItem& item: *queue)
			if (item.targetItemId == id && !caller.mayActOn(item))
				return false;

	std::vector<ConversionService::ConversionItem> picked;
	std::set<std::string> named;
	for (const ItemId& id: *targetItemIds)
	{
		// An id named twice counts once, at its first place in the list; a second copy would put
		// an item into the queue twice and push another out.
		if (!named.insert(id.serialize()).second)
			continue;
		for (const ConversionService::ConversionItem& item: *queue)
			if (item.targetItemId == id)
				picked.push_back(item);
	}
	std::size_t k = 0;
	for (ConversionService::ConversionItem& item: *queue)
	{
		// Named items are dealt out again over the places that named items held, and the others
		// keep theirs. For the queue A, B, C, D and the ids D, B the result is A, D, C, B. Ids
		// that are not queued picked nothing and change nothing.
		if (k < picked.size() && named.count(item.targetItemId.serialize()))
			item = picked[k++];
	}
	if (!picked.empty())
		saveQueue();
	stateChanged = true;
	condition.broadcast();
	return true;
}


bool ConversionServiceImpl::isBeingConverted(const ItemId& itemId)
{
	Poco::Mutex::ScopedLock lock(mutex);
	// True as well for a current item that has no transcoder yet because it is starting or waits
	// for a resume.
	return !currentItem.isEmpty() && currentItem.targetItemId == itemId;
}


bool ConversionServiceImpl::isInConversionQueue(const ItemId& itemId)
{
	Poco::Mutex::ScopedLock lock(mutex);
	for (const ConversionService::ConversionItem& item: *queue)
		if (item.targetItemId == itemId)
			return true;
	return false;
}


String ConversionServiceImpl::pathBeingWritten(const ItemId& itemId)
{
	Poco::Mutex::ScopedLock lock(mutex);
	// Only the current item has a file being written. The path is worked out from the name, so it
	// may be returned before the file exists.
	if (currentItem.isEmpty() || !(currentItem.targetItemId == itemId))
		return String();
	return partialPath(ItemLoader::pathForId(itemId));
}


// State and publishing

Poco::Int32 ConversionServiceImpl::secondsRemaining(float progress, double elapsedMicroseconds)
{
	// Below one percent the quotient would be wild, so -1 stands for unknown. The negated
	// comparison sends NaN the same way.
	if (!(progress >= 0.01f))
		return -1;
	const float elapsed = static_cast<float>(elapsedMicroseconds);
	// At progress 0.25 after 60 s the whole takes 60 / 0.25 = 240 s, so 180 s remain.
	const float remaining = elapsed / progress - elapsed;
	if (remaining < 0)
		return 0;
	return static_cast<Poco::Int32>(remaining / 1000000.0f);
}


ConversionService::ConversionState ConversionServiceImpl::conversionState()
{
	ConversionService::ConversionState state;
	AutoPtr<GstOfflineTranscoder> running;
	Poco::Timestamp started;
	{
		Poco::Mutex::ScopedLock lock(mutex);
		state.paused = paused;
		// The reference taken here keeps the transcoder alive for the queries below, even when the
		// loop finishes the conversion meanwhile.
		running = transcoder;
		started = startTime;
		state.currentItem = currentItem;
		state.queue = queue;
		state.finished = finishedItems;
	}
	// The pipeline is asked without the lock: a query that waits on it must
	// not hold up the queue's other callers.
	if (running)
	{
		state.progress = static_cast<float>(running->progress());
		state.secondsRemaining = secondsRemaining(state.progress, static_cast<double>(Poco::Timestamp() - started));
		const String targetPath = ItemLoader::pathForId(state.currentItem.targetItemId);
		Poco::Int64 size = fileSize(partialPath(targetPath));
		// The loop may have renamed the output since the snapshot was taken, so a missing hidden
		// file is looked for under its final name.
		if (size < 0)
			size = fileSize(targetPath);
		state.bytesWritten = size > 0 ? static_cast<Poco::UInt64>(size) : 0;
	}
	return state;
}


Json::Value ConversionServiceImpl::conversionItemToJson(const ConversionService::ConversionItem& item)
{
	// Between conversions the published "currentItem" is therefore null and not an object with
	// empty members.
	if (item.isEmpty())
		return Json::Value(Json::nullValue);
	Json::Value json(Json::objectValue);
	json["name"] = stringToJson(item.name);
	json["initRequest"] = initRequestToJson(item.initRequest);
	json["targetItemId"] = stringToJson(item.targetItemId.serialize());
	json["targetFileName"] = stringToJson(item.targetFileName);
	json["estimatedTargetFileSize"] = static_cast<Json::Int64>(item.estimatedTargetFileSize);
	json["actualTargetFileSize"] = static_cast<Json::Int64>(item.actualTargetFileSize);
	return json;
}


Poco::UInt64 ConversionServiceImpl::updateManagerState(bool newTag)
{
	// One publication at a time, each from a snapshot taken after the one
	// before: clients never see an older state after a newer one.
	Poco::FastMutex::ScopedLock publishing(publishMutex);
	const ConversionService::ConversionState state = conversionState();
	Json::Value object(Json::objectValue);
	object["paused"] = state.paused;
	object["progress"] = static_cast<double>(state.progress);
	object["secondsRemaining"] = static_cast<Json::Int>(state.secondsRemaining);
	object["bytesWritten"] = static_cast<Json::UInt64>(state.bytesWritten);
	object["currentItem"] = conversionItemToJson(state.currentItem);
	// Only initConversion asks for a new tag; the loop's regular passes publish without one.
	if (newTag)
		object["tag"] = Poco::UUIDGenerator::defaultGenerator().createOne().toString();
	object["conversionFolderId"] = FileSystemLoader::createItemId(ConversionService::conversionFolderShareId(), String()).serialize();
	// The small state is set before the lists are added to the same object. The object then grows
	// by "queue" and "finished" and is set as a whole at the end, and that last call gives the
	// version returned to the client.
	_managerState.setValue("ConversionState.state", object, false);

	Json::Value queueArray(Json::arrayValue);
	for (const ConversionService::ConversionItem& item: *state.queue)
		queueArray.append(conversionItemToJson(item));
	object["queue"] = queueArray;
	_managerState.setValue("ConversionState.queue", queueArray, false);

	Json::Value finishedArray(Json::arrayValue);
	for (const ConversionService::ConversionItem& item: *state.finished)
		finishedArray.append(conversionItemToJson(item));
	object["finished"] = finishedArray;
	_managerState.setValue("ConversionState.finished", finishedArray, false);

	return static_cast<Poco::UInt64>(_managerState.setValue(ManagerState::CONVERSION_STATE_KEY, object, false));
}


// The worker loop

void ConversionServiceImpl::loop()
{
	try
	{
		Poco::Mutex::ScopedLock lock(mutex);
		while (!shuttingDown)
		{
			// Remembered before the conversion may be finished below, so the pass that ends it is
			// published as well.
			const bool converting = !transcoder.isNull();
			if (transcoder && transcoderEnded())
				finishCurrentItem();

			// A dropped item makes room for the next one at once.
			while ((currentItem.isEmpty() && !queue->empty()) || (!currentItem.isEmpty() && !transcoder && !paused))
			{
				if (currentItem.isEmpty())
				{
					// An item whose source can no longer be read is dropped here without a failure
					// record, and the while loop goes on to the next one. During a pause the front
					// item still becomes the current one, but it is not started until the resume.
					ConversionService::ConversionItem item = queue->front();
					queue->pop_front();
					if (readableFile(ItemLoader::pathForId(item.initRequest.itemId)))
						currentItem = item;
					saveQueue();
					stateChanged = true;
				}
				if (!currentItem.isEmpty() && !transcoder && !paused)
					startCurrentItem();
				// startCurrentItem releases the lock for a while, so a shut-down may have begun
				// since the loop's own test.
				if (shuttingDown)
					break;
			}

			if (currentItem.isEmpty() && queue->empty() && !finishedItems->empty())
			{
				// Finished items stay listed as long as work remains and go together when nothing
				// is left to convert.
				finishedItems.clear();
				stateChanged = true;
			}

			// A running conversion is republished every pass for its progress.
			if (stateChanged || converting)
			{
				// Cleared before the lock is released: a change made during the publication sets
				// it again and leads to another pass.
				stateChanged = false;
				Poco::ScopedUnlock<Poco::Mutex> unlocked(mutex);
				try
				{
					updateManagerState(false);
				}
				catch (Poco::Exception& e)
				{
					VXF_LOG_ERROR("Could not publish the conversion state: %s", e.displayText().c_str());
				}
			}

			// A change made while the lock was let go is seen at once.
			if (shuttingDown || stateChanged)
				continue;
			// A conversion stopped while paused still runs to its end; the
			// loop must go on looking for it.
			bool stopping = false;
			if (transcoder)
			{
				Poco::ScopedLock<Transcoding::TranscodingMutex> transcoderLock(transcoder->mutex());
				stopping = transcoder->stopped;
			}
			// A running transcoder does not signal this condition, so the loop wakes every second
			// to look for its end and to publish progress. Idle or paused there is nothing to look
			// for, and it sleeps until a caller signals.
			if (!transcoder || (paused && !stopping))
				condition.wait(mutex);
			else
				condition.tryWait(mutex, 1000);
		}
	}
	catch (std::exception& e)
	{
		VXF_LOG_ERROR("Conversion loop ended: %s", e.what());
	}
	// Set after an exception too, because the destructor waits for it.
	loopFinished.set();
}


bool ConversionServiceImpl::transcoderEnded()
{
	// The transcoder's own mutex is taken inside the queue's lock. The caller has checked that
	// there is a transcoder.
	Poco::ScopedLock<Transcoding::TranscodingMutex> lock(transcoder->mutex());
	return transcoder->finished;
}


void ConversionServiceImpl::finishCurrentItem()
{
	bool stopped = false;
	bool complete = false;
	String failure;
	{
		// The outcome is copied out first, as the reference is dropped a few lines below.
		Poco::ScopedLock<Transcoding::TranscodingMutex> lock(transcoder->mutex());
		stopped = transcoder->stopped;
		complete = transcoder->complete;
		failure = transcoder->failure;
	}
	ConversionService::ConversionItem item = currentItem;
	transcoder = nullptr;
	currentItem = ConversionService::ConversionItem();
	stateChanged = true;

	// Only a whole file gets its name: after the end of the source, or
	// after a stop that asked to keep what was written.
	const String targetPath = ItemLoader::pathForId(item.targetItemId);
	const String writing = partialPath(targetPath);
	String reason = failure;
	// The tests run from the most to the least specific reason, and moveIntoPlace is called only
	// when all others have passed. A stop with keep, a complete file and data thus ends with the
	// file under its own name.
	if (reason.empty() && (!complete || (stopped && !keepRequested)))
		reason = INCOMPLETE_REASON;
	else if (reason.empty() && fileSize(writing) <= 0)
		reason = EMPTY_REASON;
	else if (reason.empty() && !moveIntoPlace(writing, targetPath))
		reason = NAME_TAKEN_REASON;

	// A kept partial result skips updateFinishedItem: it is not listed as finished, and its record
	// keeps the empty hash, so checkConversionHistory does not offer it for a later request.
	if (!reason.empty())
	{
		removeFile(writing);
		VXF_LOG_WARN("The conversion of '%s' to '%s' left no file: %s", item.name.c_str(), item.targetFileName.c_str(),
			reason.c_str());
		_history.storeFailure(item.targetItemId, reason);
	}
	else if (!stopped && updateFinishedItem(item))
		finishedItems.push_back(item);
	saveQueue();
}


void ConversionServiceImpl::startCurrentItem()
{
	// A copy, because currentItem may be cleared by a stop while the lock is released below.
	const ConversionService::ConversionItem item = currentItem;
	const ConversionService::InitRequest& request = item.initRequest;
	const String sourcePath = ItemLoader::pathForId(request.itemId);
	const String writing = partialPath(ItemLoader::pathForId(item.targetItemId));
	// Has to precede the save, which reads it: there is no transcoder yet, and without the flag
	// the item would be stored as merely waiting.
	starting = true;
	startingSource = sourcePath;
	// Forgets a keep request left over from the conversion before.
	keepRequested = false;
	// From here on a crash leaves an interrupted conversion.
	saveQueue();

	// The analysis and the pipeline's start may take long: the queue's
	// other callers go on meanwhile. A stop, pause or shut-down in between
	// is looked at afterwards.
	AutoPtr<GstOfflineTranscoder> created;
	String problem;
	{
		// Poco's mutex is recursive and this gives up a single level, so the method must be called
		// with the lock taken exactly once, as the loop does.
		Poco::ScopedUnlock<Poco::Mutex> unlocked(mutex);
		MediaInfo::Ptr mediaInfo;
		try
		{
			mediaInfo = mediaInfoForPath(sourcePath, true);
		}
		catch (std::exception& e)
		{
			VXF_LOG_ERROR("No media information for '%s': %s", sourcePath.c_str(), e.what());
		}
		if (!mediaInfo || writing.empty())
			problem = NO_MEDIA_INFO_REASON;
		else
		{
			try
			{
				// Clears an old file of the same hidden name, so the size shown later belongs to
				// this run.
				removeFile(writing);
				created = new GstOfflineTranscoder(createTopology(request, *mediaInfo), sourcePath, writing,
					transcodingOptions(request, *mediaInfo));
				created->loggingTag = Logging::Tag(LOGGING_TAG, static_cast<std::uint8_t>(++conversionCounter));
				created->start();
			}
			catch (std::exception& e)
			{
				VXF_LOG_ERROR("Could not start the conversion of '%s': %s", sourcePath.c_str(), e.what());
				problem = e.what();
				// Drops a transcoder whose start failed; the null pointer is what sends the item
				// to the failure branch below.
				created = nullptr;
			}
		}
	}
	starting = false;
	startingSource.clear();

	// Compared by id and not just tested for empty, so that a transcoder is never attached to a
	// different current item.
	if (currentItem.isEmpty() || !(currentItem.targetItemId == item.targetItemId))
	{
		// Stopped while it started.
		if (created)
			discard(created, item.targetItemId);
		saveQueue();
		return;
	}
	stateChanged = true;
	if (!created)
	{
		// Nothing to convert from: dropped like a vanished source, with the reason.
		VXF_LOG_WARN("Dropping the conversion of '%s': %s", item.name.c_str(), problem.c_str());
		_history.storeFailure(item.targetItemId, problem);
		currentItem = ConversionService::ConversionItem();
		saveQueue();
		return;
	}
	// From here the loop looks for its end. If a shut-down began meanwhile, the destructor finds
	// the transcoder here and lets stopAtShutDown end it.
	transcoder = created;
	startTime.update();
	if (paused)
	{
		// Paused while it started.
		pauseTime = startTime;
		transcoder->pause();
	}
	_history.clearFailure(item.targetItemId);
	// Stored with an empty hash, which marks the conversion as started only. updateFinishedItem
	// stores the item again with the hash of the finished file.
	_history.storeItem(item.targetItemId, request, String());
}


AutoPtr<Topology> ConversionServiceImpl::createTopology(const ConversionService::InitRequest& request,
	const MediaInfo& mediaInfo)
{
	AutoPtr<Topology> topology(new Topology);
	std::vector<AutoPtr<Topology::Branch> > muxerBranches;

	MediaInfo::Stream::Ptr named = mediaInfo.streamWithName(request.videoStreamName);
	// If no stream has the requested video name, the whole video part is left out, subtitles
	// included, and the output holds at most audio.
	if (named)
	{
		// The stream the request names when it is a video stream, else the
		// file's first.
		MediaInfo::Stream::Ptr videoInfo = named->type == MediaInfo::Stream::TYPE_VIDEO ? named : mediaInfo.videoStream();
		AutoPtr<Topology::Stream> videoStream(new Topology::VideoStream(videoInfo ? videoInfo->name : named->name));

		AutoPtr<Topology::SubtitleStream> subtitleStream;
		const Subtitles::SubtitleReference& reference = request.subtitleReference;
		// Type 0 is loaded through the subtitle loader with the requested encoding, and type 1
		// names a stream of the source. Other values, and a type 0 that yields no data, leave the
		// conversion without subtitles.
		if (reference.type == 0)
		{
			Subtitles::SubtitleData::Ptr data = Subtitles::SubtitleLoader::load(reference, request.externalSubtitlesEncoding);
			if (data)
				subtitleStream = new Topology::SubtitleStream(data);
		}
		else if (reference.type == 1)
			subtitleStream = new Topology::SubtitleStream(reference.streamName);

		const bool picture = subtitleStream && isPictureSubtitle(*subtitleStream, mediaInfo);
		AutoPtr<Topology::Branch> videoBranch;
		// Drawing subtitles into the picture needs an encoder, so the render branch exists only
		// when the video is encoded. It is used for picture subtitles, and for others when soft
		// ones are not allowed.
		if (!keepsVideo(request, videoInfo))
		{
			videoBranch = new Topology::Branch(Transcoding::VideoTranscodingProfile::forNameAndStream(
				videoProfileName(request, videoInfo), videoInfo).cast<Transcoding::Profile>());
			if (subtitleStream && (picture || !request.allowSoftSubtitles))
				subtitleStream->addBranch(AutoPtr<Topology::Branch>(new Topology::SubtitleRenderBranch(videoBranch)));
		}
		else
			videoBranch = new Topology::Branch(Transcoding::VideoPassthroughProfile::forStream(videoInfo).cast<Transcoding::Profile>());

		// Text subtitles go into the file as a stream of their own, whether the video is kept or
		// encoded. Only this branch is handed to the muxer; a render branch works through the
		// video branch.
		if (subtitleStream && request.allowSoftSubtitles && !picture)
		{
			AutoPtr<Topology::Branch> soft(new Topology::Branch(
				Transcoding::SubtitlePassthroughProfile::forOfflineTranscoding().cast<Transcoding::Profile>()));
			subtitleStream->addBranch(soft);
			muxerBranches.push_back(soft);
		}
		// A subtitle stream that got no branch is left out of the topology. This is the case for
		// one that would have to be drawn into a kept video.
		if (subtitleStream && !subtitleStream->branches->empty())
			topology->addStream(subtitleStream.cast<Topology::Stream>());

		videoStream->addBranch(videoBranch);
		topology->addStream(videoStream);
		muxerBranches.push_back(videoBranch);
	}

	MediaInfo::Stream::Ptr audioInfo = mediaInfo.streamWithName(request.audioStreamName);
	if (audioInfo)
	{
		AutoPtr<Topology::Stream> audioStream(new Topology::AudioStream(request.audioStreamName));
		AutoPtr<Topology::Branch> audioBranch(new Topology::Branch(request.keepAudio
			? Transcoding::AudioPassthroughProfile::forStream(audioInfo).cast<Transcoding::Profile>()
			: Transcoding::AudioTranscodingProfile::forName(request.audioProfile).cast<Transcoding::Profile>()));
		audioStream->addBranch(audioBranch);
		topology->addStream(audioStream);
		muxerBranches.push_back(audioBranch);
	}

	AutoPtr<Topology::Muxer> muxer(new Topology::Muxer);
	// The order is soft subtitles, video, audio, with absent ones skipped.
	for (const AutoPtr<Topology::Branch>& branch: muxerBranches)
		muxer->branches->push_back(branch);
	topology->addMuxer(muxer);
	return topology;
}


TranscodingOptions ConversionServiceImpl::transcodingOptions(const ConversionService::InitRequest& request,
	const MediaInfo& mediaInfo)
{
	TranscodingOptions options;
	const double initialTime = mediaInfo.initialTime();
	// Sources that begin later than 0.1 s are moved back so that 0.1 s remains: an initial time of
	// 1.5 s gives about -1,400,000,000 ns. At 0.1 s or less the offset is 0.
	options.streamTimeOffset = initialTime > 0.1 ? -static_cast<std::int64_t>((initialTime - 0.1) * 1e9) : 0;
	// Seconds become whole nanoseconds with the sign kept, so 0.25 gives 250,000,000.
	options.audioOffset = static_cast<std::int64_t>(request.audioOffset * 1e9);
	options.audioGain = request.audioGain;
	options.subtitleOffset = static_cast<std::int64_t>(request.subtitleOffset * 1e9);
	options.pixelAspectRatioOverrideNumerator = request.pixelAspectRatioOverrideNumerator;
	options.pixelAspectRatioOverrideDenominator = request.pixelAspectRatioOverrideDenominator;
	options.subtitleScaleAdjustment = request.subtitleScaleAdjustment;
	options.subtitleColor = request.subtitleColor;
	options.deinterlaceMode = request.forceDeinterlacing ? 2 : 1;
	return options;
}


bool ConversionServiceImpl::isPictureSubtitle(const Topology::Stream& stream, const MediaInfo& mediaInfo)
{
	return Topology::SubtitleStream::isPictureSubtitle(stream, mediaInfo);
}


bool ConversionServiceImpl::updateFinishedItem(ConversionService::ConversionItem& item)
{
	// The file already has its final name here, since finishCurrentItem moves it before this call.
	const String path = ItemLoader::pathForId(item.targetItemId);
	FileInfo info;
	try
	{
		info = FileInfoProvider::instance().fileInfoForPath(path, FILE_INFO_OPTIONS);
	}
	catch (Poco::Exception&)
	{
		return false;
	}
	// An empty file is no conversion result: dropped like a failed one.
	if (info.size == 0)
		return false;
	// Written through the reference, so the caller's copy carries the real size into the finished
	// list.
	item.actualTargetFileSize = static_cast<Poco::Int64>(info.size);
	const String hash = ResourceHash::forFile(path);
	// Without a hash the item is still listed as finished, but its record stays as it was at the
	// start, and the same request will be converted again.
	if (!hash.empty())
		_history.storeItem(item.targetItemId, item.initRequest, hash);
	return true;
}


// Records and JSON forms

Json::Value ConversionServiceImpl::initRequestToJson(const ConversionService::InitRequest& request)
{
	// Text members go through stringToJson and are null when empty; the item id and the subtitle
	// reference are written in their own serialized forms.
	Json::Value json(Json::objectValue);
	json["itemId"] = request.itemId.serialize();
	json["clientId"] = stringToJson(request.clientId);
	json["userId"] = stringToJson(request.userId);
	json["deviceName"] = stringToJson(request.deviceName);
	json["clientAddress"] = stringToJson(request.clientAddress);
	json["resourceHash"] = stringToJson(request.resourceHash);
	json["keepAudio"] = request.keepAudio;
	json["keepVideo"] = request.keepVideo;
	json["videoStreamName"] = stringToJson(request.videoStreamName);
	json["audioStreamName"] = stringToJson(request.audioStreamName);
	json["subtitleReference"] = request.subtitleReference.serialize();
	json["audioGain"] = request.audioGain;
	json["audioOffset"] = request.audioOffset;
	json["subtitleOffset"] = request.subtitleOffset;
	json["subtitleScaleAdjustment"] = static_cast<double>(request.subtitleScaleAdjustment);
	json["subtitleColor"] = stringToJson(request.subtitleColor);
	json["pixelAspectRatioOverrideNumerator"] = static_cast<Json::Int>(request.pixelAspectRatioOverrideNumerator);
	json["pixelAspectRatioOverrideDenominator"] = static_cast<Json::Int>(request.pixelAspectRatioOverrideDenominator);
	json["videoProfile"] = stringToJson(request.videoProfile);
	json["audioProfile"] = stringToJson(request.audioProfile);
	json["externalSubtitlesEncoding"] = stringToJson(request.externalSubtitlesEncoding);
	json["forceDeinterlacing"] = request.forceDeinterlacing;
	json["allowSoftSubtitles"] = request.allowSoftSubtitles;
	return json;
}


Json::Value ConversionServiceImpl::stringToJson(const String& text)
{
	// A reader of the JSON sees null for every empty text, so "not set" and "set to nothing" look
	// the same.
	if (text.empty())
		return Json::Value(Json::nullValue);
	return Json::Value(text);
}


ConversionService::InitResponse ConversionServiceImpl::okResponse(const ItemId& targetItemId)
{
	ConversionService::InitResponse response;
	response.targetItemId = targetItemId;
	// Used for conversions that are queued or recorded already, where only the id is at hand, so
	// the file name comes from its path. The error message stays unset, which callers read as
	// success.
	const String path = ItemLoader::pathForId(targetItemId);
	if (!path.empty())
		response.targetFileName = Poco::Path(path).getFileName();
	return response;
}


ConversionService::InitResponse ConversionServiceImpl::errorResponse(const String& errorMessage)
{
	ConversionService::InitResponse response;
	// The target id is left unset; initConversion recognizes a refusal by the message not being
	// empty, so the text passed in must not be empty.
	response.errorMessage = errorMessage;
	return response;
}

} } } // namespace Vornex::Tindral::Model
