/*
 * Takes still pictures from a video file with a GStreamer pipeline that is held in PAUSED, so that
 * each picture arrives as a preroll frame. The first getSnapshot builds file source and decoder;
 * the decoder reports its pads back here, and a video pad gets a SinkSegment ending in an appsink.
 * Later requests reuse that pipeline through a flushing seek, or wait in _queuedSeek while the
 * first frame is outstanding. Frames, end of stream and errors arrive on GStreamer's threads and
 * go to _activeDelegate with _mutex held. Pad probes on the way drop or restamp buffers so that a
 * usable frame reaches the sink.
 */
#include "Vornex/Tindral/Transcoding/GstVideoSnapshot.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/ImageUtils.h"
#include "Vornex/Tindral/Transcoding/VideoFrame.h"
#include "Vornex/Tindral/Transcoding/VideoOrientation.h"

#include <cmath>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::DoNothingOwnershipPolicy;
using Vornex::Foundation::NullType;
using Vornex::Foundation::ReferenceOwnershipPolicy;
using Vornex::Foundation::RunLoop;
using Vornex::Foundation::String;
using Vornex::Foundation::TypeList;


namespace {

// Falls back to the caps the pad could carry when none are negotiated yet. Both calls hand over a
// reference, so the caller must unref a non-null result.
GstCaps* padCaps(GstPad* pad)
{
	GstCaps* caps = gst_pad_get_current_caps(pad);
	return caps ? caps : gst_pad_query_caps(pad, nullptr);
}

} // namespace

VideoSnapshot::~VideoSnapshot()
{
}

AutoPtr<VideoSnapshot> VideoSnapshot::create(Delegate* delegate, const String& path, bool accurateSeek,
	bool fixAspectRatio, Image::Format format)
{
	return AutoPtr<VideoSnapshot>(new GstVideoSnapshot(delegate, path, accurateSeek, fixAspectRatio, format));
}

// The filter behind videoconvert forces raw video in the pixel format the snapshot was created
// with. The signal handlers get the snapshot as a bare pointer that holds no reference, so the
// appsink must have stopped before the snapshot is gone; the destructor sees to that by setting
// the pipeline to NULL first.
GstVideoSnapshot::SinkSegment::SinkSegment(GstBin* pipeline, GstPad* pad, GstVideoSnapshot* snapshot):
	StraightPipelineSegment(pipeline, pad)
{
	VideoOrientation::addStage(*this, pad);
	GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
		gst_video_format_to_string(Image::formatToGstVideoFormat(snapshot->_format)), nullptr);
	addAndLinkElementFiltered(createElement("videoconvert"), caps);
	gst_caps_unref(caps);
	GstElement* sink = createElement("appsink");
	// Without emit-signals an appsink stays silent and newPreroll would not be called. With async
	// off, the change to PAUSED does not wait for a frame; with sync off, buffers are not held
	// back for the clock.
	if (sink)
		g_object_set(sink, "async", FALSE, "sync", FALSE, "emit-signals", TRUE, nullptr);
	VXF_LOG_INFO("Linked appsink: %p", sink);
	addAndLinkElement(sink);
	if (sink)
	{
		VXF_LOG_INFO("Connecting signals");
		g_signal_connect(sink, "new-preroll", G_CALLBACK(_newPreroll), snapshot);
		g_signal_connect(sink, "eos", G_CALLBACK(_endOfStream), snapshot);
	}
}

