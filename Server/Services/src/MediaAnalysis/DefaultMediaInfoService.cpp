/*
 * Answers requests for a file's media info from the store where it can and by an analysis where it
 * must. A request looks under the file's key, then under its resource hash, and only then runs the
 * creator; stored records pass several rechecks first, and one that fails counts as not found.
 * Subtitle references are added last, to cached and fresh records alike. Requests and
 * cancellations are counted while they run, and releaseInstance() waits for that count to reach 0
 * before it deletes the service. A caller can hold one store connection for many look-ups, which
 * is given up during an analysis.
 */
#include "Vornex/Tindral/Model/DefaultMediaInfoService.h"

#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/Subtitles/Language.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Subtitles/SubtitleFinder.h"
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

#include <Poco/Exception.h>

#include <gst/gst.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using Vornex::Foundation::FileInfo;
using Vornex::Foundation::List;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::Language;
using Vornex::Tindral::Subtitles::SubtitleFinder;
using Vornex::Tindral::Subtitles::SubtitleReference;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

const char* const LOGGING_TAG = "analyze";

// Guards theInstance and released.
std::mutex instanceMutex;
DefaultMediaInfoService* theInstance = nullptr;
// Once true it stays true, so no second instance is made in this process.
bool released = false;

bool isMissingPlugin(const PropertyContainer& container)
{
	const Value& value = container.property(MediaInfo::PROP_MISSING_PLUGIN, Value::emptyValue());
	return value.type() == Value::TYPE_BOOLEAN && value.boolValue();
}

// True when an installed decoder or demuxer takes the caps. The factory filter only compares pad
// templates, and with FALSE an overlap is enough, so each match is created and its real sink pad
// is asked. Text that does not parse as caps gives false.
bool someElementAccepts(const String& capsText)
{
	GstCaps* caps = gst_caps_from_string(capsText.c_str());
	if (!caps)
		return false;
	bool accepted = false;
	GList* factories = gst_element_factory_list_get_elements(
		GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_DEMUXER, GST_RANK_MARGINAL);
	GList* matching = gst_element_factory_list_filter(factories, caps, GST_PAD_SINK, FALSE);
	for (GList* item = matching; item && !accepted; item = item->next)
	{
		GstElement* element = gst_element_factory_create(GST_ELEMENT_FACTORY(item->data), nullptr);
		if (!element)
			continue;
		// A new element has a floating reference. Taking it over makes the unref below release the
		// element.
		gst_object_ref_sink(element);
		GstPad* pad = gst_element_get_static_pad(element, "sink");
		// An element without a static pad named "sink" counts as not accepting.
		if (pad)
		{
			accepted = gst_pad_query_accept_caps(pad, caps);
			gst_object_unref(pad);
		}
		gst_object_unref(element);
	}
	// Both lists hold references to their factories, so they are freed only after the loop has
	// finished with them.
	gst_plugin_feature_list_free(matching);
	gst_plugin_feature_list_free(factories);
	gst_caps_unref(caps);
	return accepted;
}

// Any recorded error makes a record incomplete, and so does a duration of exactly 0; a clip of
// 0.04 seconds without errors is kept.
bool rejectsIncomplete(const MediaInfo::Ptr& mediaInfo)
{
	if (!mediaInfo->errors->empty())
		return true;
	// A duration that is not a number does not count as 0.
	return mediaInfo->duration() == 0.0;
}

