/*
 * Describes a media file and takes one picture from it with a GStreamer pipeline whose decoder
 * calls back here. analyze builds the pipeline, or seeks the existing one, and returns a future.
 * Autoplug callbacks and pad probes fill mediaInfo, while the appsink in resultSink supplies a
 * picture or preroll. The answer normally waits for a stored result and enough audio data; an end,
 * error or cancellation can send it sooner. mutex guards the request's state, and countsLock,
 * taken alone or inside mutex, guards the audio counts. selfReference keeps the analyzer alive
 * until the answer is out.
 */
#include "Vornex/Tindral/Transcoding/GstMediaAnalyzer.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/ImageUtils.h"
#include "Vornex/Tindral/Transcoding/VideoFrame.h"
#include "Vornex/Tindral/Transcoding/VideoOrientation.h"
#include "Vornex/Tindral/Subtitles/Language.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"

#include <Poco/DateTime.h>
#include <Poco/Event.h>
#include <Poco/File.h>
#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <gst/video/video.h>

#include <cmath>
#include <exception>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::DoNothingOwnershipPolicy;
using Vornex::Foundation::Future;
using Vornex::Foundation::NullType;
using Vornex::Foundation::String;
using Vornex::Foundation::TypeList;
using Model::MediaInfo;
using Model::Value;

namespace {

// checkParsingError takes this text out again when a more specific one stands beside it.
const String GENERIC_STREAM_ERROR = "GStreamer encountered a general stream error.";

bool isHardwareDecoder(GstElementFactory* factory)
{
	return factory && GstUtils::isHardwareAcceleratedDecoder(factory);
}

String factoryLongName(GstElementFactory* factory)
{
	const gchar* name = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME) : nullptr;
	return name ? String(name) : String();
}

// Runs a probe's work and answers with the fallback if it throws, so the caller chooses what
// happens to the data in that case.
template <typename Function>
GstPadProbeReturn guarded(GstPadProbeReturn fallback, Function function)
{
	// No exception may unwind through a streaming thread.
	try
	{
		return function();
	}
	catch (...)
	{
		return fallback;
	}
}

} // namespace

// Gives AC-3 from private streams the same name as other AC-3, so later comparisons such as
// isTrustedBitrateMimeType need only one spelling. Other names pass unchanged.
String mimeTypeFromCapsName(const String& name)
{
	if (name == "audio/x-private1-ac3")
		return "audio/x-ac3";
	return name;
}

// A set holding the general text and one other keeps just the other. A general text that stands
// alone stays, so a failed analysis still reports something.
void checkParsingError(Vornex::Foundation::Set<String>& errors)
{
	if (errors->size() > 1)
		errors->erase(GENERIC_STREAM_ERROR);
}

const GstPadProbeType GstMediaAnalyzer::DATA_PROBE_MASK = GstPadProbeType(
	GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);


namespace {

// Returns a reference the caller has to drop. Before caps are negotiated there are no current
// ones, and the query gives what the pad could carry.
GstCaps* padCaps(GstPad* pad)
{
	GstCaps* caps = gst_pad_get_current_caps(pad);
	return caps ? caps : gst_pad_query_caps(pad, nullptr);
}

// The same shield as guarded, for other result types. Callbacks without a result pass 0 and return
// 0, because Result cannot be void here.
template <typename Result, typename Function>
Result guardedCall(Result fallback, Function function)
{
	// No exception may unwind into GStreamer or GLib.
	try
	{
		return function();
	}
	catch (...)
	{
		return fallback;
	}
}

} // namespace

// ---------------------------------------------------------------------------
// Interface

MediaAnalyzer::Result::Result(const BufferImage& image_, double position_, MediaInfo::Ptr mediaInfo_):
	position(position_),
	mediaInfo(mediaInfo_),
	image(image_)
{
}

MediaAnalyzer::~MediaAnalyzer()
{
}

MediaAnalyzer::Ptr MediaAnalyzer::create(const String& path, bool accurateSeek, bool decodeVideo, Image::Format format)
{
	return Ptr(new GstMediaAnalyzer(path, accurateSeek, decodeVideo, format));
}

// ---------------------------------------------------------------------------
// Sink segments

GstMediaAnalyzer::VideoSinkSegment::VideoSinkSegment(GstBin* bin, GstPad* pad, GstMediaAnalyzer* analyzer):
	StraightPipelineSegment(bin, pad)
{
	// The orientation stage comes before the conversion, so the picture that reaches the sink is
	// already upright.
	VideoOrientation::addStage(*this, pad);
	// The filter after videoconvert pins the sample format to imageFormat, which lets
	// newVideoSample wrap the frame as an Image without converting it again.
	GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
		gst_video_format_to_string(Image::formatToGstVideoFormat(analyzer->imageFormat)), nullptr);
	addAndLinkElementFiltered(createElement("videoconvert"), caps);
	gst_caps_unref(caps);
	GstElement* sink = createElement("appsink");
	if (!sink)
		return;
	// Without async the sink does not hold up the pipeline's state change until it has data, and
	// without sync it hands over samples as fast as they are decoded instead of at playing speed.
	g_object_set(sink, "async", FALSE, "sync", FALSE, "emit-signals", TRUE, nullptr);
	g_signal_connect(sink, "new-sample", G_CALLBACK(_newVideoSample), analyzer);
	g_signal_connect(sink, "eos", G_CALLBACK(_appSinkEOS), analyzer);
	// While another seek is scheduled, this sink belongs to a round nobody waits for. With
	// resultSink null, newVideoSample and appSinkEOS treat its samples and its end as foreign.
	analyzer->resultSink = analyzer->staleRound() ? nullptr : GST_APP_SINK(sink);
	addAndLinkElement(sink);
}

// Ends a stream that is described but not turned into a picture. Its preroll alone is enough for a
// result, with an empty image and the position of the first buffer; later samples are pulled and
// thrown away.
GstMediaAnalyzer::GenericSinkSegment::GenericSinkSegment(GstBin* bin, GstPad* pad, GstMediaAnalyzer* analyzer):
	StraightPipelineSegment(bin, pad)
{
	GstElement* sink = createElement("appsink");
	VXF_LOG_INFO("Linked appsink: %p", sink);
	if (!sink)
		return;
	g_object_set(sink, "async", FALSE, "sync", FALSE, "emit-signals", TRUE, nullptr);
	VXF_LOG_INFO("Connecting signals");
	g_signal_connect(sink, "new-preroll", G_CALLBACK(_newGenericPreroll), analyzer);
	g_signal_connect(sink, "new-sample", G_CALLBACK(_newSample), analyzer);
	g_signal_connect(sink, "eos", G_CALLBACK(_appSinkEOS), analyzer);
	analyzer->resultSink = analyzer->staleRound() ? nullptr : GST_APP_SINK(sink);
	addAndLinkElement(sink);
}

// Gives a stream that supplies no result an element to flow into, so its pad is linked and its
// data and tags still pass the probes.
GstMediaAnalyzer::DummySegment::DummySegment(GstBin* bin, GstPad* pad, GstMediaAnalyzer*):
	StraightPipelineSegment(bin, pad)
{
	addAndLinkElement(createElement("bufferskip"));
}

// ---------------------------------------------------------------------------
// Life cycle

GstMediaAnalyzer::GstMediaAnalyzer(const String& path, bool accurateSeek, bool decodeVideo, Image::Format format):
	accurateSeek(accurateSeek),
	decodeVideo(decodeVideo),
	resultSink(nullptr),
	videoDelayProbeId(0),
	videoDelay(GST_CLOCK_TIME_NONE),
	demuxerSeen(false),
	cancelled(false),
	path(path),
	pipeline(nullptr),
	mediaInfo(new MediaInfo),
	resultStored(false),
	fileSource(nullptr),
	gotVideoSample(false),
	videoSampleCount(0),
	offset(0.0),
	requiredAudioBuffers(0),
	resultSent(false),
	noMorePadsReceived(false),
	// The snapshot's caps filter needs one of the four image formats.
	imageFormat(Image::formatToGstVideoFormat(format) == GST_VIDEO_FORMAT_UNKNOWN ? Image::BGRx : format),
	busWatch(nullptr),
	drainMilliseconds(DRAIN_MILLISECONDS)
{
}

GstMediaAnalyzer::~GstMediaAnalyzer()
{
	// The lock is opened for the change to NULL because that change waits for the streaming
	// threads, and those may be waiting for this mutex in a probe or sink callback.
	mutex.lock();
	VXF_LOG_INFO("Destroying MediaAnalyser");
	if (pipeline)
	{
		mutex.unlock();
		gst_element_set_state(GST_ELEMENT(pipeline), GST_STATE_NULL);
		mutex.lock();
	}
	// Segments and the decoder are released outside the lock: the
	// decoder's own teardown takes the shared mutex.
	AutoPtr<StraightPipelineSegment> oldSink = sinkSegment;
	// Clears the member only: oldSink still holds the segment, which is destroyed after the unlock
	// below.
	removeElements();
	AutoPtr<Decoder> oldDecoder = decoder;
	if (decoder)
	{
		// The decoder may outlive this point through other references, so it must no longer call
		// back into an analyzer that is going away.
		decoder->delegate = nullptr;
		decoder = nullptr;
	}
	// Normally gone already (doDeleteInstance); never removed here under
	// the lock, which a call under way may be waiting for.
	GSource* watch = busWatch;
	busWatch = nullptr;
	const int count = referenceCount();
	if (count != 0 && count != DYING)
		VXF_LOG_WARN("~GstMediaAnalyzer() - refeferenceCount is %i", count);
	GstPipeline* oldPipeline = pipeline;
	pipeline = nullptr;
	mutex.unlock();
	GstUtils::removeBusWatch(watch);
	// Sink and decoder go while oldPipeline still holds the pipeline, since their elements sit
	// inside it.
	oldSink = nullptr;
	oldDecoder = nullptr;
	selfReference = nullptr;
	// The dummy segments take their elements out of the pipeline first.
	dummySegments->clear();
	if (oldPipeline)
		gst_object_unref(oldPipeline);
}

// Moves the destruction to an executor thread. The last reference may be dropped on a streaming
// thread, which cannot stop its own pipeline: the change to NULL would wait for the very thread
// that asks for it.
void GstMediaAnalyzer::deleteInstance()
{
	// Draining is only worth its time when pictures were being decoded, which takes both a video
	// stream and decodeVideo.
	const bool drain = static_cast<bool>(mediaInfo->videoStream()) && decodeVideo;
	if (drain)
		VXF_LOG_LOG("Requested instance delete - scheduling destroy");
	// The policy takes no reference, because the object has none left to share; doDeleteInstance
	// deletes it explicitly.
	Callback<void, TypeList<bool, NullType> > job(this, &GstMediaAnalyzer::doDeleteInstance,
		DoNothingOwnershipPolicy<GstMediaAnalyzer>());
	AsyncExecutor::defaultExecutor()->run<void>(job.bind<0>(!drain));
}

