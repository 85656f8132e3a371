/*
 * Runs one GStreamer pipeline that reads a file, decodes it and feeds live muxer segments, whose
 * class follows the muxer's extension. The first setPosition builds pipeline, source and decoder;
 * later calls seek that decoder. Decoder and muxers share _mutex, which is not recursive, so
 * seeks, state changes and the error call to the delegate happen with it released. Instances also
 * enter a static list with a mutex of its own, through which one transcoder briefly pauses the
 * others of its client. A pause blocks branch pads with probes until a delayed run loop job, a new
 * position or cleanup removes them.
 */
#include "Vornex/Tindral/Transcoding/GstLiveTranscoder.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Transcoding/AudioPassthroughLiveSegment.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/AudioMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/MatroskaMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/SimpleWebVTTMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/TsMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/WebVTTMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/VideoPassthroughLiveSegment.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::List;
using Vornex::Foundation::NullType;
using Vornex::Foundation::ReferenceOwnershipPolicy;
using Vornex::Foundation::RunLoop;
using Vornex::Foundation::String;
using Vornex::Foundation::TypeList;
using Vornex::Foundation::WeakPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

// Holds plain pointers without references: an instance enters in its constructor and leaves in
// cleanup. The mutex below guards both and the walk over the list.
List<GstLiveTranscoder*> GstLiveTranscoder::_allLiveTranscoders;
Poco::FastMutex GstLiveTranscoder::_allLiveTranscodersMutex;

namespace {

const GstClockTime KEY_FRAME_SPACING = 10 * GST_SECOND;

} // namespace

GstLiveTranscoder::GstLiveTranscoder(const Logging::Tag& tag, const String& clientId, AutoPtr<LiveTopology> topology,
	const String& path, const TranscodingOptions& options):
	BaseGstTranscoder(topology.cast<Topology>(), options),
	iFrameMode(false),
	_tag(tag),
	_clientId(clientId),
	_source(nullptr),
	_path(path),
	_duration(GST_CLOCK_TIME_NONE),
	_accurateSeek(true),
	_lastKeyFrameTime(GST_CLOCK_TIME_NONE),
	_keyFrameSpacing(KEY_FRAME_SPACING),
	_resumeId(0),
	_resumeQueued(false)
{
	Poco::FastMutex::ScopedLock lock(_allLiveTranscodersMutex);
	_allLiveTranscoders.push_back(this);
}

GstLiveTranscoder::~GstLiveTranscoder()
{
}

std::size_t GstLiveTranscoder::liveTranscoderCount()
{
	Poco::FastMutex::ScopedLock lock(_allLiveTranscodersMutex);
	return _allLiveTranscoders->size();
}

TranscodingMutex& GstLiveTranscoder::mutex()
{
	return _mutex;
}

bool GstLiveTranscoder::paused()
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	return !_pauseProbes.empty();
}

GstClockTime GstLiveTranscoder::duration()
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	return _duration;
}

// --- Transcoder ---------------------------------------------------------------------

void GstLiveTranscoder::setPosition(double seconds)
{
	// The blocking probes go first, since data could not pass the blocked pads after the seek.
	// resume takes _mutex itself and so has to run before the lock below.
	resume();
	_mutex.lock();
	// Forgotten so that the first key frame at the new position passes the spacing test in
	// compressedPadProbe.
	_lastKeyFrameTime = GST_CLOCK_TIME_NONE;
	// Negative numbers and NaN become 0, and 2.5 s becomes 2500000000 ns. The cap of 1.8e19 stays
	// under the 64-bit limit of about 1.845e19, beyond which the conversion from double is
	// undefined.
	const double nanoseconds = seconds > 0 ? seconds * 1e9 : 0.0;
	const GstClockTime position = nanoseconds >= 1.8e19 ? static_cast<GstClockTime>(1.8e19)
		: static_cast<GstClockTime>(nanoseconds);
	if (_pipeline)
	{
		VXF_LOG_INFO("Seeking to %fs", seconds);
		// This reference keeps the decoder alive while the lock is open for the seek.
		AutoPtr<Decoder> decoder = _decoder;
		_mutex.unlock();
		decoder->doSeek(decoder->adjustSeekTime(position));
		_mutex.lock();
	}
	else
	{
		_pipeline = GST_PIPELINE(gst_object_ref_sink(gst_pipeline_new("Transcoder Pipeline")));
		GstUtils::setLoggingTag(_pipeline, _tag);
		VXF_LOG_INFO("Creating transcoder for '%s' with initial offset %fs", _path.c_str(), seconds);
		_source = gst_element_factory_make("cachedfilesrc", nullptr);
		if (_source)
		{
			g_object_set(_source, "location", _path.c_str(), nullptr);
			gst_bin_add(GST_BIN(_pipeline), _source);
		}
		installBusWatch();
		// The decoder works under the same mutex and reports to this object as its delegate. Its
		// offsets, seek mode and start time have to be in place before the pipeline starts at the
		// end of this method.
		_decoder = new Decoder(GST_BIN(_pipeline), _source, _mutex, _topology, *this, false);
		_decoder->streamTimeOffset = _options.streamTimeOffset;
		_decoder->subtitleOffset = _options.subtitleOffset;
		_decoder->audioOffset = _options.audioOffset;
		_decoder->accurateSeek = _accurateSeek;
		_decoder->startTime = _decoder->adjustSeekTime(position);
		if (iFrameMode)
			_decoder->hardwareDecodingAllowed = false;
		if (!_source)
			postError("Couldn't create element 'cachedfilesrc'.");
	}
	// A reference of its own lets the pipeline outlast the state change, which runs without the
	// lock.
	GstElement* pipeline = GST_ELEMENT(gst_object_ref(_pipeline));
	// Outside the lock: starting runs decodebin's hooks, which take it.
	_mutex.unlock();
	gst_element_set_state(pipeline, GST_STATE_PLAYING);
	gst_object_unref(pipeline);
}