// Creates no GStreamer objects; they wait for the first getSnapshot. GST_CLOCK_TIME_NONE in
// _queuedSeek means that no request is waiting, and the highest unsigned long in _queuedSeekJob
// means that no job is posted.
GstVideoSnapshot::GstVideoSnapshot(SnapshotDelegate* delegate, const String& path, bool accurateSeek,
	bool fixAspectRatio, Image::Format format):
	_delegate(delegate),
	_activeDelegate(nullptr),
	_accurateSeek(accurateSeek),
	_fixAspectRatio(fixAspectRatio),
	_path(path),
	_format(format),
	_pipeline(nullptr),
	_source(nullptr),
	_firstFramePending(false),
	_queuedSeek(GST_CLOCK_TIME_NONE),
	_queuedSeekJob(static_cast<unsigned long>(-1)),
	_delayProbeId(0),
	_framePassed(false),
	_droppedDeltaFrames(0),
	_delay(0),
	_demuxerSeen(false),
	_framesToDrop(0),
	_busWatch(nullptr)
{
}

GstVideoSnapshot::~GstVideoSnapshot()
{
	// Released after the lock: the decoder's deletion takes the pipeline
	// lock it shares, which is not recursive.
	AutoPtr<SinkSegment> sinkSegment;
	AutoPtr<Decoder> decoder;
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	VXF_LOG_INFO("Destroying VideoSnapshot");
	if (_pipeline)
	{
		// The change to NULL waits for the streaming threads to leave their callbacks. One of them
		// may be in newPreroll waiting for _mutex, so holding it here would deadlock.
		_mutex.unlock();
		gst_element_set_state(_pipeline, GST_STATE_NULL);
		_mutex.lock();
	}
	sinkSegment.swap(_sinkSegment);
	if (_decoder)
	{
		// The decoder's delegate is this object. It is cleared first so that the decoder, whose
		// release comes later, does not call into a snapshot being torn down.
		_decoder->delegate = nullptr;
		decoder.swap(_decoder);
	}
	if (_pipeline)
	{
		gst_object_unref(_pipeline);
		_pipeline = nullptr;
	}
	const int count = referenceCount();
	if (count != 0 && count != DYING)
		VXF_LOG_WARN("~GstVideoSnapshot() - refeferenceCount is %i", count);
	if (_queuedSeekJob != static_cast<unsigned long>(-1))
	{
		// An exception leaving a destructor would end the process, so a failed cancellation is
		// swallowed.
		try
		{
			RunLoop::defaultRunLoop()->cancelPerform(_queuedSeekJob);
		}
		catch (const Poco::Exception&)
		{
		}
	}
}

// Until the pipeline exists the tag lives in _loggingTag; getSnapshot passes it on when it creates
// the pipeline, and from then on the pipeline's own tag is the one reported.
Logging::Tag GstVideoSnapshot::vxf_getLoggingTag() const
{
	return _pipeline ? GstUtils::getLoggingTag(GST_OBJECT(_pipeline)) : _loggingTag;
}

void GstVideoSnapshot::setLoggingTag(const Logging::Tag& tag)
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	_loggingTag = tag;
	if (_pipeline)
		GstUtils::setLoggingTag(GST_PIPELINE(_pipeline), tag);
}

// Leaves the pipeline running and merely withdraws the receiver: a frame that arrives later finds
// no _activeDelegate and is not reported. Since delegates are called under _mutex, taking it here
// also waits for a callback in progress on another thread.
void GstVideoSnapshot::cancel()
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	_activeDelegate = nullptr;
}