void GstMediaAnalyzer::doDeleteInstance(bool noDrain)
{
	// A bus callback under way finishes before the analyzer goes; none
	// runs afterwards, with or without a main loop.
	GstUtils::removeBusWatch(busWatch);
	// drain sends its event to fileSource without testing it, so the test belongs here. It also
	// skips an analyzer that never built a pipeline.
	if (!noDrain && fileSource)
		drain();
	delete this;
}

void GstMediaAnalyzer::setDrainTime(long milliseconds)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	// A negative time counts as 0, which makes drain look at the bus once without waiting.
	drainMilliseconds = milliseconds < 0 ? 0 : milliseconds;
}

void GstMediaAnalyzer::drain()
{
	// Only the bus and the time are read under the lock. The end event goes out unlocked, as it
	// makes probes and sinks run that take the mutex.
	mutex.lock();
	GstBus* bus = pipeline ? gst_pipeline_get_bus(pipeline) : nullptr;
	const long milliseconds = drainMilliseconds;
	mutex.unlock();
	gst_element_send_event(fileSource, gst_event_new_eos());
	if (!bus)
		return;
	// Done once the end has reached every sink, and waited for no longer
	// than the drain's time: a fixed wait kept each ended analysis's
	// decoder and its pictures alive while the next analyses started.
	// With the watch gone, nothing else reads the bus.
	GstMessage* message = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(milliseconds) * GST_MSECOND,
		GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
	if (message)
		gst_message_unref(message);
	gst_object_unref(bus);
}

Logging::Tag GstMediaAnalyzer::vxf_getLoggingTag() const
{
	// Once there is a pipeline its tag wins; the member serves the messages logged before that.
	return pipeline ? GstUtils::getLoggingTag(GST_OBJECT(pipeline)) : loggingTag;
}

void GstMediaAnalyzer::setLoggingTag(const Logging::Tag& tag)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	loggingTag = tag;
}

MediaInfo::Ptr GstMediaAnalyzer::getMediaInfo() const
{
	return mediaInfo;
}

TranscodingMutex& GstMediaAnalyzer::getMutex()
{
	return mutex;
}

// Starts a request, or replaces the one under way, and returns a future for its answer. The state
// of the old request is reset under the lock before anything new can arrive, and the pipeline is
// started or sought afterwards. The same analyzer can be asked again for another offset: pipeline,
// decoder and the description gathered so far are kept.
Future<MediaAnalyzer::Result> GstMediaAnalyzer::analyze(double offsetSeconds, BitrateMode mode)
{
	// A time before the start, or no number at all, means the start.
	if (!std::isfinite(offsetSeconds) || offsetSeconds < 0.0)
		offsetSeconds = 0.0;
	const double nanoseconds = offsetSeconds * 1e9;
	// The cap keeps the conversion below the 64-bit limit of about 1.845e19; 12.5 s becomes
	// 12500000000 ns.
	const GstClockTime ns = nanoseconds >= 1.8e19 ? static_cast<GstClockTime>(1.8e19) : static_cast<GstClockTime>(nanoseconds);

	mutex.lock();
	VXF_LOG_INFO("Analyzing file %s at offset: %f, bitrate mode: %i", path.c_str(), offsetSeconds, static_cast<int>(mode));
	// Stands for the pending request, so the caller may let go of the analyzer and keep only the
	// future. sendResultAndRelease drops it.
	selfReference = AutoPtr<MediaAnalyzer>(this, true);
	// Sinks of the previous round lose their standing: their samples and ends no longer match
	// resultSink.
	resultSink = nullptr;
	// A waiter on the previous request wakes up.
	result.setCancelled();
	result.notify();
	result = Future<Result>();
	resultStored = false;
	gotVideoSample = false;
	videoSampleCount = 0;
	resultSent = false;
	noMorePadsReceived = false;
	offset = offsetSeconds;
	{
		Vornex::Platform::SpinLockGuard guard(countsLock);
		audioBufferCounts->clear();
		// The number of buffers each audio stream must deliver before its bit rate counts as
		// known. In the remaining modes it is 0, so audioCountsComplete holds at once for any
		// stream. bitrateFromTags is kept, so streams already rated by their tags need no new
		// count.
		requiredAudioBuffers = mode == Precise ? 600 : mode == Fast ? 10 : 0;
	}

	if (pipeline)
	{
		VXF_LOG_LOG("Analyzing file %s with offset %" GST_TIME_FORMAT " - Seeking", path.c_str(), GST_TIME_ARGS(ns));
		// The local reference keeps the decoder alive while the lock is open during doSeek.
		AutoPtr<Decoder> seeker = decoder;
		Decoder::SeekResult seek = Decoder::SeekResultFailed;
		if (seeker)
		{
			// Scheduled under the lock that the start or seek in progress
			// reports under: none of what it brings from here on answers
			// this request.
			const GstClockTime target = seeker->adjustSeekTime(ns);
			if (seeker->scheduleSeekIfInProgress(target))
				seek = Decoder::SeekResultScheduled;
			else
			{
				// The seek runs unlocked because flushing and restarting the pipeline drives
				// callbacks that take the same mutex.
				mutex.unlock();
				seek = seeker->doSeek(target);
				mutex.lock();
			}
		}
		if (seek == Decoder::SeekResultFailed)
		{
			mediaInfo->setProperty(MediaInfo::PROP_SEEKABLE, Value(false));
			// Completes at once, with neither result nor error; nothing more
			// comes for this request, so the request's reference goes too.
			Future<Result> answer = result;
			sendResultAndRelease();
			mutex.unlock();
			return answer;
		}
		mediaInfo->setProperty(MediaInfo::PROP_SEEKABLE, Value(true));
	}
	else
	{
		VXF_LOG_LOG("Analyzing file %s with offset %" GST_TIME_FORMAT " - Creating pipeline", path.c_str(), GST_TIME_ARGS(ns));
		// A new pipeline has a floating reference; sinking it makes the analyzer its owner until
		// the destructor drops it.
		pipeline = GST_PIPELINE(gst_pipeline_new("Snapshot Pipeline"));
		gst_object_ref_sink(pipeline);
		GstUtils::setLoggingTag(pipeline, loggingTag);
		// Our file source: it opens regular files only, and never waits in
		// open() as the stock one does on a FIFO.
		fileSource = gst_element_factory_make("cachedfilesrc", nullptr);
		if (fileSource)
		{
			g_object_set(fileSource, "location", path.c_str(), nullptr);
			gst_bin_add(GST_BIN(pipeline), fileSource);
		}
		busWatch = GstUtils::addBusWatch(pipeline, _busCall, this);
		// The decoder shares the analyzer's mutex and reports to it as its delegate. There is no
		// topology, so pads arrive in padAdded without a meaningful branch.
		decoder = new Decoder(GST_BIN(pipeline), fileSource, mutex, AutoPtr<Topology>(), *this, false);
		decoder->accurateSeek = accurateSeek;
		// A pass that seeks to key frames wants one picture: a decoder of
		// one thread gives it before a frame-threaded one has filled its
		// threads, with a fraction of their pictures.
		decoder->videoDecoderThreads = accurateSeek ? 0 : 1;
		// Only the first request uses the start time; later ones seek. doDurationAvailable may
		// still move it once the length is known.
		decoder->startTime = decoder->adjustSeekTime(ns);
		// Reported through the decoder like any other pipeline error, so handleError records the
		// text and ends the request instead of leaving the caller to wait.
		if (!fileSource)
			decoder->sendError(g_error_new(GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN,
				"Couldn't create element '%s'.", "cachedfilesrc"));
	}

	// When no picture is decoded and no audio is counted, the preroll reached in PAUSED is already
	// the whole result. The other cases need data to keep flowing, which takes PLAYING.
	const GstState state = (!decodeVideo && mode != Precise && mode != Fast) ? GST_STATE_PAUSED : GST_STATE_PLAYING;
	Future<Result> answer = result;
	// The extra reference keeps the pipeline valid after the unlock, when an answer may already
	// have released the analyzer's own.
	GstElement* element = GST_ELEMENT(gst_object_ref(pipeline));
	mutex.unlock();
	// Outside the lock: starting runs decodebin's hooks, which take it.
	gst_element_set_state(element, state);
	gst_object_unref(element);
	return answer;
}

// Meant for a caller whose patience is about to end: it stops waiting for audio. A stream at 120
// of 600 buffers is set to 600 and so passes as complete. The answer then goes out if a result is
// stored; if not, nothing is sent, and the request goes on.
void GstMediaAnalyzer::analyzeWillTimeOut()
{
	{
		Vornex::Platform::SpinLockGuard guard(countsLock);
		for (auto& entry : *audioBufferCounts)
			if (entry.second < requiredAudioBuffers && bitrateFromTags->count(entry.first) == 0)
				entry.second = requiredAudioBuffers;
	}
	sendResultIfEnoughAudioBuffers();
}

void GstMediaAnalyzer::cancel()
{
	VXF_LOG_INFO("Cancelling analysis");
	// Handing the result over may drop the last other reference.
	AutoPtr<MediaAnalyzer> self(this, true);
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	// appSinkEOS checks the flag, so the ends that still arrive from the sinks change nothing.
	cancelled = true;
	eos(true);
}

// Ends the request with what there is. A stored result goes out even if audio counts are still
// short; without one the future is cancelled. Ends of foreign sinks and ends after the answer are
// ignored. The caller holds the mutex.
void GstMediaAnalyzer::eos(bool isResultSink)
{
	if (!isResultSink || resultSent)
		return;
	if (!resultStored)
	{
		VXF_LOG_DEBUG("Setting result snapshot to empty image.");
		result.setCancelled();
	}
	sendResultAndRelease();
}

void GstMediaAnalyzer::sendResultAndRelease()
{
	// Always under the lock that the description's writers hold.
	if (resultStored)
	{
		mediaInfo->calculateBitrates();
		// The answer gets a copy of the description, because probes keep changing mediaInfo as
		// long as the pipeline runs.
		result.holder()->data().mediaInfoAtAnswer = mediaInfo->deepCopy();
	}
	result.notify();
	VXF_LOG_LOG("Notified result, releasing instance");
	resultSent = true;
	// The caller holds a reference of its own (cancel, busCall, analyze) or
	// is a streaming thread of a pipeline the analyzer's destruction stops.
	selfReference = nullptr;
}