// Takes the delegate away from the live segments that exist now. Segments made later get the
// current delegate again in newMuxerSegment.
void GstLiveTranscoder::disableOutputUntilPositionIsSet()
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	for (const AutoPtr<MuxerSegment>& segment : _muxerSegments)
		if (LiveMuxerSegment* live = dynamic_cast<LiveMuxerSegment*>(segment.get()))
			live->delegate = WeakPtr<Transcoder::Delegate>();
}

void GstLiveTranscoder::setAccurateSeek(bool accurate)
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	_accurateSeek = accurate;
}

void GstLiveTranscoder::pipelineDidAdvance(unsigned long position)
{
	// A WebVTT hand-over releases the pipeline lock, and a seek may empty
	// _muxerSegments meanwhile: walk a copy.
	LiveMuxerSegment::advancePipeline(_muxerSegments, position);
}

void GstLiveTranscoder::temporarilyPauseOtherTranscodersFromSameClient()
{
	Poco::FastMutex::ScopedLock lock(_allLiveTranscodersMutex);
	for (GstLiveTranscoder* other : _allLiveTranscoders)
	{
		if (other == this || other->_clientId != _clientId || !other->retain())
			continue;
		other->pauseForTime(1000);
		other->release();
	}
}

// --- pausing ------------------------------------------------------------------------

void GstLiveTranscoder::pause()
{
	// Expects _mutex to be held, as pauseForTimeInternal does. The probe map doubles as the paused
	// flag, so a pause that finds no pad leaves the transcoder counted as running.
	if (!_pauseProbes.empty())
	{
		VXF_LOG_DEBUG("Pipeline already paused");
		return;
	}
	VXF_LOG_DEBUG("Pausing pipeline");
	for (const AutoPtr<BranchPipelineSegment>& segment : _branchSegments)
	{
		// The pad comes with a reference. A pad entered in the map keeps it until resumeLocked; a
		// pad that two branches share gets one probe, and the second reference is given back.
		GstPad* pad = segment->firstPadReffed();
		if (!pad)
			continue;
		if (_pauseProbes->count(pad))
		{
			gst_object_unref(pad);
			continue;
		}
		(*_pauseProbes)[pad] = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, pauseProbeCallback, nullptr, nullptr);
	}
}

GstPadProbeReturn GstLiveTranscoder::pauseProbeCallback(GstPad*, GstPadProbeInfo*, gpointer)
{
	// OK leaves a blocking probe in force, so data waits at the pad until resumeLocked removes the
	// probe.
	return GST_PAD_PROBE_OK;
}

void GstLiveTranscoder::resume()
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	resumeLocked();
}

void GstLiveTranscoder::resumeLocked()
{
	if (_pauseProbes.empty())
		return;
	VXF_LOG_DEBUG("Resuming pipeline");
	for (const auto& probe : _pauseProbes)
	{
		gst_pad_remove_probe(probe.first, probe.second);
		gst_object_unref(probe.first);
	}
	_pauseProbes->clear();
}

void GstLiveTranscoder::resumeFromRunLoop()
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	_resumeQueued = false;
	resumeLocked();
}