// Returns before the picture is there; the answer comes through the delegate. Without a pipeline
// it builds one that starts at the wanted position, with an idle one it seeks, and while the first
// frame is pending it only notes the position. A further request in that time overwrites the noted
// one, so the latest wins.
void GstVideoSnapshot::getSnapshot(double seconds)
{
	cancel();
	_mutex.lock();
	VXF_LOG_INFO("Generating snapshot of %s at %f", _path.c_str(), seconds);
	// A time before the start, or no number at all, means the first frame.
	if (!std::isfinite(seconds) || seconds < 0)
		seconds = 0;
	// 2.5 seconds become 2500000000 ns. The cap sits just below 2^64, because converting a larger
	// double to a 64-bit integer is undefined; 2e10 seconds would give 2e19 and is cut to 1.8e19.
	// The cap also stays clear of GST_CLOCK_TIME_NONE, which has all bits set.
	const double nanoseconds = seconds * 1e9;
	const GstClockTime position = nanoseconds >= 1.8e19 ? static_cast<GstClockTime>(1.8e19)
		: static_cast<GstClockTime>(nanoseconds);
	if (_pipeline)
	{
		if (_firstFramePending)
			_queuedSeek = position;
		else
		{
			// Set before seeking: a key frame can be decoded and prerolled
			// before the seek call returns.
			_activeDelegate = _delegate;
			// sendSeekEvent takes _mutex itself, and the seek can make a streaming thread enter
			// newPreroll, which needs it too.
			_mutex.unlock();
			sendSeekEvent(position);
			_mutex.lock();
		}
	}
	else
	{
		VXF_LOG_LOG("Creating pipeline");
		_pipeline = gst_pipeline_new("Snapshot Pipeline");
		gst_object_ref_sink(_pipeline);
		GstUtils::setLoggingTag(GST_PIPELINE(_pipeline), _loggingTag);
		_source = gst_element_factory_make("cachedfilesrc", nullptr);
		if (_source)
		{
			g_object_set(_source, "location", _path.c_str(), nullptr);
			gst_bin_add(GST_BIN(_pipeline), _source);
		}
		_busWatch = GstUtils::addBusWatch(GST_PIPELINE(_pipeline), _busCall, this);
		_decoder = new Decoder(GST_BIN(_pipeline), _source, _mutex, AutoPtr<Topology>(), *this, false);
		_decoder->accurateSeek = _accurateSeek;
		// The first position travels as the decoder's start time, not as a seek event, because no
		// sink segment exists yet to send one through.
		_decoder->startTime = _decoder->adjustSeekTime(position);
		_firstFramePending = true;
		// The smallest limits keep decodebin from reading far ahead for a single picture; zero
		// would mean automatic sizes instead. The cast matters because g_object_set is variadic
		// and reads a full 64-bit value for max-size-time.
		if (_decoder->decodeBin)
			g_object_set(_decoder->decodeBin, "max-size-buffers", 1, "max-size-bytes", 1, "max-size-time",
				static_cast<guint64>(1), nullptr);
		if (!_source)
			_decoder->sendError(g_error_new(GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN,
				"Couldn't create element '%s'.", "cachedfilesrc"));
	}
	_activeDelegate = _delegate;
	// The extra reference keeps the pipeline alive through the state change, which happens after
	// the lock is given up.
	GstElement* pipeline = _pipeline ? GST_ELEMENT(gst_object_ref(_pipeline)) : nullptr;
	_mutex.unlock();
	// Outside the lock: starting may run decodebin's hooks, which take it.
	if (pipeline)
	{
		gst_element_set_state(pipeline, GST_STATE_PAUSED);
		gst_object_unref(pipeline);
	}
}