// Stores a result with a picture of 0 by 0 pixels, so a description, and any errors in it, reaches
// the caller although there is no snapshot. Setting resultStored makes eos send it instead of
// cancelling the future.
void GstMediaAnalyzer::storeEmptyResult(double position)
{
	result.holder()->setData(new Result(BufferImage(Image::BGRx, 0, 0), position, mediaInfo));
	resultStored = true;
}

// A stream is complete once it has the required number of buffers or its tags gave the bit rate.
// With no audio stream, or with 0 buffers required, the answer is true. It takes countsLock, which
// callers must therefore not hold.
bool GstMediaAnalyzer::audioCountsComplete() const
{
	Vornex::Platform::SpinLockGuard guard(countsLock);
	for (const auto& entry : *audioBufferCounts)
		if (entry.second < requiredAudioBuffers && bitrateFromTags->count(entry.first) == 0)
			return false;
	return true;
}

// Sends the answer when a result is stored and the description is complete enough. With a known
// video stream the stored result suffices; otherwise noMorePads must have been called, as a video
// stream could still turn up. A second call after the answer only logs.
void GstMediaAnalyzer::sendIfCompleteLocked()
{
	const bool hasVideo = static_cast<bool>(mediaInfo->videoStream());
	// Without any video stream the stored result is final once every pad
	// is known: waiting longer would only run into the caller's time-out.
	if (resultStored && (hasVideo || noMorePadsReceived))
	{
		if (resultSent)
			VXF_LOG_TRACE("Result already sent");
		else
			sendResultAndRelease();
	}
	else
		VXF_LOG_TRACE("No video stream (%i) or no data (%i)", hasVideo ? 1 : 0, resultStored ? 1 : 0);
}

// The common last step of the sinks and the audio probes. It takes countsLock and then mutex by
// itself, so callers have to let go of both first: mutex is not recursive.
void GstMediaAnalyzer::sendResultIfEnoughAudioBuffers()
{
	if (!audioCountsComplete())
	{
		VXF_LOG_TRACE("Not enough audio buffers, not sending yet");
		return;
	}
	// Probes still fire while a dying analyzer drains its pipeline.
	if (!retain())
		return;
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		sendIfCompleteLocked();
	}
	// Released after the lock's scope has closed, since this may be the last reference and the
	// mutex is part of the object.
	release();
}

// ---------------------------------------------------------------------------
// Decoder callbacks

// No exception may unwind through decodebin's signals or the decoder's probes.
int GstMediaAnalyzer::autoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory)
{
	// If the choice fails with an exception, decodebin goes on to try the factory as it would
	// without a handler.
	return guardedCall(int(AUTOPLUG_SELECT_TRY), [&] { return doAutoPlugSelect(pad, caps, factory); });
}

gboolean GstMediaAnalyzer::autoPlugContinue(GstPad* pad, GstCaps* caps)
{
	// TRUE lets decodebin keep plugging elements, so a failure here costs some description and not
	// the stream.
	return guardedCall(gboolean(TRUE), [&] { return doAutoPlugContinue(pad, caps); });
}

void GstMediaAnalyzer::unknownType(GstPad* pad, GstCaps* caps)
{
	guardedCall(0, [&] { doUnknownType(pad, caps); return 0; });
}

void GstMediaAnalyzer::durationAvailable(GstClockTime ns)
{
	guardedCall(0, [&] { doDurationAvailable(ns); return 0; });
}

void GstMediaAnalyzer::padAdded(GstPad* pad, AutoPtr<Topology::Branch>)
{
	guardedCall(0, [&] { doPadAdded(pad); return 0; });
}

// Wants all pads, since each stream is to appear in the description even if it yields no picture.
bool GstMediaAnalyzer::shouldAddPad(GstPad*)
{
	return true;
}

void GstMediaAnalyzer::lastCompressedPad(GstPad*, AutoPtr<Topology::Stream>)
{
}

// Records the length and an average bit rate for the whole file, then corrects a start offset too
// near the end. The decoder calls it once the length is known, so the first seek can still use the
// corrected time.
void GstMediaAnalyzer::doDurationAvailable(GstClockTime ns)
{
	const float seconds = static_cast<float>(ns) / 1e9f;
	mediaInfo->setProperty(MediaInfo::PROP_DURATION, Value(static_cast<double>(seconds)));
	// No bit rate without a duration or a readable size.
	Poco::File::FileSize size = 0;
	bool sized = false;
	try
	{
		size = Poco::File(path).getSize();
		sized = true;
	}
	catch (const Poco::Exception& exception)
	{
		VXF_LOG_WARN("Can't read the size of %s: %s", path.c_str(), exception.displayText().c_str());
	}
	if (sized && seconds > 0.0f)
	{
		// A file of 30000000 bytes lasting 120 s gives 250000 bytes, or 2000000 bits, per second.
		const float bits = static_cast<float>(size) / seconds * 8.0f;
		// Checked before the cast, because a float beyond the range of int has no defined
		// conversion. A rate that high is left out.
		if (bits < 2147483647.0f)
		{
			const int bitrate = static_cast<int>(bits);
			// A bit rate already known for the file stays; the average is renewed in any case.
			if (!mediaInfo->hasProperty(MediaInfo::PROP_BITRATE))
				mediaInfo->setProperty(MediaInfo::PROP_BITRATE, Value(bitrate));
			mediaInfo->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, Value(bitrate));
		}
	}
	// An offset too close to the end moves to the middle.
	const GstClockTime minute = 60ULL * GST_SECOND;
	// In a file of 10 minutes, a start at 9:30 lies within the last minute and moves to 5:00,
	// while 9:00 just stays. A file of a minute or less starts at 0.
	if (decoder && decoder->startTime != GST_CLOCK_TIME_NONE && decoder->startTime + minute > ns)
		decoder->startTime = decoder->adjustSeekTime(ns > minute ? ns / 2 : 0);
}

// Connects a new pad to a segment and keeps a single sink as the source of the result. Decoded
// video comes first, then undecoded video, then audio; whatever loses its place or never had one
// ends in a dummy segment. Every pad that is connected gets the tag probe, and audio pads a buffer
// count as well.
void GstMediaAnalyzer::doPadAdded(GstPad* pad)
{
	gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, _dropGapProbe, this, nullptr);
	GstCaps* caps = padCaps(pad);
	const String capsName = GstUtils::getCapsName(caps);
	const String streamName = GstUtils::getStreamName(pad);
	// A pad that cannot be described, for lack of caps, a name or a known type, gets no segment.
	const bool recorded = processStream(pad, caps);
	if (!recorded)
	{
		if (caps)
			gst_caps_unref(caps);
		return;
	}
	// The same stream can appear again after a seek; it is logged only the first time.
	if (!announcedStreams->count(streamName))
	{
		GstElement* decoderElement = GstUtils::getDecoder(pad);
		GstElementFactory* factory = decoderElement ? gst_element_get_factory(decoderElement) : nullptr;
		const String decoderName = factory ? factoryLongName(factory) : String("No Decoder");
		VXF_LOG_INFO("Added pad %s - %s, %s", streamName.c_str(), decoderName.empty() ? "No Decoder" : decoderName.c_str(),
			GstUtils::capsToStringDebug(caps).c_str());
		announcedStreams->insert(streamName);
	}
	if (caps)
		gst_caps_unref(caps);

	// Read before the lambda and the branches below, which all add their elements to this bin.
	GstBin* bin = GST_BIN(pipeline);
	const auto retireSinkSegment = [&]
	{
		// The stream that fed the old sink now ends in a bufferskip.
		GstPad* first = sinkSegment->firstPadReffed();
		GstPad* feeding = first ? gst_pad_get_peer(first) : nullptr;
		if (first)
			gst_object_unref(first);
		sinkSegment = nullptr;
		if (feeding)
		{
			dummySegments->push_back(AutoPtr<StraightPipelineSegment>(new DummySegment(bin, feeding, this)));
			gst_object_unref(feeding);
		}
	};
	// Decoded video replaces any sink there is, even an earlier decoded one, because a picture is
	// worth more than a preroll.
	if (capsName == "video/x-raw")
	{
		if (sinkSegment)
			retireSinkSegment();
		sinkSegment = new VideoSinkSegment(bin, pad, this);
	}
	else if (!GstUtils::isVideo(capsName) || Subtitles::isSubtitleType(capsName))
	{
		// Audio gets the result sink only as long as nothing else has it. Further audio, and
		// subtitles even when they come first, go to a dummy.
		if (GstUtils::isAudio(capsName) && !sinkSegment)
			sinkSegment = new GenericSinkSegment(bin, pad, this);
		else
			dummySegments->push_back(AutoPtr<StraightPipelineSegment>(new DummySegment(bin, pad, this)));
	}
	else if (!sinkSegment)
		sinkSegment = new GenericSinkSegment(bin, pad, this);
	else if (sinkSegment.cast<VideoSinkSegment>())
		return; // a decoded video stream is sampled already
	else
	{
		// The present sink is a generic one, perhaps of an audio stream. Undecoded video takes its
		// place, so the position in the result follows this stream.
		retireSinkSegment();
		sinkSegment = new GenericSinkSegment(bin, pad, this);
	}

	if (GstUtils::isAudio(capsName))
	{
		bool count = false;
		{
			// The entry itself matters: audioCountsComplete only waits for streams in the map, so
			// this one has to be there before its first buffer.
			Vornex::Platform::SpinLockGuard guard(countsLock);
			(*audioBufferCounts)[streamName] = 0;
			count = requiredAudioBuffers > 0;
		}
		// In a mode that counts nothing the probe would cost a lock for each buffer to no effect.
		if (count)
			addProbe(pad, DATA_PROBE_MASK, _countProbe);
	}
	addProbe(pad, DATA_PROBE_MASK, _tagProbe);
}

// True while a scheduled seek still waits for the start or seek in progress. Pads and sinks that
// appear meanwhile belong to a position nobody asks for any more.
bool GstMediaAnalyzer::staleRound() const
{
	return decoder && decoder->seekScheduled();
}

void GstMediaAnalyzer::noMorePads()
{
	if (staleRound())
	{
		VXF_LOG_LOG("No more pads received for a round another seek follows.");
		return;
	}
	VXF_LOG_LOG("No more pads received.");
	// For a file without video this is the last condition in sendIfCompleteLocked. The audio
	// counts are tested first, as that method does not look at them.
	noMorePadsReceived = true;
	if (audioCountsComplete())
		sendIfCompleteLocked();
}

void GstMediaAnalyzer::removeElements()
{
	sinkSegment = nullptr;
}

// ---------------------------------------------------------------------------
// Bus