// Hands the pause to the default run loop. The callback's ownership policy references the
// transcoder, so it lives until the job has run.
void GstLiveTranscoder::pauseForTime(int milliseconds)
{
	Callback<void, TypeList<int, NullType> > job(this, &GstLiveTranscoder::pauseForTimeInternal,
		ReferenceOwnershipPolicy<GstLiveTranscoder>());
	RunLoop::defaultRunLoop()->perform<void>(job.bind<0>(milliseconds), true);
}

void GstLiveTranscoder::pauseForTimeInternal(int milliseconds)
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	// A new pause replaces the pending resume. If a second pause of 1000 ms begins 600 ms into the
	// first, the pads open 1600 ms after the first began, not after 1000 ms.
	if (_resumeQueued)
	{
		RunLoop::defaultRunLoop()->cancelPerform(_resumeId);
		_resumeQueued = false;
	}
	pause();
	Callback<void, NullType> job(this, &GstLiveTranscoder::resumeFromRunLoop, ReferenceOwnershipPolicy<GstLiveTranscoder>());
	RunLoop::defaultRunLoop()->performAfterDelay<void>(job, static_cast<unsigned int>(milliseconds), &_resumeId);
	_resumeQueued = true;
}

// --- decoder delegate -----------------------------------------------------------------

void GstLiveTranscoder::durationAvailable(GstClockTime duration)
{
	// Segments that exist already get their end here; those made later read _duration in
	// newMuxerSegment.
	_duration = duration;
	for (const AutoPtr<MuxerSegment>& segment : _muxerSegments)
		if (WebVTTMuxerSegment* vtt = dynamic_cast<WebVTTMuxerSegment*>(segment.get()))
			vtt->endTime = duration;
}

void GstLiveTranscoder::lastCompressedPad(GstPad* pad, AutoPtr<Topology::Stream> stream)
{
	// An encoding I-frame chain picks one picture per segment itself; thinned
	// to one key frame per 10 s here, most of its segments would have none.
	if (stream)
	{
		for (const AutoPtr<Topology::Branch>& branch : stream->branches)
			if (branch && dynamic_cast<VideoIFrameProfile*>(branch->profile.get()))
				_keyFrameSpacing = 0;
	}
	GstCaps* caps = gst_pad_get_current_caps(pad);
	if (!caps)
		caps = gst_pad_query_caps(pad, nullptr);
	if (!caps)
		return;
	if (GstUtils::isVideo(caps))
		gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, _compressedPadProbe, this, nullptr);
	gst_caps_unref(caps);
}

GstPadProbeReturn GstLiveTranscoder::_compressedPadProbe(GstPad* pad, GstPadProbeInfo* info, gpointer transcoder)
{
	return static_cast<GstLiveTranscoder*>(transcoder)->compressedPadProbe(pad, info);
}

GstPadProbeReturn GstLiveTranscoder::compressedPadProbe(GstPad*, GstPadProbeInfo* info)
{
	// Outside I-frame mode the probe lets everything through unchanged.
	if (!iFrameMode || !(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER))
		return GST_PAD_PROBE_OK;
	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!buffer)
		return GST_PAD_PROBE_OK;
	// Delta units depend on other pictures, so they are useless once the stream is thinned to key
	// frames.
	if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
		return GST_PAD_PROBE_DROP;
	// The presentation time decides and is copied to the decoding time, as key frames alone need
	// no reordering. Without a presentation time the decoding time decides and the buffer stays as
	// it is.
	GstClockTime time = GST_BUFFER_PTS(buffer);
	if (time == GST_CLOCK_TIME_NONE)
		time = GST_BUFFER_DTS(buffer);
	else if (GST_BUFFER_DTS(buffer) != time)
	{
		// Others may hold the buffer: change a writable one only.
		buffer = gst_buffer_make_writable(buffer);
		GST_PAD_PROBE_INFO_DATA(info) = buffer;
		GST_BUFFER_DTS(buffer) = time;
	}
	if (time == GST_CLOCK_TIME_NONE)
		return GST_PAD_PROBE_OK;
	try
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		// With the last key frame at 20 s and a spacing of 10 s, one at 24 s is dropped and one at
		// 30 s passes. Equal or earlier times pass too, and a spacing of 0 lets every key frame
		// through.
		if (_lastKeyFrameTime != GST_CLOCK_TIME_NONE && time > _lastKeyFrameTime
			&& time < _lastKeyFrameTime + _keyFrameSpacing)
			return GST_PAD_PROBE_DROP;
		_lastKeyFrameTime = time;
	}
	catch (const std::exception& e)
	{
		VXF_LOG_ERROR("I-frame probe failed: %s", e.what());
	}
	return GST_PAD_PROBE_OK;
}

