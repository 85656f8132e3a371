#include "Vornex/Tindral/Transcoding/GstOfflineTranscoder.h"
#include "Vornex/Tindral/Transcoding/AudioPassthroughOfflineSegment.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/VideoPassthroughOfflineSegment.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::List;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

int GstOfflineTranscoder::drainTimeoutMilliseconds = 30000;

namespace {

void releaseTranscoder(gpointer data)
{
	static_cast<GstOfflineTranscoder*>(data)->release();
}

List<AutoPtr<OfflineMuxerSegment> > offlineMuxers(const List<AutoPtr<MuxerSegment> >& segments)
{
	List<AutoPtr<OfflineMuxerSegment> > result;
	for (const AutoPtr<MuxerSegment>& segment : segments)
		if (AutoPtr<OfflineMuxerSegment> offline = segment.cast<OfflineMuxerSegment>())
			result.push_back(offline);
	return result;
}

} // namespace

GstOfflineTranscoder::GstOfflineTranscoder(AutoPtr<Topology> topology, const String& sourcePath_,
	const String& targetPath_, const TranscodingOptions& options):
	BaseGstTranscoder(topology, options),
	sourcePath(sourcePath_),
	targetPath(targetPath_),
	sourceElement(nullptr),
	duration(GST_CLOCK_TIME_NONE),
	position(GST_CLOCK_TIME_NONE),
	finished(false),
	stopped(false),
	complete(false),
	_paused(false),
	_drainTimer(nullptr),
	_ended(Poco::Event::EVENT_MANUALRESET)
{
}

GstOfflineTranscoder::~GstOfflineTranscoder()
{
}

void GstOfflineTranscoder::start()
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	if (_pipeline)
		return;
	// The running pipeline's reference, given back at the end of stream.
	retain();
	_pipeline = GST_PIPELINE(gst_object_ref_sink(gst_pipeline_new("Transcoder Pipeline")));
	GstUtils::setLoggingTag(_pipeline, loggingTag);
	// Regular files only, never waiting in open() (see cachedfilesrc).
	sourceElement = gst_element_factory_make("cachedfilesrc", nullptr);
	g_object_set(sourceElement, "location", sourcePath.c_str(), nullptr);
	gst_bin_add(GST_BIN(_pipeline), sourceElement);
	installBusWatch();
	GstBus* bus = gst_pipeline_get_bus(_pipeline);
	gst_bus_set_sync_handler(bus, _syncMessage, this, nullptr);
	gst_object_unref(bus);
	_decoder = new Decoder(GST_BIN(_pipeline), sourceElement, _mutex, _topology, *this, false);
	_decoder->streamTimeOffset = _options.streamTimeOffset;
	_decoder->subtitleOffset = _options.subtitleOffset;
	_decoder->audioOffset = _options.audioOffset;
	_decoder->startTime = _decoder->adjustSeekTime(0);
	GstElement* pipeline = GST_ELEMENT(gst_object_ref(_pipeline));
	// Outside the lock: starting runs decodebin's hooks, which take it.
	_mutex.unlock();
	gst_element_set_state(pipeline, GST_STATE_PLAYING);
	gst_object_unref(pipeline);
	_mutex.lock();
}

void GstOfflineTranscoder::pause()
{
	List<AutoPtr<OfflineMuxerSegment> > muxers;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		_paused = true;
		muxers = offlineMuxers(_muxerSegments);
	}
	for (const AutoPtr<OfflineMuxerSegment>& muxer : muxers)
		muxer->pause();
}

void GstOfflineTranscoder::noMorePads()
{
	BaseGstTranscoder::noMorePads();
	for (const AutoPtr<OfflineMuxerSegment>& muxer : offlineMuxers(_muxerSegments))
		muxer->releaseInputs();
}

void GstOfflineTranscoder::resume()
{
	List<AutoPtr<OfflineMuxerSegment> > muxers;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		_paused = false;
		muxers = offlineMuxers(_muxerSegments);
	}
	for (const AutoPtr<OfflineMuxerSegment>& muxer : muxers)
		muxer->resume();
}

void GstOfflineTranscoder::stop()
{
	resume();
	GstElement* source = nullptr;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		const bool wasFinished = finished;
		stopped = true;
		if (!wasFinished && sourceElement)
		{
			source = GST_ELEMENT(gst_object_ref(sourceElement));
			armDrainTimeout();
		}
	}
	if (source)
	{
		gst_element_send_event(source, gst_event_new_eos());
		gst_object_unref(source);
	}
}

void GstOfflineTranscoder::finishNow()
{
	stop();
	List<AutoPtr<OfflineMuxerSegment> > muxers;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		muxers = offlineMuxers(_muxerSegments);
	}
	for (const AutoPtr<OfflineMuxerSegment>& muxer : muxers)
		muxer->endInputs();
}

double GstOfflineTranscoder::progress()
{
	AutoPtr<Decoder> decoder;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		decoder = _decoder;
	}
	if (decoder)
		decoder->checkDuration();
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	if (duration != GST_CLOCK_TIME_NONE && position != GST_CLOCK_TIME_NONE && duration != 0)
		return static_cast<double>(position) / static_cast<double>(duration);
	return 0.0;
}