void GstMediaAnalyzer::busMessage(const GstUtils::BusMessage& bus)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	switch (bus.type)
	{
	case GST_MESSAGE_EOS:
		VXF_LOG_DEBUG("Received Bus EOS (sink is %s)", sinkSegment ? "not null, ignoring" : "null");
		// With a sink segment, the end is taken from the sink's own signal in appSinkEOS, which
		// knows whether it is the result sink. Only a pipeline without one depends on the bus
		// message.
		if (!sinkSegment)
			eos(true);
		break;
	case GST_MESSAGE_ERROR:
		handleError(bus);
		break;
	case GST_MESSAGE_WARNING:
		// Unreadable headers mean no stream will follow, so the request ends now and not at the
		// caller's time-out.
		if (bus.headersUnreadable())
			eos(true);
		break;
	default:
		break;
	}
}

// Sorts an error into one of three outcomes: noted in the description while the analysis goes on,
// merely logged, or recorded and the request ended. busMessage calls it with the mutex held, which
// storeEmptyResult and eos depend on.
void GstMediaAnalyzer::handleError(const GstUtils::BusMessage& error)
{
	const GQuark domain = error.domain;
	const int code = error.code;
	const String& message = error.text;
	const bool stream = domain == GST_STREAM_ERROR;
	const bool core = domain == GST_CORE_ERROR;
	// Encryption is a property of the file, not a failure: it is marked, no error text is stored,
	// and the request continues.
	if (stream && (code == GST_STREAM_ERROR_DECRYPT || code == GST_STREAM_ERROR_DECRYPT_NOKEY))
	{
		mediaInfo->setProperty(MediaInfo::PROP_ENCRYPTED, Value(true));
		return;
	}
	if (!stream && !core && domain != GST_RESOURCE_ERROR && domain != GST_LIBRARY_ERROR
		&& domain != BasePipelineSegment::errorDomain())
	{
		VXF_LOG_WARN("Unhandled error message: %s (%s)\n", message.c_str(), error.debug.c_str());
		return;
	}
	VXF_LOG_ERROR("Received error message: %s (domain %s, code %i, %s)\n", message.c_str(), g_quark_to_string(domain),
		code, error.debug.empty() ? "no debug information" : error.debug.c_str());
	// If a plugin is known to be missing and the error may simply follow from that, the text is
	// left out, as the missing plugin already explains it.
	if (!mediaInfo->hasMissingPlugins() || !error.missingCodecMayCause())
	{
		mediaInfo->errors->insert(message);
		checkParsingError(mediaInfo->errors);
	}
	if ((stream && code == GST_STREAM_ERROR_CODEC_NOT_FOUND) || (core && code == GST_CORE_ERROR_MISSING_PLUGIN))
		return; // the other streams are still described
	// Without a stored result eos would cancel the future and the error texts would not reach the
	// caller. An empty result carries them.
	if (!mediaInfo->errors->empty() && !resultStored)
		storeEmptyResult(0.0);
	eos(true);
}

// ---------------------------------------------------------------------------
// Samples

GstFlowReturn GstMediaAnalyzer::newVideoSample(GstAppSink* sink)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (sink != resultSink)
		return GST_FLOW_OK;
	++videoSampleCount;
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_OK;
	// With an offset of 30 s the first two samples are skipped and the third is the earliest that
	// can be used. From the start of the file the first one will do.
	if (offset > 0.0 && videoSampleCount <= 2)
	{
		// The first frames after a seek to a key frame may still be damaged.
		gst_sample_unref(sample);
		return GST_FLOW_OK;
	}
	// From here on dropVideoProbe stops feeding the video elements, which saves decoding pictures
	// nobody will look at.
	gotVideoSample = true;
	{
		// The inner scope makes sure that the frame is gone before the sample it was made from is
		// released.
		VideoFrame frame(sample);
		if (!resultSent && !resultStored && frame.isValid())
		{
			VXF_LOG_DEBUG("Got video sample - %ix%i, setting it as result", frame.image().width(), frame.image().height());
			if (frame.image().format() == Image::Unknown)
			{
				const char* name = gst_video_format_to_string(frame.videoFormat());
				// Reported, not thrown: this runs on a streaming thread.
				VXF_LOG_ERROR("Can't create Image from %s, only RGBx, RGBA, BGRx and BGRA are supported.",
					name ? name : "unknown");
			}
			else
			{
				// Pixels that are not square are evened out here, so the image can be shown by its
				// width and height alone.
				BufferImage image = ImageUtils::fixImageAspectRatio(frame.image(), frame.parNumerator(), frame.parDenominator());
				const GstClockTime pts = frame.pts();
				const double position = GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<double>(pts) / 1e9 : 0.0;
				result.holder()->setData(new Result(image, position, mediaInfo));
				resultStored = true;
				// sendResultIfEnoughAudioBuffers takes the mutex itself, so it is opened for the
				// call. It is taken again afterwards because the scoped lock will release it on
				// return.
				mutex.unlock();
				sendResultIfEnoughAudioBuffers();
				mutex.lock();
			}
		}
		else
			VXF_LOG_DEBUG("Got video sample - %ix%i but result has already been set", frame.image().width(),
				frame.image().height());
	}
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

// Takes the first buffer of an undecoded stream as proof that the stream can be read, and its time
// as the position. The picture stays empty. In PAUSED this is the only signal that brings a
// result.
GstFlowReturn GstMediaAnalyzer::newGenericPreroll(GstAppSink* sink)
{
	VXF_LOG_INFO("New generic preroll");
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (sink != resultSink)
	{
		VXF_LOG_INFO("from wrong appsink %p %p", resultSink, sink);
		return GST_FLOW_OK;
	}
	GstSample* sample = gst_app_sink_pull_preroll(sink);
	if (resultSent)
		VXF_LOG_DEBUG("Got generic preroll but result has already been set");
	else
	{
		VXF_LOG_DEBUG("Got generic preroll, setting it as result");
		// handleError may have stored an empty result before, which is then kept.
		if (!resultStored)
		{
			GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
			const double position = buffer && GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) / 1e9 : 0.0;
			storeEmptyResult(position);
		}
		// Later samples and this sink's end no longer count.
		resultSink = nullptr;
		// Opened and retaken for the same reason as in newVideoSample: the call locks the mutex
		// itself, and the scoped lock expects to hold it on return.
		mutex.unlock();
		sendResultIfEnoughAudioBuffers();
		mutex.lock();
	}
	if (sample)
		gst_sample_unref(sample);
	return GST_FLOW_OK;
}

// Pulls each sample only to release it, as the appsink would otherwise keep them queued and memory
// would grow with the stream.
GstFlowReturn GstMediaAnalyzer::newSample(GstAppSink* sink)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (sample)
		gst_sample_unref(sample);
	return GST_FLOW_OK;
}

void GstMediaAnalyzer::appSinkEOS(GstAppSink* sink)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (cancelled)
	{
		VXF_LOG_DEBUG("Received AppSink EOS but analysis is already cancelled");
		return;
	}
	VXF_LOG_DEBUG("Received AppSink EOS");
	// The end of another sink passes false, and eos then does nothing: a short second stream must
	// not end the request.
	eos(sink == resultSink);
}

// The static functions from here on fit the signatures of GLib signals and carry the analyzer as
// user data. After an exception they report GST_FLOW_OK, so streaming continues.
GstFlowReturn GstMediaAnalyzer::_newVideoSample(GstAppSink* sink, gpointer analyzer)
{
	return guardedCall(GST_FLOW_OK, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->newVideoSample(sink); });
}

GstFlowReturn GstMediaAnalyzer::_newGenericPreroll(GstAppSink* sink, gpointer analyzer)
{
	return guardedCall(GST_FLOW_OK, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->newGenericPreroll(sink); });
}

GstFlowReturn GstMediaAnalyzer::_newSample(GstAppSink* sink, gpointer analyzer)
{
	return guardedCall(GST_FLOW_OK, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->newSample(sink); });
}

void GstMediaAnalyzer::_appSinkEOS(GstAppSink* sink, gpointer analyzer)
{
	guardedCall(0, [&] { static_cast<GstMediaAnalyzer*>(analyzer)->appSinkEOS(sink); return 0; });
}

gboolean GstMediaAnalyzer::_busCall(GstBus*, GstMessage* message, gpointer analyzer)
{
	return GstUtils::deliverBusMessage(message, *static_cast<GstMediaAnalyzer*>(analyzer), &GstMediaAnalyzer::busMessage);
}

// Counts the buffers of an audio stream and offers the answer after each one. Events other than
// the end of the stream leave the counts alone.
GstPadProbeReturn GstMediaAnalyzer::countProbe(GstPad* pad, GstPadProbeInfo* info)
{
	const GstPadProbeType type = GST_PAD_PROBE_INFO_TYPE(info);
	bool counted = false;
	if ((type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) && GST_PAD_PROBE_INFO_EVENT(info)
		&& GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
	{
		// A stream that ends early will deliver no more buffers: with 40 of 600 it is set to 600,
		// or the answer would wait for the rest until the time-out. The name is looked up before
		// the spin lock to keep that lock short.
		const String name = GstUtils::getStreamName(pad);
		Vornex::Platform::SpinLockGuard guard(countsLock);
		(*audioBufferCounts)[name] = requiredAudioBuffers;
		counted = true;
	}
	else if (type & GST_PAD_PROBE_TYPE_BUFFER)
	{
		const String name = GstUtils::getStreamName(pad);
		Vornex::Platform::SpinLockGuard guard(countsLock);
		auto found = audioBufferCounts->find(name);
		if (found == audioBufferCounts->end())
			(*audioBufferCounts)[name] = 1;
		else
			++found->second;
		counted = true;
	}
	// The spin locks ended with their branches. They have to, because this call takes countsLock
	// again.
	if (counted)
		sendResultIfEnoughAudioBuffers();
	return GST_PAD_PROBE_PASS;
}

GstPadProbeReturn GstMediaAnalyzer::_countProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer)
{
	return guardedCall(GST_PAD_PROBE_PASS, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->countProbe(pad, info); });
}

// Gap events say that no data comes for a while. Stopped at the pad, they do not reach the sink,
// which is left to react to real buffers. The probe needs no analyzer and ignores its user data.
GstPadProbeReturn GstMediaAnalyzer::_dropGapProbe(GstPad*, GstPadProbeInfo* info, gpointer)
{
	if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) && GST_PAD_PROBE_INFO_EVENT(info)
		&& GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_GAP)
		return GST_PAD_PROBE_DROP;
	return GST_PAD_PROBE_PASS;
}

void GstMediaAnalyzer::setRequiredAudioBuffers(int count)
{
	Vornex::Platform::SpinLockGuard guard(countsLock);
	requiredAudioBuffers = count;
}

// Returns -1 for a stream without an entry, which differs from 0, an entry still waiting for its
// first buffer.
int GstMediaAnalyzer::audioBufferCount(const String& streamName) const
{
	Vornex::Platform::SpinLockGuard guard(countsLock);
	auto found = audioBufferCounts->find(streamName);
	return found == audioBufferCounts->end() ? -1 : found->second;
}