// --- factories -------------------------------------------------------------------------

AutoPtr<BranchPipelineSegment> GstLiveTranscoder::newVideoPassthroughSegment(GstBin*, GstPad* pad, GstCaps*,
	AutoPtr<Topology::Branch> branch)
{
	return new VideoPassthroughLiveSegment(GST_BIN(_pipeline), pad, branch, _options);
}

AutoPtr<BranchPipelineSegment> GstLiveTranscoder::newAudioPassthroughSegment(GstBin*, GstPad* pad, GstCaps* caps,
	AutoPtr<Topology::Branch> branch)
{
	return new AudioPassthroughLiveSegment(GST_BIN(_pipeline), pad, caps, branch);
}

AutoPtr<MuxerSegment> GstLiveTranscoder::newMuxerSegment(AutoPtr<Topology::Muxer> muxer)
{
	AutoPtr<LiveTopology::LiveMuxer> live = muxer.cast<LiveTopology::LiveMuxer>();
	if (!live)
		return AutoPtr<MuxerSegment>();
	GstBin* bin = GST_BIN(_pipeline);
	const WeakPtr<Transcoder::Delegate> target = delegate();
	// New segments start from the time the decoder last sought to, or from no time at all before a
	// decoder exists.
	const GstClockTime seekTime = _decoder ? _decoder->seekTime : GST_CLOCK_TIME_NONE;
	AutoPtr<LiveTopology> topology = _topology.cast<LiveTopology>();
	const double segmentDuration = topology ? topology->segmentDuration : 0.0;
	const String& format = live->extension;
	if (format == "ts")
		return new TsMuxerSegment(bin, live, target, _mutex, seekTime);
	// WebVTT is cut into segments only when the topology gives a segment duration; with 0 the
	// simple muxer below takes the stream. Extensions not tested here end in the audio muxer.
	if (format == "vtt" && segmentDuration != 0.0)
	{
		AutoPtr<WebVTTMuxerSegment> vtt = new WebVTTMuxerSegment(bin, live, target, _mutex, seekTime);
		vtt->endTime = _duration;
		return vtt.cast<MuxerSegment>();
	}
	if (format == "vtt")
		return new SimpleWebVTTMuxerSegment(bin, live, target, _mutex, seekTime);
	if (format == "mkv")
		return new MatroskaMuxerSegment(bin, live, target, _mutex, seekTime);
	return new AudioMuxerSegment(bin, live, target, _mutex, seekTime);
}

// --- errors and teardown ---------------------------------------------------------------------

void GstLiveTranscoder::onError(const String& message)
{
	// Without the pipeline lock: the sessions take it themselves, and it is
	// not recursive (held here, the bus loop's thread would wait on itself).
	if (AutoPtr<Transcoder::Delegate> target = delegate().get())
		target->error(message);
	GstElement* source = nullptr;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		if (_source)
			source = GST_ELEMENT(gst_object_ref(_source));
	}
	if (source)
	{
		// The reference taken under the lock keeps the source valid here, and the event is sent
		// unlocked because it sets the pipeline in motion towards its end.
		gst_element_send_event(source, gst_event_new_eos());
		gst_object_unref(source);
	}
}

void GstLiveTranscoder::deleteInstance()
{
	BaseGstTranscoder::deleteInstance();
}

void GstLiveTranscoder::cleanup()
{
	VXF_LOG_INFO("Destroying transcoder");
	{
		// A queued resume holds a reference: with none left it has run or
		// was cancelled by a stopping run loop, which may be gone by now.
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		_resumeQueued = false;
		resumeLocked();
	}
	{
		// Leaves the list before the teardown, so that other transcoders of the client no longer
		// find this one.
		Poco::FastMutex::ScopedLock lock(_allLiveTranscodersMutex);
		_allLiveTranscoders->remove(this);
	}
	GstPad* src = _source ? gst_element_get_static_pad(_source, "src") : nullptr;
	GstPad* peer = src ? gst_pad_get_peer(src) : nullptr;
	// The flush travels downstream and frees streaming threads blocked there.
	if (peer)
	{
		gst_pad_send_event(peer, gst_event_new_flush_start());
		gst_object_unref(peer);
	}
	if (src)
		gst_object_unref(src);
	BaseGstTranscoder::cleanup();
}

} } } // namespace Vornex::Tindral::Transcoding