class StoreSession
	/// One store connection held for a caller's batch of look-ups (a folder
	/// listing). An analysis inside the batch lets go of it meanwhile, so
	/// that other callers are not kept from the store for up to a minute.
{
public:
	explicit StoreSession(MediaInfoStore& store):
		_store(store),
		_connection(new MediaInfoStore::ScopedConnection(&store)),
		_previous(current),
		_thread(std::this_thread::get_id())
	{
		// Set only after the connection has been opened: if that throws, the thread's current
		// session stays as it was. _previous lets sessions nest.
		current = this;
	}

	~StoreSession()
	{
		_connection.reset();
		if (std::this_thread::get_id() == _thread && current == this)
			current = _previous;
	}

	// Finds the calling thread's innermost session if it uses this very store, otherwise null,
	// which means there is nothing to suspend.
	static StoreSession* forThisThread(MediaInfoStore& store)
	{
		return current && &current->_store == &store ? current : nullptr;
	}

	void suspend()
	{
		_connection.reset();
	}

	// Opens a connection only if none is held, so a call without a preceding suspend() changes
	// nothing.
	void resume()
	{
		if (!_connection)
			_connection.reset(new MediaInfoStore::ScopedConnection(&_store));
	}

private:
	MediaInfoStore& _store;
	std::unique_ptr<MediaInfoStore::ScopedConnection> _connection;
	StoreSession* _previous;
	std::thread::id _thread;

	// One per thread, so an analysis lets go of its own caller's connection and leaves the batches
	// of other threads alone.
	static thread_local StoreSession* current;
};

thread_local StoreSession* StoreSession::current = nullptr;

// Suspends the thread's session for the length of a scope. The destructor resumes it, also when
// the analysis ends with an exception.
class SessionSuspension
{
public:
	explicit SessionSuspension(MediaInfoStore& store): _session(StoreSession::forThisThread(store))
	{
		if (_session)
			_session->suspend();
	}

	~SessionSuspension()
	{
		// An exception that left a destructor would end the process, so a failed reconnect stops
		// here.
		try
		{
			if (_session)
				_session->resume();
		}
		catch (Poco::Exception&)
		{
			// The batch goes on with a unit of work per look-up.
		}
	}

private:
	StoreSession* _session;
};

} // namespace

const char* const DefaultMediaInfoService::TIMED_OUT_ERROR = "File analysis took too long.";
const char* const DefaultMediaInfoService::PARSE_ERROR = "Failed to parse file.";


class DefaultMediaInfoService::Inside
	/// Counts a caller inside the service for releaseInstance().
{
public:
	explicit Inside(DefaultMediaInfoService& service): _service(service)
	{
		_service.enter();
	}

	~Inside()
	{
		_service.leave();
	}

private:
	DefaultMediaInfoService& _service;
};


// Decides whether a record made while plugins were missing is still good. Null asks the caller to
// look further or analyse again. If the caps of two streams were unsupported and an element now
// accepts one of them, the result is null; if none is accepted, a new analysis would gain nothing
// and the record is kept.
MediaInfo::Ptr checkMissingPlugins(MediaInfo::Ptr mediaInfo, bool mayReanalyze)
{
	if (!mediaInfo)
		return mediaInfo;
	// A set, so caps shared by several streams are probed once.
	Set<String> capsTexts;
	if (isMissingPlugin(*mediaInfo))
		capsTexts->insert(mediaInfo->property(MediaInfo::PROP_CAPS, Value::emptyValue()).stringValue());
	for (const MediaInfo::Stream::Ptr& stream: *mediaInfo->streams)
	{
		if (isMissingPlugin(*stream))
			capsTexts->insert(stream->property(MediaInfo::PROP_CAPS, Value::emptyValue()).stringValue());
	}
	if (capsTexts->empty())
		return mediaInfo;
	// A caller that may not analyse gets null here without any element being created.
	if (!mayReanalyze)
		return MediaInfo::Ptr();
	for (const String& capsText: *capsTexts)
	{
		if (someElementAccepts(capsText))
			return MediaInfo::Ptr();
	}
	return mediaInfo;
}