bool GstMediaAnalyzer::bitrateFromTag(const String& streamName) const
{
	Vornex::Platform::SpinLockGuard guard(countsLock);
	return bitrateFromTags->count(streamName) > 0;
}

void GstMediaAnalyzer::setGotVideoSample(bool got)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	gotVideoSample = got;
}

// ---------------------------------------------------------------------------
// Caps

MediaInfo::Stream::Ptr GstMediaAnalyzer::getStream(const String& name, GstCaps* caps)
{
	// A stream is made once for each name. Later pads and caps events with the same name get the
	// existing one, so they add to it and do not duplicate it.
	MediaInfo::Stream::Ptr stream = mediaInfo->streamWithName(name);
	if (stream)
		return stream;

	const String capsName = GstUtils::getCapsName(caps);
	if (GstUtils::isAudio(capsName))
	{
		stream = new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, name);
		VXF_LOG_DEBUG("Creating Audio Stream %s with caps %s", name.c_str(), GstUtils::capsToStringDebug(caps).c_str());
	}
	else if (GstUtils::isVideo(capsName))
	{
		if (capsName == "image/jpeg")
		{
			// A still picture such as cover art is no video stream.
			const GstStructure* structure = gst_caps_get_structure(caps, 0);
			gint numerator = 0;
			gint denominator = 1;
			// At 0/1 or 1/2 frames per second the JPEG counts as a still and gets no stream; at
			// 25/1 it is motion JPEG and does. Caps without a frame rate fail the first test and
			// also get a stream.
			if (gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) && denominator != 0
				&& static_cast<float>(numerator) / static_cast<float>(denominator) < 1.0f)
				return MediaInfo::Stream::Ptr();
		}
		stream = new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, name);
		VXF_LOG_DEBUG("Creating Video Stream %s with caps %s", name.c_str(), GstUtils::capsToStringDebug(caps).c_str());
	}
	else if (Subtitles::isSupportedType(capsName))
	{
		stream = new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE, name);
		VXF_LOG_DEBUG("Creating Subtitle Stream %s with caps %s", name.c_str(), GstUtils::capsToStringDebug(caps).c_str());
	}
	else
	{
		// Types that are neither audio, video nor supported subtitles have no stream, which makes
		// processStream return false.
		return MediaInfo::Stream::Ptr();
	}
	// The type is set when the stream is created and not on later calls, so decoded caps such as
	// video/x-raw do not replace the compressed type.
	stream->setProperty(MediaInfo::PROP_MIME_TYPE, Value(mimeTypeFromCapsName(capsName)));
	mediaInfo->addStream(stream);
	return stream;
}

namespace {

// This helper and the two after it leave the property as it was when the caps lack the field, so
// sparse caps do not wipe out what earlier ones gave.
void setInt(Model::PropertyContainer& container, const GstStructure* structure, const char* field, const String& property)
{
	gint value = 0;
	if (gst_structure_get_int(structure, field, &value))
		container.setProperty(property, Value(value));
}

void setText(Model::PropertyContainer& container, const GstStructure* structure, const char* field, const String& property)
{
	const gchar* value = gst_structure_get_string(structure, field);
	if (value)
		container.setProperty(property, Value(String(value)));
}

void setFraction(Model::PropertyContainer& container, const GstStructure* structure, const char* field, const String& property)
{
	gint numerator = 0;
	gint denominator = 0;
	if (gst_structure_get_fraction(structure, field, &numerator, &denominator))
		container.setProperty(property, Value(Model::Fraction(numerator, denominator)));
}

// A quarter turn shows the coded picture's height as its width.
void turnSides(Model::PropertyContainer& stream)
{
	const Value width = stream.property(MediaInfo::PROP_WIDTH, Value::emptyValue());
	const Value height = stream.property(MediaInfo::PROP_HEIGHT, Value::emptyValue());
	// Both sides have to be known, or one would be overwritten without the other. 1920 by 1080
	// becomes 1080 by 1920, and a second turn restores it.
	if (width.type() != Value::TYPE_EMPTY && height.type() != Value::TYPE_EMPTY)
	{
		stream.setProperty(MediaInfo::PROP_WIDTH, height);
		stream.setProperty(MediaInfo::PROP_HEIGHT, width);
	}
	const Value aspect = stream.property(MediaInfo::PROP_PIXEL_ASPECT_RATIO, Value::emptyValue());
	// Pixels of 4:3 become 3:4 when turned. The numerator becomes the new denominator, hence the
	// test that it is above 0.
	if (aspect.type() == Value::TYPE_FRACTION && aspect.fractionValue().numerator > 0)
		stream.setProperty(MediaInfo::PROP_PIXEL_ASPECT_RATIO, Value(Model::Fraction(aspect.fractionValue().denominator,
			aspect.fractionValue().numerator)));
}

bool quarterTurned(const Model::PropertyContainer& stream)
{
	// 90 and 270 degrees leave a remainder and swap the sides; 0 and 180 do not.
	return stream.property(MediaInfo::PROP_ROTATION, Value::emptyValue()).intValue() % 180 != 0;
}

} // namespace

void GstMediaAnalyzer::processVideoStream(MediaInfo::Stream::Ptr stream, GstCaps* caps)
{
	if (!stream || !caps || gst_caps_get_size(caps) == 0)
		return;
	if (GstUtils::getCapsName(caps) == "video/x-h264")
	{
		// The corrected caps are a separate object with its own reference. The fields are read
		// before it is released, because the structure belongs to it.
		GstCaps* fixed = GstUtils::fixH264Caps(caps);
		if (fixed)
		{
			if (gst_caps_get_size(fixed) > 0)
			{
				const GstStructure* structure = gst_caps_get_structure(fixed, 0);
				setText(*stream, structure, "profile", MediaInfo::PROP_H264_PROFILE);
				setText(*stream, structure, "level", MediaInfo::PROP_H264_LEVEL);
				setInt(*stream, structure, "num-ref-frames", MediaInfo::PROP_H264_NUM_REF_FRAMES);
			}
			gst_caps_unref(fixed);
		}
	}
	// The caps overwrite any sides turned earlier, so a stream already known to be rotated has to
	// be turned again below. Caps without a width bring no new sides, and those stored stay as
	// they are.
	const GstStructure* structure = gst_caps_get_structure(caps, 0);
	setInt(*stream, structure, "width", MediaInfo::PROP_WIDTH);
	setInt(*stream, structure, "height", MediaInfo::PROP_HEIGHT);
	setFraction(*stream, structure, "framerate", MediaInfo::PROP_FRAMERATE);
	setFraction(*stream, structure, "pixel-aspect-ratio", MediaInfo::PROP_PIXEL_ASPECT_RATIO);
	setText(*stream, structure, "interlace-mode", MediaInfo::PROP_INTERLACE);
	setInt(*stream, structure, "mpegversion", MediaInfo::PROP_MPEG_VERSION);
	setInt(*stream, structure, "divxversion", MediaInfo::PROP_DIVX_VERSION);
	// Caps give the coded size, before any turn.
	if (quarterTurned(*stream) && gst_structure_has_field(structure, "width"))
		turnSides(*stream);
}

// Stores the rotation from the tags and keeps width, height and pixel shape in step with it. It
// takes the mutex, so the caller must not hold it. Tags and caps may come in either order: if the
// caps are later, processVideoStream does the turning.
void GstMediaAnalyzer::processOrientation(MediaInfo::Stream::Ptr stream, const GstTagList* list)
{
	gchar* text = nullptr;
	// The text serves only to test that the tag is there; the meaning is read from the whole list
	// below.
	if (!stream || stream->type != MediaInfo::Stream::TYPE_VIDEO
		|| !gst_tag_list_get_string(list, GST_TAG_IMAGE_ORIENTATION, &text))
		return;
	g_free(text);
	const int degrees = VideoOrientation::clockwiseDegrees(VideoOrientation::fromTags(list));
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	// Sides are swapped only when the quarter turn changes. From 0 to 90 degrees 1920 by 1080
	// becomes 1080 by 1920; from 90 to 270 it stays, and a repeated tag does no harm.
	const bool turnedBefore = quarterTurned(*stream);
	stream->setProperty(MediaInfo::PROP_ROTATION, Value(degrees));
	if (turnedBefore != quarterTurned(*stream))
		turnSides(*stream);
}

void GstMediaAnalyzer::processAudioStream(MediaInfo::Stream::Ptr stream, GstCaps* caps)
{
	if (!stream || !caps || gst_caps_get_size(caps) == 0)
		return;
	const GstStructure* structure = gst_caps_get_structure(caps, 0);
	setInt(*stream, structure, "mpegversion", MediaInfo::PROP_MPEG_VERSION);
	setInt(*stream, structure, "rate", MediaInfo::PROP_SAMPLE_RATE);
	setInt(*stream, structure, "channels", MediaInfo::PROP_CHANNELS);
	// Other formats use no layer in this sense, so it is read for MPEG audio alone.
	if (GstUtils::getCapsName(caps) == "audio/mpeg")
		setInt(*stream, structure, "layer", MediaInfo::PROP_MPEG_1_LAYER);
}

// Writes the same facts either to the file's format properties or to a stream's codec properties.
// Unknown codecs have an empty description and leave those properties alone, but the caps are
// stored in every case.
void GstMediaAnalyzer::setDescriptions(Model::PropertyContainer& container, GstCaps* caps, bool forFile)
{
	const String description = GstUtils::getLongCodecDescription(caps);
	if (!description.empty())
	{
		container.setProperty(forFile ? MediaInfo::PROP_FORMAT_DESCRIPTION : MediaInfo::PROP_CODEC_DESCRIPTION,
			Value(description));
		container.setProperty(forFile ? MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT : MediaInfo::PROP_CODEC_DESCRIPTION_SHORT,
			Value(GstUtils::getShortCodecDescription(description)));
	}
	container.setProperty(MediaInfo::PROP_CAPS, Value(GstUtils::capsToString(caps)));
}