// Call it without _mutex held. It runs either directly from getSnapshot or as the job posted by
// firstFrameDone, and so first forgets the job id. Its own reference to the segment lets it work
// on unlocked even if padAdded replaces _sinkSegment meanwhile. Without a segment there is nothing
// to seek, which counts as success.
bool GstVideoSnapshot::sendSeekEvent(GstClockTime position)
{
	AutoPtr<SinkSegment> sink;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		_queuedSeekJob = static_cast<unsigned long>(-1);
		sink = _sinkSegment;
	}
	if (!sink)
		return true;
	// FLUSH throws out the frame the paused sink is holding, so that a new one can preroll.
	// Without accurate seeking the jump goes to a key frame, and SNAP_BEFORE picks the earlier
	// one: with key frames at 5 s and 10 s, a request for 7 s lands on 5 s.
	const GstSeekFlags flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH
		| (_accurateSeek ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT) | GST_SEEK_FLAG_SNAP_BEFORE);
	GstEvent* seek = gst_event_new_seek(1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
		static_cast<gint64>(position), GST_SEEK_TYPE_NONE, -1);
	// For the log, 3725500000000 ns is split into 1:02:05.500000000.
	const unsigned hours = static_cast<unsigned>(position / (GST_SECOND * 3600));
	VXF_LOG_DEBUG("Sending seek event to %u:%02u:%02u.%09u", hours,
		static_cast<unsigned>((position / (GST_SECOND * 60)) % 60), static_cast<unsigned>((position / GST_SECOND) % 60),
		static_cast<unsigned>(position % GST_SECOND));
	GstPad* first = sink->firstPadReffed();
	GstPad* peer = first ? gst_pad_get_peer(first) : nullptr;
	bool accepted = false;
	if (peer)
	{
		// Sending hands the event over whether or not it is accepted, so only the branch without a
		// peer releases it.
		accepted = gst_pad_send_event(peer, seek);
		gst_object_unref(peer);
	}
	else
		gst_event_unref(seek);
	if (first)
		gst_object_unref(first);
	VXF_LOG_DEBUG("Seek event sent");
	return accepted;
}

// --- decoder delegate ---------------------------------------------------

void GstVideoSnapshot::durationAvailable(GstClockTime)
{
}

void GstVideoSnapshot::noMorePads()
{
}

void GstVideoSnapshot::removeElements()
{
}

void GstVideoSnapshot::unknownType(GstPad*, GstCaps*)
{
}

void GstVideoSnapshot::lastCompressedPad(GstPad*, AutoPtr<Topology::Stream>)
{
}

bool GstVideoSnapshot::padIsVideo(GstPad* pad)
{
	GstCaps* caps = padCaps(pad);
	const bool video = caps && GstUtils::isVideo(caps);
	if (caps)
		gst_caps_unref(caps);
	return video;
}

void GstVideoSnapshot::padAdded(GstPad* pad, AutoPtr<Topology::Branch>)
{
	// A gap event announces a stretch without data. No picture can come of it, so it is stopped
	// before the sink.
	gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, _dropGapProbe, this, nullptr);
	gst_pad_add_probe(pad,
		static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
			| GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
		_dropBufferProbe, this, nullptr);
	if (!padIsVideo(pad))
		return;
	if (_sinkSegment)
		VXF_LOG_WARN("Sink element already exists - replacing it with new one");
	// The segment is built on the pad just exposed, and its constructor connects the appsink to
	// this snapshot. Pads that are not video have returned above and get the probes only.
	_sinkSegment = new SinkSegment(GST_BIN(_pipeline), pad, this);
}

// The results are decodebin's: 0 tries the factory, 1 exposes the pad undecoded, 2 skips the
// factory. Hardware decoders are skipped in every case. Before a demuxer has been seen the caps
// may still describe a container, so they are not yet judged as video or not.
int GstVideoSnapshot::autoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory)
{
	if (GstUtils::isHardwareAcceleratedDecoder(factory))
		return 2;
	if (!_demuxerSeen)
		return 0;
	if (!GstUtils::isVideo(caps))
		return 1;
	// Only key frame seeking needs the delay probe. A non-zero id shows that it is installed; a
	// second one would shift the same timestamps twice.
	if (!_accurateSeek && GstUtils::isDecoder(factory) && _delayProbeId == 0)
	{
		GstPad* real = GstUtils::getRealPad(pad);
		_delayProbeId = gst_pad_add_probe(real,
			static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_ALL_BOTH & ~GST_PAD_PROBE_TYPE_SCHEDULING),
			_videoDelayProbe, this, nullptr);
		gst_object_unref(real);
	}
	return 0;
}