// Turns down a record in which an H.264 video stream has a profile but no level, so that the file
// is analysed again. Null passes through, which lets the checks be chained.
MediaInfo::Ptr checkH264Profile(MediaInfo::Ptr mediaInfo)
{
	if (!mediaInfo)
		return mediaInfo;
	for (const MediaInfo::Stream::Ptr& stream: *mediaInfo->streams)
	{
		if (stream->type != MediaInfo::Stream::TYPE_VIDEO)
			continue;
		const Value& mimeType = stream->property(MediaInfo::PROP_MIME_TYPE, Value::emptyValue());
		if (mimeType.type() == Value::TYPE_STRING && mimeType.stringValue() == "video/x-h264"
			&& stream->hasProperty(MediaInfo::PROP_H264_PROFILE) && !stream->hasProperty(MediaInfo::PROP_H264_LEVEL))
			return MediaInfo::Ptr();
	}
	return mediaInfo;
}


// Creates the service on first use. The reference is valid until releaseInstance(); after that
// this throws instead of making a new service.
DefaultMediaInfoService& DefaultMediaInfoService::instance()
{
	std::lock_guard<std::mutex> lock(instanceMutex);
	if (released)
		throw Poco::NotFoundException("Singleton has already been released!");
	if (!theInstance)
		theInstance = new DefaultMediaInfoService;
	return *theInstance;
}


// Call cancelAll() first, or this waits for running analyses to end by themselves. The pointer is
// taken under the lock but the wait happens outside it, so that instance() can throw at once
// meanwhile. Without an instance it only sets the flag.
void DefaultMediaInfoService::releaseInstance()
{
	DefaultMediaInfoService* service = nullptr;
	{
		std::lock_guard<std::mutex> lock(instanceMutex);
		service = theInstance;
		theInstance = nullptr;
		released = true;
	}
	if (!service)
		return;
	// Callers that cancelAll() woke may still be on their way out.
	service->waitUntilIdle();
	delete service;
}


DefaultMediaInfoService::DefaultMediaInfoService():
	_store(MediaInfoStore::instance()),
	creator(new MediaInfoCreator(&Transcoding::MediaAnalyzer::create)),
	_callers(0)
{
}


DefaultMediaInfoService::DefaultMediaInfoService(MediaInfoStore& store,
	const MediaInfoCreator::AnalyzerFactory& factory, MediaInfoBlacklist::Ptr blacklist,
	const MediaInfoCreator::Limits& limits):
	_store(store),
	creator(new MediaInfoCreator(factory, blacklist, limits)),
	_callers(0)
{
}


// Also covers a service that was not made by instance() and so never passes through
// releaseInstance().
DefaultMediaInfoService::~DefaultMediaInfoService()
{
	waitUntilIdle();
}


Logging::Tag DefaultMediaInfoService::vxf_getLoggingTag() const
{
	return Logging::Tag(LOGGING_TAG, 0);
}


void DefaultMediaInfoService::enter()
{
	std::lock_guard<std::mutex> lock(_callersMutex);
	++_callers;
}


void DefaultMediaInfoService::leave()
{
	std::lock_guard<std::mutex> lock(_callersMutex);
	// Notified with the mutex held: the waiting thread may destroy the service as soon as it sees
	// 0, and the condition variable with it.
	if (--_callers == 0)
		_callersIdle.notify_all();
}


// Returns at once when nobody is inside. It does not keep new callers from entering.
void DefaultMediaInfoService::waitUntilIdle()
{
	std::unique_lock<std::mutex> lock(_callersMutex);
	_callersIdle.wait(lock, [this] { return _callers == 0; });
}


MediaInfo::Ptr DefaultMediaInfoService::getMediaInfo(const String& path, bool analyzeIfNeeded, bool rejectIncomplete)
{
	const FileInfo fileInfo = Vornex::Foundation::FileInfoProvider::instance().fileInfoForPath(path, 3);
	return getMediaInfo(fileInfo, analyzeIfNeeded, rejectIncomplete);
}


MediaInfo::Ptr DefaultMediaInfoService::getMediaInfo(const FileInfo& fileInfo, bool analyzeIfNeeded,
	bool rejectIncomplete)
{
	return getMediaInfo(fileInfo, analyzeIfNeeded, rejectIncomplete, MediaInfoCreator::IN_TURN);
}