// Creates or updates the stream a pad belongs to. The result tells whether there is such a stream;
// false means no caps, no name or an unsupported type. It may run many times for one stream, as
// autoplugging, new pads and caps events all lead here.
bool GstMediaAnalyzer::processStream(GstPad* pad, GstCaps* caps)
{
	if (!caps || gst_caps_get_size(caps) == 0)
		return false;
	const String name = GstUtils::getStreamName(pad);
	if (name.empty())
		return false;
	MediaInfo::Stream::Ptr stream = getStream(name, caps);
	if (!stream)
		return false;

	if (stream->type == MediaInfo::Stream::TYPE_VIDEO)
		processVideoStream(stream, caps);
	else if (stream->type == MediaInfo::Stream::TYPE_AUDIO)
		processAudioStream(stream, caps);

	gint bitrate = 0;
	// The structure belongs to the caps and is only borrowed, so nothing has to be freed.
	if (gst_structure_get_int(gst_caps_get_structure(caps, 0), "bitrate", &bitrate))
	{
		stream->setProperty(MediaInfo::PROP_BITRATE, Value(bitrate));
		// A bit rate stated by the caps needs no buffer counting.
		Vornex::Platform::SpinLockGuard guard(countsLock);
		(*audioBufferCounts)[name] = requiredAudioBuffers;
	}

	const String capsName = GstUtils::getCapsName(caps);
	// Raw caps describe the decoder's output. A stream first seen decoded has no description yet
	// and takes even these.
	if ((capsName == "video/x-raw" || capsName == "audio/x-raw") && stream->hasProperty(MediaInfo::PROP_CODEC_DESCRIPTION))
		return true; // decoded caps never replace the compressed stream's description
	setDescriptions(*stream, caps, false);
	return true;
}

// Decides for each candidate element whether decodebin skips it, tries it or exposes the pad as it
// is. Audio stays compressed if a decoder could take it, and video does too unless a snapshot is
// wanted.
int GstMediaAnalyzer::doAutoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory)
{
	// Hardware decoders are left out, so decodebin goes on to the next candidate.
	if (isHardwareDecoder(factory))
		return AUTOPLUG_SELECT_SKIP;

	const String capsName = GstUtils::getCapsName(caps);
	const bool decoder = factory && GstUtils::isDecoder(factory);
	if (decoder && GstUtils::isAudio(capsName))
	{
		// Compressed audio is described undecoded once a decoder for it is
		// known to exist.
		GstElement* element = gst_element_factory_create(factory, nullptr);
		if (!element)
			return AUTOPLUG_SELECT_TRY;
		// The element is a probe for one question and never joins the pipeline. Sinking the
		// floating reference makes it ours to release a few lines on.
		gst_object_ref_sink(element);
		GstPad* sink = gst_element_get_static_pad(element, "sink");
		const bool accepts = sink && gst_pad_query_accept_caps(sink, caps);
		if (sink)
			gst_object_unref(sink);
		gst_element_set_state(element, GST_STATE_NULL);
		gst_object_unref(element);
		// A factory that refuses the caps is not evidence of a usable decoder, so decodebin tries
		// it in the normal way. LPCM is passed on as well and is not exposed.
		if (!accepts || capsName.find("lpcm") != String::npos)
			return AUTOPLUG_SELECT_TRY;
		VXF_LOG_DEBUG("Ignoring decoder factory %s - exposing pad", factoryLongName(factory).c_str());
		return AUTOPLUG_SELECT_EXPOSE;
	}

	const bool videoDecoder = decoder && GstUtils::isVideo(capsName);
	if (!decodeVideo)
	{
		// Exposing the compressed pad ends the chain before any video decoder starts, and the
		// stream then gets a generic sink in doPadAdded.
		if (videoDecoder)
		{
			VXF_LOG_DEBUG("Ignoring decoder factory %s - exposing pad", factoryLongName(factory).c_str());
			return AUTOPLUG_SELECT_EXPOSE;
		}
	}
	else if (videoDecoder && videoDelayProbeId == 0)
	{
		// Only the first video decoder offered installs the delay probe; the stored id keeps later
		// candidates from adding a second one, which would shift the times twice.
		GstPad* realPad = GstUtils::getRealPad(pad);
		if (realPad)
		{
			videoDelayProbeId = gst_pad_add_probe(realPad, DATA_PROBE_MASK, _videoDelayProbe, this, nullptr);
			gst_object_unref(realPad);
		}
		return AUTOPLUG_SELECT_TRY;
	}
	VXF_LOG_DEBUG("Trying decoder factory %s", factoryLongName(factory).c_str());
	return AUTOPLUG_SELECT_TRY;
}

// Passes this object as user data without a reference. That holds because the destructor stops the
// pipeline, and with it the probes, before the object is gone. A null pad is ignored.
void GstMediaAnalyzer::addProbe(GstPad* pad, GstPadProbeType mask, GstPadProbeCallback callback)
{
	if (pad)
		gst_pad_add_probe(pad, mask, callback, this, nullptr);
}

// Describes what passes each stage of the chain and sets the probes on the way. Until a demuxer
// appears, the caps are those of the file; from the demuxer's own pads on, they are those of
// streams. It always lets decodebin continue.
gboolean GstMediaAnalyzer::doAutoPlugContinue(GstPad* pad, GstCaps* caps)
{
	GstPad* realPad = GstUtils::getRealPad(pad);
	GstElement* element = realPad ? gst_pad_get_parent_element(realPad) : nullptr;
	const bool isDemuxer = element && GstUtils::isDemuxer(element);
	// Set before the test below, so that the first pad of the demuxer is already treated as a
	// stream.
	if (isDemuxer)
		demuxerSeen = true;

	const String capsName = GstUtils::getCapsName(caps);
	bool result = true;
	if (demuxerSeen)
	{
		if (!isDemuxer && element && decodeVideo && GstUtils::isVideo(capsName))
		{
			// Once the snapshot frame is taken, the element is fed no more;
			// the pad flag makes each element get the probe once.
			GstPad* sink = gst_element_get_static_pad(element, "sink");
			if (sink)
			{
				if (!GST_OBJECT_FLAG_IS_SET(sink, GST_PAD_FLAG_LAST))
				{
					// The probe sits on the pad that feeds the element, so dropped buffers do not
					// reach its sink at all.
					GstPad* peer = gst_pad_get_peer(sink);
					addProbe(peer, DATA_PROBE_MASK, _dropVideoProbe);
					if (peer)
						gst_object_unref(peer);
					GST_OBJECT_FLAG_SET(sink, GST_PAD_FLAG_LAST);
				}
				gst_object_unref(sink);
			}
		}
		result = processStream(pad, caps);
		if (isDemuxer)
		{
			// The demuxer is the best source of tags, and processTagList accepts its bit rates
			// over those found downstream. H.264 gets its delay probe later, behind the
			// H264Processor.
			addProbe(realPad, DATA_PROBE_MASK, _tagProbe);
			if (capsName != "video/x-h264")
				addProbe(realPad, DATA_PROBE_MASK, _dataDelayProbe);
		}
	}
	else if (caps && gst_caps_get_size(caps) > 0 && !mediaInfo->hasProperty(MediaInfo::PROP_MIME_TYPE))
	{
		// The whole file's caps, ahead of any demuxer.
		mediaInfo->setProperty(MediaInfo::PROP_MIME_TYPE, Value(mimeTypeFromCapsName(capsName)));
		setDescriptions(*mediaInfo, caps, true);
	}

	if (element)
	{
		// The factory is borrowed from the element and needs no release, unlike the element and
		// the pads here.
		GstElementFactory* factory = gst_element_get_factory(element);
		const gchar* typeName = factory ? g_type_name(gst_element_factory_get_element_type(factory)) : nullptr;
		if (typeName && String(typeName) == "H264Processor")
		{
			g_object_set(element, "max-queued-frames", 50, nullptr);
			GstPad* src = gst_element_get_static_pad(element, "src");
			// Both probes look at the output, where the timestamps are those after this element's
			// work. Missing ones are recorded on the stream, and the first valid one gives the
			// data delay.
			addProbe(src, DATA_PROBE_MASK, _missingTimestampsProbe);
			addProbe(src, DATA_PROBE_MASK, _dataDelayProbe);
			if (src)
				gst_object_unref(src);
		}
		gst_object_unref(element);
	}
	if (realPad)
		gst_object_unref(realPad);
	return result;
}

// Without a stream name the type concerns the whole file, so the mark goes on the file. Otherwise
// the stream is described as far as its caps allow and marked itself; hasMissingPlugins in
// handleError can then explain later errors.
void GstMediaAnalyzer::doUnknownType(GstPad* pad, GstCaps* caps)
{
	const String name = GstUtils::getStreamName(pad);
	if (name.empty())
	{
		mediaInfo->setProperty(MediaInfo::PROP_MISSING_PLUGIN, Value(true));
		return;
	}
	processStream(pad, caps);
	MediaInfo::Stream::Ptr stream = getStream(name, caps);
	if (stream)
		stream->setProperty(MediaInfo::PROP_MISSING_PLUGIN, Value(true));
}

// ---------------------------------------------------------------------------
// Tags

namespace {

// For these types a bit rate is accepted from any element, not just from a demuxer.
bool isTrustedBitrateMimeType(const String& mimeType)
{
	return mimeType == "audio/x-ac3" || mimeType == "audio/x-eac3" || mimeType == "audio/x-dts";
}

} // namespace