bool GstOfflineTranscoder::waitForEnd(long milliseconds)
{
	return _ended.tryWait(milliseconds);
}

GstBusSyncReply GstOfflineTranscoder::_syncMessage(GstBus*, GstMessage* message, gpointer data)
{
	// An end of stream reaches this bus once every sink has its end (the
	// file is written and closed), or from a muxer whose inputs all ended
	// before any data.
	// Streaming threads post only until the teardown has taken the pipeline
	// down, which comes before the transcoder's deletion.
	if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS)
		return GST_BUS_PASS;
	GstOfflineTranscoder* transcoder = static_cast<GstOfflineTranscoder*>(data);
	if (!transcoder->retain())
		return GST_BUS_PASS;
	transcoder->eos();
	transcoder->release();
	return GST_BUS_PASS;
}

void GstOfflineTranscoder::durationAvailable(GstClockTime duration_)
{
	duration = duration_;
}

AutoPtr<BranchPipelineSegment> GstOfflineTranscoder::newVideoPassthroughSegment(GstBin*, GstPad* pad, GstCaps* caps,
	AutoPtr<Topology::Branch> branch)
{
	return new VideoPassthroughOfflineSegment(GST_BIN(_pipeline), pad, caps, branch, _options);
}

AutoPtr<BranchPipelineSegment> GstOfflineTranscoder::newAudioPassthroughSegment(GstBin*, GstPad* pad, GstCaps* caps,
	AutoPtr<Topology::Branch> branch)
{
	return new AudioPassthroughOfflineSegment(GST_BIN(_pipeline), pad, caps, branch);
}

AutoPtr<MuxerSegment> GstOfflineTranscoder::newMuxerSegment(AutoPtr<Topology::Muxer> muxer)
{
	AutoPtr<OfflineMuxerSegment> segment = new OfflineMuxerSegment(GST_BIN(_pipeline), muxer, *this, targetPath);
	// A pause asked for before the muxer existed holds it from the start.
	if (_paused)
		segment->pause();
	return segment.cast<MuxerSegment>();
}

void GstOfflineTranscoder::busEOS()
{
	eos();
}

void GstOfflineTranscoder::onError(const String& message)
{
	if (!message.empty())
		VXF_LOG_ERROR("Conversion failed: %s", message.c_str());
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		if (failure.empty())
			failure = message.empty() ? String("The conversion failed.") : message;
		stopped = true;
	}
	// An element that failed takes nothing more, so an end of stream from
	// the source would not drain past it, and a failed conversion's file is
	// not kept: it ends now rather than after the drain's time. A paused
	// file sink lets go first, as for a stop.
	resume();
	end(false);
}

void GstOfflineTranscoder::updatePosition(unsigned long position_)
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	position = position_;
}

void GstOfflineTranscoder::eos()
{
	end(true);
}

void GstOfflineTranscoder::end(bool outputComplete)
{
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		if (finished)
			return;
		finished = true;
		complete = outputComplete;
		if (_drainTimer)
		{
			GSource* timer = _drainTimer;
			_drainTimer = nullptr;
			// Its reference goes with it, after the lock.
			g_source_destroy(timer);
			g_source_unref(timer);
		}
	}
	_ended.set();
	release();
}

void GstOfflineTranscoder::armDrainTimeout()
{
	if (_drainTimer || finished || !retain())
		return;
	_drainTimer = g_timeout_source_new(static_cast<guint>(drainTimeoutMilliseconds));
	g_source_set_callback(_drainTimer, _drainTimeout, this, releaseTranscoder);
	g_source_attach(_drainTimer, nullptr);
}

gboolean GstOfflineTranscoder::_drainTimeout(gpointer data)
{
	static_cast<GstOfflineTranscoder*>(data)->drainTimeout();
	return FALSE;
}

void GstOfflineTranscoder::drainTimeout()
{
	bool wasFinished = false;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		// GLib drops the source once this callback returns.
		if (_drainTimer)
			g_source_unref(_drainTimer);
		_drainTimer = nullptr;
		wasFinished = finished;
	}
	if (wasFinished)
		return;
	VXF_LOG_ERROR("The conversion did not end within %i ms of being stopped; ending it", drainTimeoutMilliseconds);
	end(false);
}

void GstOfflineTranscoder::cleanup()
{
	List<AutoPtr<OfflineMuxerSegment> > muxers;
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		muxers = offlineMuxers(_muxerSegments);
	}
	// The target file is closed first.
	for (const AutoPtr<OfflineMuxerSegment>& muxer : muxers)
		for (GstElement* element : muxer->elements())
		{
			GstElementFactory* factory = gst_element_get_factory(element);
			if (factory && String(GST_OBJECT_NAME(factory)) == "filesink")
				gst_element_set_state(element, GST_STATE_NULL);
		}
	muxers.clear();
	BaseGstTranscoder::cleanup();
}

} } } // namespace Vornex::Tindral::Transcoding