// Finds the demuxer by looking at the element that owns the pad. Its non-video streams are dropped
// at once, and FALSE tells decodebin to look for no further elements, which saves decoding sound
// nobody uses. Setting _demuxerSeen here is what lets autoPlugSelect begin to sort by caps.
gboolean GstVideoSnapshot::autoPlugContinue(GstPad* pad, GstCaps* caps)
{
	GstPad* real = GstUtils::getRealPad(pad);
	GstElement* parent = real ? gst_pad_get_parent_element(real) : nullptr;
	gboolean answer = TRUE;
	if (parent && GstUtils::isDemuxer(parent))
	{
		_demuxerSeen = true;
		if (!GstUtils::isVideo(caps))
		{
			GstUtils::dropStream(real, false);
			answer = FALSE;
		}
	}
	if (parent)
		gst_object_unref(parent);
	if (real)
		gst_object_unref(real);
	return answer;
}

bool GstVideoSnapshot::shouldAddPad(GstPad* pad)
{
	return padIsVideo(pad);
}

// --- probes ---------------------------------------------------------------

GstPadProbeReturn GstVideoSnapshot::_dropGapProbe(GstPad*, GstPadProbeInfo* info, gpointer)
{
	if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
		&& GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_GAP)
		return GST_PAD_PROBE_DROP;
	return GST_PAD_PROBE_PASS;
}

GstPadProbeReturn GstVideoSnapshot::_dropBufferProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	return static_cast<GstVideoSnapshot*>(data)->dropBufferProbe(pad, info);
}

// A "weak-keyframe" event arms the counter, and the next three buffers are dropped: it goes 3, 2,
// 1, 0 and the fourth passes. A buffer list counts as one. Another such event sets the counter
// back to 3 rather than adding to it.
GstPadProbeReturn GstVideoSnapshot::dropBufferProbe(GstPad*, GstPadProbeInfo* info)
{
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM && gst_event_has_name(event, "weak-keyframe"))
			_framesToDrop = 3;
		return GST_PAD_PROBE_PASS;
	}
	if ((info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) && _framesToDrop > 0)
	{
		--_framesToDrop;
		return GST_PAD_PROBE_DROP;
	}
	return GST_PAD_PROBE_PASS;
}

GstPadProbeReturn GstVideoSnapshot::_videoDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	return static_cast<GstVideoSnapshot*>(data)->videoDelayProbe(pad, info);
}