// Moves the tags of one event into the description and leaves the list empty. Bit rates come first
// because the answer may be waiting for them; then global tags go to the file and stream tags to
// the pad's stream. It runs without the mutex, which the setters take one by one.
void GstMediaAnalyzer::processTagList(GstTagList* list, GstPad* pad)
{
	if (!list)
		return;
	const String name = GstUtils::getStreamName(pad);

	guint bitrate = 0;
	if (gst_tag_list_get_uint(list, GST_TAG_BITRATE, &bitrate))
	{
		// Held from the look-up to the mark: a stream counts as complete once
		// its tags gave the bit rate, so the values are written first.
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		MediaInfo::Stream::Ptr stream = name.empty() ? MediaInfo::Stream::Ptr() : mediaInfo->streamWithName(name);
		bool trusted = false;
		if (stream && stream->type == MediaInfo::Stream::TYPE_AUDIO)
		{
			// Trust depends on who sent the tag: a demuxer reads the rate from the container,
			// while elements further on may only estimate it.
			GstElement* owner = gst_pad_get_parent_element(pad);
			trusted = (owner && GstUtils::isDemuxer(owner))
				|| isTrustedBitrateMimeType(stream->property(MediaInfo::PROP_MIME_TYPE).stringValue());
			if (owner)
				gst_object_unref(owner);
		}
		bool fromTags = false;
		{
			// The spin lock is taken inside the mutex here, the same order as in analyze. Taking
			// them the other way round elsewhere could deadlock.
			Vornex::Platform::SpinLockGuard guard(countsLock);
			fromTags = bitrateFromTags->count(name) > 0;
		}
		// Once a trusted source gave the bit rates, parsers and decoders
		// further downstream no longer change them.
		if (stream && (trusted || !fromTags))
		{
			// The variants that do not lock are needed, since the mutex is already held. Each
			// removes its tag from the list, so a list holding only rates is empty afterwards.
			setTagUIntLocked(list, GST_TAG_BITRATE, *stream, MediaInfo::PROP_BITRATE, true);
			setTagUIntLocked(list, GST_TAG_MAXIMUM_BITRATE, *stream, MediaInfo::PROP_MAXIMUM_BITRATE, true);
			setTagUIntLocked(list, GST_TAG_MINIMUM_BITRATE, *stream, MediaInfo::PROP_MINIMUM_BITRATE, true);
		}
		if (trusted)
		{
			// From now on audioCountsComplete no longer waits for buffers of this stream. The
			// answer itself goes out with the next call that checks.
			Vornex::Platform::SpinLockGuard guard(countsLock);
			bitrateFromTags->insert(name);
		}
	}

	// gst_tag_list_is_empty is asked after the bit rates were taken out, which spares the long
	// walk below for lists that held nothing else.
	if (gst_tag_list_is_empty(list))
		return;

	if (gst_tag_list_get_scope(list) == GST_TAG_SCOPE_GLOBAL)
	{
		MediaInfo& info = *mediaInfo;
		setTagString(list, GST_TAG_TITLE, info, MediaInfo::PROP_NAME, true);
		setTagString(list, GST_TAG_TITLE_SORTNAME, info, MediaInfo::PROP_NAME_SORT, true);
		setTagString(list, GST_TAG_ARTIST, info, MediaInfo::PROP_ARTIST, true);
		setTagString(list, GST_TAG_ARTIST_SORTNAME, info, MediaInfo::PROP_ARTIST_SORT, true);
		setTagString(list, GST_TAG_ALBUM_ARTIST, info, MediaInfo::PROP_ALBUM_ARTIST, true);
		setTagString(list, GST_TAG_ALBUM_ARTIST_SORTNAME, info, MediaInfo::PROP_ALBUM_ARTIST_SORT, true);
		setTagString(list, GST_TAG_ALBUM, info, MediaInfo::PROP_ALBUM, true);
		setTagString(list, GST_TAG_ALBUM_SORTNAME, info, MediaInfo::PROP_ALBUM_SORT, true);
		setTagUInt(list, GST_TAG_TRACK_NUMBER, info, MediaInfo::PROP_TRACK_NUMBER, true);
		setTagUInt(list, GST_TAG_TRACK_COUNT, info, MediaInfo::PROP_TRACK_COUNT, true);
		setTagUInt(list, GST_TAG_ALBUM_VOLUME_NUMBER, info, MediaInfo::PROP_ALBUM_VOLUME_NUMBER, true);
		setTagUInt(list, GST_TAG_ALBUM_VOLUME_COUNT, info, MediaInfo::PROP_ALBUM_VOLUME_COUNT, true);
		setTagString(list, GST_TAG_GENRE, info, MediaInfo::PROP_GENRE, true);
		setTagString(list, GST_TAG_SHOW_NAME, info, MediaInfo::PROP_SHOW_NAME, true);
		setTagString(list, GST_TAG_SHOW_SORTNAME, info, MediaInfo::PROP_SHOW_NAME_SORT, true);
		setTagUInt(list, GST_TAG_SHOW_SEASON_NUMBER, info, MediaInfo::PROP_SHOW_SEASON_NUMBER, true);
		setTagUInt(list, GST_TAG_SHOW_EPISODE_NUMBER, info, MediaInfo::PROP_SHOW_EPISODE_NUMBER, true);
		setTagDate(list, GST_TAG_DATE, info, MediaInfo::PROP_DATE, true);
		setTagDateTime(list, GST_TAG_DATE_TIME, info, MediaInfo::PROP_TIMESTAMP, true);
		setTagString(list, GST_TAG_COPYRIGHT, info, MediaInfo::PROP_COPYRIGHT, true);
		setTagString(list, GST_TAG_COMMENT, info, MediaInfo::PROP_COMMENT, true);
		setTagString(list, GST_TAG_DESCRIPTION, info, MediaInfo::PROP_DESCRIPTION, true);
		// Artwork alone is not overwritten: the first preview image stays, and later ones are not
		// even extracted.
		setTagSample(list, GST_TAG_PREVIEW_IMAGE, info, MediaInfo::PROP_ARTWORK, MediaInfo::PROP_ARTWORK_HASH, false);
	}

	MediaInfo::Stream::Ptr stream;
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		if (!name.empty())
			stream = mediaInfo->streamWithName(name);
	}
	// Global tags never change a stream, even when they arrive on its pad, so a film's title does
	// not become the name of its audio track.
	if (stream && gst_tag_list_get_scope(list) == GST_TAG_SCOPE_STREAM)
	{
		setTagString(list, GST_TAG_LANGUAGE_CODE, *stream, MediaInfo::PROP_LANGUAGE_CODE, true);
		setTagString(list, GST_TAG_LANGUAGE_NAME, *stream, MediaInfo::PROP_LANGUAGE_NAME, true);
		setTagString(list, GST_TAG_TITLE, *stream, MediaInfo::PROP_NAME, true);
		setTagUInt(list, GST_TAG_NOMINAL_BITRATE, *stream, MediaInfo::PROP_NOMINAL_BITRATE, true);
		setTagString(list, GST_TAG_ENCODER, *stream, MediaInfo::PROP_ENCODER, true);
		// Runs after both language tags, as it normalizes the code and fills in the name only if
		// none was given.
		fixLanguage(stream);
		setTagBoolean(list, "H264IDRFramePresent", *stream, MediaInfo::PROP_H264_IDR_FRAME_PRESENT);
		// Reads the orientation without removing it; the loop below clears it with the rest.
		processOrientation(stream, list);
	}

	// No tag of this event reaches the elements downstream.
	while (gst_tag_list_n_tags(list) > 0)
		gst_tag_list_remove_tag(list, gst_tag_list_nth_tag_name(list, 0));
}

// Answers under the lock but releases it again, which lets the callers parse a date or extract a
// picture without holding up the streaming threads.
bool GstMediaAnalyzer::mayWrite(const Model::PropertyContainer& container, const String& property, bool overwrite)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	return overwrite || !container.hasProperty(property);
}

void GstMediaAnalyzer::setLocked(Model::PropertyContainer& container, const String& property, const Value& value)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	container.setProperty(property, value);
}

// The tag is removed whether or not it was written. The text is allocated by GStreamer and freed
// here; g_free accepts null, so the path that reads nothing needs no test.
void GstMediaAnalyzer::setTagString(GstTagList* list, const String& tag, Model::PropertyContainer& container,
	const String& property, bool overwrite)
{
	if (gst_tag_list_get_tag_size(list, tag.c_str()) == 0)
		return;
	gchar* value = nullptr;
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		if ((overwrite || !container.hasProperty(property)) && gst_tag_list_get_string(list, tag.c_str(), &value) && value)
			container.setProperty(property, Value(String(value)));
	}
	g_free(value);
	gst_tag_list_remove_tag(list, tag.c_str());
}

// Locks and passes on. Code that already holds the mutex has to call the Locked variant directly.
void GstMediaAnalyzer::setTagUInt(GstTagList* list, const String& tag, Model::PropertyContainer& container,
	const String& property, bool overwrite)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	setTagUIntLocked(list, tag, container, property, overwrite);
}

void GstMediaAnalyzer::setTagUIntLocked(GstTagList* list, const String& tag, Model::PropertyContainer& container,
	const String& property, bool overwrite)
{
	if (gst_tag_list_get_tag_size(list, tag.c_str()) == 0)
		return;
	guint value = 0;
	if ((overwrite || !container.hasProperty(property)) && gst_tag_list_get_uint(list, tag.c_str(), &value))
		container.setProperty(property, Value(static_cast<int>(value)));
	gst_tag_list_remove_tag(list, tag.c_str());
}

// Overwrites without asking. A tag name that no element has registered with GStreamer is passed
// over before the list is searched.
void GstMediaAnalyzer::setTagBoolean(GstTagList* list, const String& tag, Model::PropertyContainer& container,
	const String& property)
{
	if (!gst_tag_exists(tag.c_str()) || gst_tag_list_get_tag_size(list, tag.c_str()) == 0)
		return;
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		gboolean value = FALSE;
		if (gst_tag_list_get_boolean(list, tag.c_str(), &value))
			container.setProperty(property, Value(value ? true : false));
	}
	gst_tag_list_remove_tag(list, tag.c_str());
}

void GstMediaAnalyzer::setTagDate(GstTagList* list, const String& tag, Model::PropertyContainer& container,
	const String& property, bool overwrite)
{
	// Returning here leaves the tag in the list; the final loop of processTagList removes it.
	if (!mayWrite(container, property, overwrite))
		return;
	GDate* date = nullptr;
	if (!gst_tag_list_get_date(list, tag.c_str(), &date) || !date)
		return;
	if (g_date_valid(date))
	{
		const int year = g_date_get_year(date);
		const int month = g_date_get_month(date);
		const int day = g_date_get_day(date);
		// A date without a time is stored as midnight UTC. Poco checks the parts first, since its
		// constructor does not accept invalid ones.
		if (Poco::DateTime::isValid(year, month, day))
			setLocked(container, property, Value(Poco::DateTime(year, month, day).timestamp()));
	}
	g_date_free(date);
	gst_tag_list_remove_tag(list, tag.c_str());
}

void GstMediaAnalyzer::setTagDateTime(GstTagList* list, const String& tag, Model::PropertyContainer& container,
	const String& property, bool overwrite)
{
	if (!mayWrite(container, property, overwrite))
		return;
	GstDateTime* dateTime = nullptr;
	if (!gst_tag_list_get_date_time(list, tag.c_str(), &dateTime) || !dateTime)
		return;
	// A GstDateTime may hold just a year or a month. Only a full date with hour and minute makes
	// an instant; missing seconds count as 0.
	if (gst_date_time_has_year(dateTime) && gst_date_time_has_month(dateTime) && gst_date_time_has_day(dateTime)
		&& gst_date_time_has_time(dateTime))
	{
		const int year = gst_date_time_get_year(dateTime);
		const int month = gst_date_time_get_month(dateTime);
		const int day = gst_date_time_get_day(dateTime);
		const int hour = gst_date_time_get_hour(dateTime);
		const int minute = gst_date_time_get_minute(dateTime);
		const int second = gst_date_time_has_second(dateTime) ? gst_date_time_get_second(dateTime) : 0;
		if (Poco::DateTime::isValid(year, month, day, hour, minute, second))
		{
			// The tag's wall-clock time less its zone's offset is UTC.
			const double offsetHours = gst_date_time_get_time_zone_offset(dateTime);
			// 18:30 with an offset of 2 hours loses 7200000000 microseconds and is stored as 16:30
			// UTC.
			Poco::Timestamp instant = Poco::DateTime(year, month, day, hour, minute, second).timestamp();
			instant -= static_cast<Poco::Timestamp::TimeDiff>(offsetHours * 3600.0 * 1000000.0);
			setLocked(container, property, Value(instant));
		}
	}
	gst_date_time_unref(dateTime);
	gst_tag_list_remove_tag(list, tag.c_str());
}