// FIRST puts the analysis ahead of those queued in turn, but behind earlier ones that are also
// first. It may always analyse.
MediaInfo::Ptr DefaultMediaInfoService::getMediaInfoForPlayback(const FileInfo& fileInfo, bool rejectIncomplete)
{
	return getMediaInfo(fileInfo, true, rejectIncomplete, MediaInfoCreator::FIRST);
}


// Gives null if analysis is not allowed and no usable record is stored, or if the analysis was
// cancelled. Any other failure gives a record that carries an error text.
MediaInfo::Ptr DefaultMediaInfoService::getMediaInfo(const FileInfo& fileInfo, bool analyzeIfNeeded,
	bool rejectIncomplete, MediaInfoCreator::Turn turn)
{
	Inside inside(*this);
	const String& path = fileInfo.path;
	const MediaInfoStore::Key key(fileInfo);

	if (!analyzeIfNeeded && !_store.hasMediaInfo(key))
		return MediaInfo::Ptr();

	bool cancelled = false;
	// Must start as false, because createMediaInfo() does not set it for a blacklisted file.
	bool timedOut = false;

	// Applied to stored records only. Each check accepts null, so the first rejection carries
	// through to the end. A fresh analysis is not rechecked: even with rejectIncomplete its result
	// may have errors or no duration.
	auto recheck = [&](MediaInfo::Ptr candidate)
	{
		candidate = checkMissingPlugins(candidate, analyzeIfNeeded);
		if (candidate && rejectIncomplete && rejectsIncomplete(candidate))
			candidate = nullptr;
		return checkH264Profile(candidate);
	};

	MediaInfo::Ptr candidate = recheck(_store.loadMediaInfo(key).mediaInfo);

	// Only a regular file is analysed: a folder, FIFO or device gets the
	// analysis error below at once, and nothing is stored for it.
	if (!candidate && analyzeIfNeeded && Vornex::Foundation::FileUtil::isRegularFile(path))
	{
		// A record stored with the same hash under another key spares the analysis. An empty hash
		// skips this look-up.
		const String hash = ResourceHash::forFile(path);
		if (!hash.empty())
			candidate = recheck(_store.loadMediaInfo(hash).mediaInfo);
		if (candidate)
		{
			// Stored under this file's key too, so that the next call finds it at the first
			// look-up.
			_store.storeMediaInfo(key, candidate);
		}
		else
		{
			{
				// The inner block ends the suspension before the result is stored, so a batch has
				// its connection back by then.
				SessionSuspension suspension(_store);
				candidate = creator->createMediaInfo(path, cancelled, timedOut, turn);
			}
			if (candidate)
			{
				VXF_LOG_DEBUG("File bitrate: %i\n",
					candidate->property(MediaInfo::PROP_AVERAGE_BITRATE, Value::emptyValue()).intValue());
				for (const MediaInfo::Stream::Ptr& stream: *candidate->streams)
				{
					VXF_LOG_DEBUG("Stream %s bitrate: %i\n", stream->name.c_str(),
						stream->property(MediaInfo::PROP_AVERAGE_BITRATE, Value::emptyValue()).intValue());
				}
				// Set before storing, since the record needs its hash to be found by the look-up
				// above.
				candidate->resourceHash = hash;
				_store.storeMediaInfo(key, candidate);
			}
		}
	}

	// Comes after the store calls and runs on each request, so the references reflect what the
	// finder sees now.
	if (candidate && candidate->videoStream())
		loadSubtitleReferences(candidate, fileInfo);

	if (!candidate && analyzeIfNeeded && !cancelled)
	{
		candidate = new MediaInfo;
		// A file that is not regular never reached the creator, so timedOut is still false and it
		// gets PARSE_ERROR.
		candidate->errors->insert(timedOut ? TIMED_OUT_ERROR : PARSE_ERROR);
		// Never stored: the next call tries again.
		candidate->doNotStore = true;
	}
	return candidate;
}