// Sits on the pad that feeds the video decoder. After each new segment it withholds frames until a
// key frame comes, then moves timestamps forward if that frame lies before the segment's start.
GstPadProbeReturn GstVideoSnapshot::videoDelayProbe(GstPad* pad, GstPadProbeInfo* info)
{
	// An event coming upstream shows that a decoder is linked behind the pad, so it can be set up
	// now. A decoder with several frame threads takes in several frames before it gives out the
	// first; one thread avoids that wait. The type check keeps the variadic g_object_set from
	// reading a wrongly sized argument.
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_UPSTREAM)
	{
		GstPad* peer = gst_pad_get_peer(pad);
		GstElement* element = peer ? gst_pad_get_parent_element(peer) : nullptr;
		if (element)
		{
			GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
			if (spec && (spec->value_type == G_TYPE_INT || spec->value_type == G_TYPE_UINT))
				g_object_set(element, "max-threads", 1, nullptr);
			gst_object_unref(element);
		}
		if (peer)
			gst_object_unref(peer);
	}
	if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
		&& GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEGMENT)
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		// NONE means that the shift is still to be worked out for this segment, while 0 means that
		// it has been and no shift is needed. Every seek brings a new segment and so starts this
		// afresh.
		_delay = GST_CLOCK_TIME_NONE;
		_framePassed = false;
		_droppedDeltaFrames = 0;
	}
	if (_accurateSeek || !(info->type & GST_PAD_PROBE_TYPE_BUFFER))
		return GST_PAD_PROBE_OK;
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!_framePassed)
	{
		// Delta frames cannot be decoded without the key frame before them. The count runs from 0
		// to 299, so after 300 drops the next frame passes even if it is a delta frame, and a
		// stream that marks no key frames still yields something.
		if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT) && _droppedDeltaFrames <= 299)
		{
			++_droppedDeltaFrames;
			return GST_PAD_PROBE_DROP;
		}
		_framePassed = true;
	}
	GstClockTime timestamp = GST_BUFFER_PTS(buffer);
	if (!GST_CLOCK_TIME_IS_VALID(timestamp))
		timestamp = GST_BUFFER_DTS(buffer);
	if (_delay == GST_CLOCK_TIME_NONE && GST_CLOCK_TIME_IS_VALID(timestamp))
	{
		GstEvent* segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
		_delay = 0;
		if (segmentEvent)
		{
			const GstSegment* segment = nullptr;
			gst_event_parse_segment(segmentEvent, &segment);
			// With a segment starting at 7 s and a key frame stamped 5 s, the decoded picture
			// would be clipped as too early. The delay becomes 2 s, so the key frame goes out as 7
			// s and a frame at 5.04 s as 7.04 s.
			if (segment && timestamp < segment->start)
			{
				_delay = segment->start - timestamp;
				VXF_LOG_DEBUG("Delaying video buffers by %u:%02u:%02u.%09u to avoid clipping",
					static_cast<unsigned>(_delay / (GST_SECOND * 3600)), static_cast<unsigned>((_delay / (GST_SECOND * 60)) % 60),
					static_cast<unsigned>((_delay / GST_SECOND) % 60), static_cast<unsigned>(_delay % GST_SECOND));
			}
			gst_event_unref(segmentEvent);
		}
	}
	if (_delay != GST_CLOCK_TIME_NONE && _delay > 0)
	{
		// The buffer may be shared, and making it writable can replace it with a copy and give up
		// the old one. The probe info must therefore be pointed at the result below.
		buffer = gst_buffer_make_writable(buffer);
		if (GST_BUFFER_PTS_IS_VALID(buffer))
			GST_BUFFER_PTS(buffer) += _delay;
		if (GST_BUFFER_DTS_IS_VALID(buffer))
			GST_BUFFER_DTS(buffer) += _delay;
		GST_PAD_PROBE_INFO_DATA(info) = buffer;
	}
	return GST_PAD_PROBE_OK;
}

// --- frames and bus -----------------------------------------------------------

void GstVideoSnapshot::deliverError(const String& message)
{
	if (_activeDelegate)
		_activeDelegate->onVideoSnapshotError(AutoPtr<VideoSnapshot>(this, true), message);
}

GstFlowReturn GstVideoSnapshot::_newPreroll(GstAppSink* sink, gpointer data)
{
	return static_cast<GstVideoSnapshot*>(data)->newPreroll(sink);
}

// Runs on a streaming thread and keeps _mutex through the delegate call, so a slow delegate holds
// up cancel and getSnapshot.
GstFlowReturn GstVideoSnapshot::newPreroll(GstAppSink* sink)
{
	VXF_LOG_LOG("Received New Preroll");
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	if (_activeDelegate)
	{
		GstSample* sample = gst_app_sink_pull_preroll(sink);
		if (sample)
		{
			{
				// The inner block ends the frame's life before the sample it was made from is
				// released.
				VideoFrame frame(sample);
				VXF_LOG_LOG("Invoking delegate");
				const GstClockTime pts = frame.pts();
				// A frame without a timestamp is reported at second 0.
				const double seconds = GST_CLOCK_TIME_IS_VALID(pts) ? pts / 1e9 : 0.0;
				if (frame.image().format() == Image::Unknown)
				{
					const char* name = gst_video_format_to_string(frame.videoFormat());
					// Reported, not thrown: this runs on a streaming thread.
					deliverError(String("Can't create Image from ") + (name ? name : "unknown")
						+ ", only RGBx, RGBA, BGRx and BGRA are supported.");
				}
				else if (_fixAspectRatio)
				{
					BufferImage image = ImageUtils::fixImageAspectRatio(frame.image(), frame.parNumerator(),
						frame.parDenominator());
					_activeDelegate->onVideoSnapshotAvailable(AutoPtr<VideoSnapshot>(this, true), image, seconds);
				}
				else
					_activeDelegate->onVideoSnapshotAvailable(AutoPtr<VideoSnapshot>(this, true), frame.image(), seconds);
			}
			gst_sample_unref(sample);
		}
	}
	// Reached even when the request was cancelled or no sample came; otherwise a queued position
	// would wait for good.
	firstFrameDone();
	return GST_FLOW_OK;
}