// Stores a picture with its type, taken from the sample's caps, and if a hash property is named
// also the SHA-1 of its bytes, so pictures can be compared without their data.
void GstMediaAnalyzer::setTagSample(GstTagList* list, const String& tag, Model::PropertyContainer& container,
	const String& property, const String& hashProperty, bool overwrite)
{
	if (gst_tag_list_get_tag_size(list, tag.c_str()) == 0)
		return;
	GstSample* sample = nullptr;
	if (mayWrite(container, property, overwrite) && gst_tag_list_get_sample(list, tag.c_str(), &sample) && sample)
	{
		const String mimeType = GstUtils::getCapsName(gst_sample_get_caps(sample));
		GstBuffer* buffer = gst_sample_get_buffer(sample);
		if (buffer)
		{
			// The bytes are extracted before the lock is taken, as a cover picture may be large.
			const Vornex::Foundation::Buffer bytes = GstUtils::extractBuffer(buffer);
			Poco::ScopedLock<TranscodingMutex> lock(mutex);
			container.setProperty(property, Value(bytes, mimeType));
			if (!hashProperty.empty())
				container.setProperty(hashProperty, Value(bytes.SHA1()));
		}
		gst_sample_unref(sample);
	}
	gst_tag_list_remove_tag(list, tag.c_str());
}

// Brings codes for one language to a single spelling, the first in its list, and adds the
// language's name if the tags gave none. An unknown code is left as it came.
void GstMediaAnalyzer::fixLanguage(MediaInfo::Stream::Ptr stream)
{
	if (!stream)
		return;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (!stream->hasProperty(MediaInfo::PROP_LANGUAGE_CODE, Value::TYPE_STRING))
		return;
	const Subtitles::Language& language =
		Subtitles::Language::forCode(stream->property(MediaInfo::PROP_LANGUAGE_CODE).stringValue());
	if (!language.isUnknown() && !language.codes()->empty())
		stream->setProperty(MediaInfo::PROP_LANGUAGE_CODE, Value(language.codes()->front()));
	if (stream->property(MediaInfo::PROP_LANGUAGE_NAME).stringValue().empty())
		stream->setProperty(MediaInfo::PROP_LANGUAGE_NAME, Value(language.name()));
}

// ---------------------------------------------------------------------------
// Probes

GstPadProbeReturn GstMediaAnalyzer::tagProbe(GstPad* pad, GstPadProbeInfo* info)
{
	// An unlinked pad leads nowhere yet, so its events are let through unread.
	if (!gst_pad_is_linked(pad) || !(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM))
		return GST_PAD_PROBE_OK;
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	if (!event)
		return GST_PAD_PROBE_OK;
	if (GST_EVENT_TYPE(event) == GST_EVENT_TAG)
	{
		GstTagList* list = nullptr;
		gst_event_parse_tag(event, &list);
		if (list)
		{
			// The event's list is shared and immutable: work on a copy and
			// hand the emptied copy on in a new event.
			GstTagList* copy = gst_tag_list_copy(list);
			// Called without the mutex because the setters inside lock it themselves.
			processTagList(copy, pad);
			GstEvent* replacement = gst_event_new_tag(copy);
			// The sequence number ties the new event to the same operation as the old one. The old
			// event is released because the probe's info now owns the replacement.
			gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
			gst_event_unref(event);
			GST_PAD_PROBE_INFO_DATA(info) = replacement;
		}
	}
	else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
	{
		GstCaps* caps = nullptr;
		gst_event_parse_caps(event, &caps);
		// Caps may change in mid-stream, and each change updates the description. processStream
		// does not lock the mutex itself, so it is taken here.
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		processStream(pad, caps);
	}
	return GST_PAD_PROBE_OK;
}

// Measures once for each pad how late its data begins. It stays in place until a buffer with a
// usable time and a segment arrive, then writes the value and removes itself.
GstPadProbeReturn GstMediaAnalyzer::dataDelayProbe(GstPad* pad, GstPadProbeInfo* info)
{
	if (!(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER))
		return GST_PAD_PROBE_PASS;
	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!buffer)
		return GST_PAD_PROBE_PASS;
	// The decoding time comes first in file order; the presentation time stands in when there is
	// none.
	const GstClockTime time = GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
	if (!GST_CLOCK_TIME_IS_VALID(time))
		return GST_PAD_PROBE_PASS;
	GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
	if (!event)
		return GST_PAD_PROBE_PASS;
	const GstSegment* segment = nullptr;
	gst_event_parse_segment(event, &segment);
	// The position in the file's own timeline: demuxers whose segments start
	// at the first data (MPEG-TS, MPEG-PS) put it at running time 0 however
	// late the data begins; elsewhere the two are the same. A first decoding
	// time before the segment's start (MPEG-PS starts its segment at the
	// first picture's presentation) still counts: read as none, it made a
	// file that starts half a second in count as starting at 0.
	guint64 position = 0;
	const int sign = segment ? gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME, time, &position) : 0;
	gst_event_unref(event);
	// With a segment that starts at 1 s and has stream time 1 s, a first decoding time of 1.5 s
	// gives a delay of 1.5 s, where running time would say 0.5 s. A negative position counts as 0.
	const double delay = sign > 0 ? static_cast<double>(position) / 1e9 : 0.0;

	const String name = GstUtils::getStreamName(pad);
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	MediaInfo::Stream::Ptr stream = mediaInfo->streamWithName(name);
	// The first value stays: after a seek, or on a second pad of the same stream, the first buffer
	// no longer tells where the data begins.
	if (stream && !stream->hasProperty(MediaInfo::PROP_DATA_DELAY))
		stream->setProperty(MediaInfo::PROP_DATA_DELAY, Value(delay));
	return GST_PAD_PROBE_REMOVE;
}

// Stays on the pad for the whole run, as timestamps may be missing on any buffer. One such buffer
// marks the stream for good.
GstPadProbeReturn GstMediaAnalyzer::missingTimestampsProbe(GstPad* pad, GstPadProbeInfo* info)
{
	if (!(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER))
		return GST_PAD_PROBE_PASS;
	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!buffer || GST_BUFFER_PTS_IS_VALID(buffer))
		return GST_PAD_PROBE_PASS;
	const String name = GstUtils::getStreamName(pad);
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	MediaInfo::Stream::Ptr stream = name.empty() ? MediaInfo::Stream::Ptr() : mediaInfo->streamWithName(name);
	if (stream)
		stream->setProperty(MediaInfo::PROP_MISSING_TIMESTAMPS, Value(true));
	return GST_PAD_PROBE_PASS;
}

// Starves the video elements once a picture is taken, while audio can still be counted. Only
// buffers are dropped: events pass, so the end of the stream still reaches the sink.
GstPadProbeReturn GstMediaAnalyzer::dropVideoProbe(GstPad*, GstPadProbeInfo* info)
{
	if (!(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER))
		return GST_PAD_PROBE_OK;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	return gotVideoSample ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// After a seek to a key frame, that frame may lie before the requested position and would be
// clipped by the segment. All times of the stream are moved forward by the difference, so the
// frame falls on the segment's start.
GstPadProbeReturn GstMediaAnalyzer::videoDelayProbe(GstPad* pad, GstPadProbeInfo* info)
{
	// A new segment follows each seek and makes the old difference worthless; it is measured again
	// on the next buffer.
	if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) && GST_PAD_PROBE_INFO_EVENT(info)
		&& GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEGMENT)
		videoDelay = GST_CLOCK_TIME_NONE;
	// An accurate seek wants the clipping, since the frames before the position are decoded only
	// as references.
	if (accurateSeek || !(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) || !GST_PAD_PROBE_INFO_BUFFER(info))
		return GST_PAD_PROBE_OK;

	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (GST_BUFFER_PTS_IS_VALID(buffer) && !GST_CLOCK_TIME_IS_VALID(videoDelay))
	{
		GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
		if (event)
		{
			const GstSegment* segment = nullptr;
			gst_event_parse_segment(event, &segment);
			// With a segment start of 30 s and a key frame at 27.5 s the delay is 2.5 s, and the
			// frame moves to 30 s. The comparison comes before the subtraction because the times
			// are unsigned.
			if (segment && segment->start > GST_BUFFER_PTS(buffer))
			{
				videoDelay = segment->start - GST_BUFFER_PTS(buffer);
				VXF_LOG_DEBUG("Delaying video buffers by %" GST_TIME_FORMAT " to avoid clipping", GST_TIME_ARGS(videoDelay));
			}
			gst_event_unref(event);
		}
	}
	if (GST_CLOCK_TIME_IS_VALID(videoDelay))
	{
		// The buffer may be shared: change the times on a writable one.
		buffer = gst_buffer_make_writable(buffer);
		GST_PAD_PROBE_INFO_DATA(info) = buffer;
		// Both times move by the same amount, which keeps decoding and presentation order as they
		// were. Each is tested first, as adding to an invalid time would turn it into a
		// valid-looking one.
		if (GST_BUFFER_PTS_IS_VALID(buffer))
			GST_BUFFER_PTS(buffer) += videoDelay;
		if (GST_BUFFER_DTS_IS_VALID(buffer))
			GST_BUFFER_DTS(buffer) += videoDelay;
	}
	return GST_PAD_PROBE_OK;
}

// The functions from here on adapt the probe methods to GStreamer's callback signature. If a
// method throws, the data passes and the probe stays installed.
GstPadProbeReturn GstMediaAnalyzer::_tagProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer)
{
	return guarded(GST_PAD_PROBE_OK, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->tagProbe(pad, info); });
}

GstPadProbeReturn GstMediaAnalyzer::_dataDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer)
{
	return guarded(GST_PAD_PROBE_PASS, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->dataDelayProbe(pad, info); });
}

GstPadProbeReturn GstMediaAnalyzer::_missingTimestampsProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer)
{
	return guarded(GST_PAD_PROBE_PASS,
		[&] { return static_cast<GstMediaAnalyzer*>(analyzer)->missingTimestampsProbe(pad, info); });
}

GstPadProbeReturn GstMediaAnalyzer::_dropVideoProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer)
{
	return guarded(GST_PAD_PROBE_OK, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->dropVideoProbe(pad, info); });
}

GstPadProbeReturn GstMediaAnalyzer::_videoDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer)
{
	return guarded(GST_PAD_PROBE_OK, [&] { return static_cast<GstMediaAnalyzer*>(analyzer)->videoDelayProbe(pad, info); });
}

} } } // namespace Vornex::Tindral::Transcoding