// Collects the finder's references first and the supported embedded subtitle streams after them,
// then adds one numbered stream for each. One reference from the finder and two embedded streams
// become subref0, subref1 and subref2. Gathering them in a list first also avoids adding to the
// streams while they are being iterated.
void DefaultMediaInfoService::loadSubtitleReferences(MediaInfo::Ptr mediaInfo, const FileInfo& fileInfo)
{
	List<SubtitleReference> references(SubtitleFinder::instance().findSubtitlesForFile(fileInfo.path));
	for (const MediaInfo::Stream::Ptr& stream: *mediaInfo->streams)
	{
		if (stream->type != MediaInfo::Stream::TYPE_SUBTITLE)
			continue;
		const String mimeType = stream->property(MediaInfo::PROP_MIME_TYPE, Value::emptyValue()).stringValue();
		if (!Subtitles::isSupportedType(mimeType))
			continue;
		SubtitleReference reference;
		reference.type = SubtitleReference::TYPE_STREAM;
		reference.mimeType = mimeType;
		reference.streamName = stream->name;
		reference.languageCode = stream->property(MediaInfo::PROP_LANGUAGE_CODE, Value::emptyValue()).stringValue();
		reference.setLanguageName(stream->property(MediaInfo::PROP_LANGUAGE_NAME, Value::emptyValue()).stringValue());
		reference.name = stream->property(MediaInfo::PROP_NAME, Value::emptyValue()).stringValue();
		references->push_back(reference);
	}

	int number = 0;
	for (const SubtitleReference& reference: *references)
	{
		MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE,
			"subref" + String::number(number++)));
		// Empty values are left out, so a reader can tell an absent property from a set one.
		if (!reference.languageCode.empty())
			stream->setProperty(MediaInfo::PROP_LANGUAGE_CODE, Value(reference.languageCode));
		const String languageName = reference.languageName();
		if (!languageName.empty())
			stream->setProperty(MediaInfo::PROP_LANGUAGE_NAME, Value(languageName));
		if (!reference.name.empty())
			stream->setProperty(MediaInfo::PROP_NAME, Value(reference.name));
		// With an unknown language code the reference's name replaces the language name set above,
		// so this has to come after it. A track named "Commentary" then shows that as its
		// language.
		if (Language::forCode(reference.languageCode).isUnknown() && !reference.name.empty())
			stream->setProperty(MediaInfo::PROP_LANGUAGE_NAME, Value(reference.name));
		stream->setProperty(MediaInfo::PROP_EXTERNAL, Value(reference.type == SubtitleReference::TYPE_FILE));
		stream->setProperty(MediaInfo::PROP_MIME_TYPE, Value(reference.mimeType));
		stream->setProperty(MediaInfo::PROP_SUBTITLE_REFERENCE, Value(reference.serialize()));
		mediaInfo->addStream(stream);
	}
}


// Counts as one caller's request. If two callers share the analysis of a path, the first
// cancellation leaves it running and the second ends it.
void DefaultMediaInfoService::cancelCreate(const String& path)
{
	Inside inside(*this);
	creator->cancelCreateMediaInfo(path);
}


// Ends queued and running analyses however many callers share them. Requests that come later are
// still accepted.
void DefaultMediaInfoService::cancelAll()
{
	Inside inside(*this);
	creator->cancelAll();
}


void DefaultMediaInfoService::clearBlacklist()
{
	Inside inside(*this);
	creator->blacklist().deleteDatabase();
}


// The handle keeps the session alive, and its shared_ptr destroys the right type despite the void.
// Only analyses on the calling thread find the session. Holding it does not count as being inside
// the service.
std::shared_ptr<void> DefaultMediaInfoService::beginStoreSession()
{
	return std::make_shared<StoreSession>(_store);
}

} } } // namespace Vornex::Tindral::Model