void GstVideoSnapshot::_endOfStream(GstAppSink*, gpointer data)
{
	static_cast<GstVideoSnapshot*>(data)->endOfStream();
}

// Playback can end without a frame, and that also settles the first request, so a queued seek gets
// its turn here as well.
void GstVideoSnapshot::endOfStream()
{
	VXF_LOG_LOG("Received end of stream");
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	if (_activeDelegate)
		_activeDelegate->onVideoSnapshotEOS(AutoPtr<VideoSnapshot>(this, true));
	firstFrameDone();
}

// The caller must hold _mutex. The seek is posted to the run loop because sendSeekEvent takes that
// lock, and because this runs inside a streaming callback that a flushing seek has to interrupt.
void GstVideoSnapshot::firstFrameDone()
{
	_firstFramePending = false;
	if (_queuedSeek != GST_CLOCK_TIME_NONE)
	{
		const GstClockTime position = _queuedSeek;
		// Cleared before posting, so that one request leads to one seek.
		_queuedSeek = GST_CLOCK_TIME_NONE;
		Callback<bool, TypeList<GstClockTime, NullType> > seek(this, &GstVideoSnapshot::sendSeekEvent,
			ReferenceOwnershipPolicy<GstVideoSnapshot>());
		RunLoop::defaultRunLoop()->perform<bool>(seek.bind<0>(position), true, &_queuedSeekJob);
	}
}

gboolean GstVideoSnapshot::_busCall(GstBus*, GstMessage* message, gpointer data)
{
	return GstUtils::deliverBusMessage(message, *static_cast<GstVideoSnapshot*>(data), &GstVideoSnapshot::busMessage);
}

void GstVideoSnapshot::busMessage(const GstUtils::BusMessage& bus)
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	switch (bus.type)
	{
	case GST_MESSAGE_EOS:
		if (_activeDelegate)
			_activeDelegate->onVideoSnapshotEOS(AutoPtr<VideoSnapshot>(this, true));
		break;
	case GST_MESSAGE_ERROR:
		VXF_LOG_ERROR("Received error message: %s (%s)", bus.text.c_str(), bus.debug.c_str());
		deliverError(bus.text);
		break;
	case GST_MESSAGE_WARNING:
		// A warning that the headers are unreadable means that no picture can be expected, so it
		// is passed on as an error. Other warnings are ignored.
		if (bus.headersUnreadable())
			deliverError(bus.text);
		break;
	default:
		break;
	}
}

// --- deletion -------------------------------------------------------------

void GstVideoSnapshot::deleteInstance()
{
	// Deletion moves to an executor thread because it stops the pipeline and waits for bus
	// callbacks, and a thread running such a callback cannot wait for itself.
	AsyncExecutor::defaultExecutor()->run<void>(
		Callback<void, NullType>(this, &GstVideoSnapshot::doDeleteInstance, DoNothingOwnershipPolicy<GstVideoSnapshot>()));
}

void GstVideoSnapshot::doDeleteInstance()
{
	// A bus callback under way finishes before the snapshot goes; none
	// runs afterwards, with or without a main loop.
	GstUtils::removeBusWatch(_busWatch);
	delete this;
}

} } } // namespace Vornex::Tindral::Transcoding
