#include "Vornex/Tindral/Transcoding/Decoder.h"

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Transcoding/UnreferencedPictures.h"
#include "Vornex/Tindral/Transcoding/VideoDecoderLimits.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::List;
using Vornex::Foundation::NullType;
using Vornex::Foundation::ReferenceOwnershipPolicy;
using Vornex::Foundation::RunLoop;
using Vornex::Foundation::String;

namespace {

struct ClockParts
	/// A time as the log lines print it: h:mm:ss.nnnnnnnnn, 99:99:99.999999999 for none.
{
	explicit ClockParts(GstClockTime t)
	{
		if (!GST_CLOCK_TIME_IS_VALID(t))
		{
			hours = minutes = seconds = 99;
			nanoseconds = 999999999;
			return;
		}
		hours = static_cast<unsigned>(t / (GST_SECOND * 3600));
		minutes = static_cast<unsigned>((t / (GST_SECOND * 60)) % 60);
		seconds = static_cast<unsigned>((t / GST_SECOND) % 60);
		nanoseconds = static_cast<unsigned>(t % GST_SECOND);
	}
	unsigned hours, minutes, seconds, nanoseconds;
};

GstCaps* padCaps(GstPad* pad)
{
	GstCaps* caps = gst_pad_get_current_caps(pad);
	return caps ? caps : gst_pad_query_caps(pad, nullptr);
}

String padName(GstPad* pad)
{
	return pad ? String(GST_PAD_NAME(pad)) : String("(null)");
}

bool isPassthroughBranch(const AutoPtr<Topology::Branch>& branch)
{
	return branch && branch->profile && branch->profile->passthrough();
}

bool isTranscodingBranch(const AutoPtr<Topology::Branch>& branch)
{
	return branch && branch->profile && !branch->profile->passthrough();
}

} // namespace

Decoder::PadState::PadState():
	pad(nullptr),
	proxyPad(nullptr),
	outputPad(nullptr),
	probeId(0),
	probePad(nullptr),
	secondProbeId(0),
	staleProbeId(0),
	flushProbeId(0),
	stageReached(0),
	capsReceived(0),
	endedBeforeCaps(0),
	startSeekSent(0),
	readyToContinue(0),
	flushed(0),
	type(PadTypeUnknown)
{
}

const guint Decoder::PLAYING_QUEUE_BYTES;
const guint Decoder::PLAYING_QUEUE_BUFFERS;

Decoder::Decoder(GstBin* bin, GstElement* source, TranscodingMutex mutex_, AutoPtr<Topology> topology_,
	Delegate& delegate_, bool exposeAllStreams):
	BasePipelineSegment(bin),
	noMorePadsReceived(false),
	startTime(0),
	_seekInProgress(true),
	seekTime(0),
	scheduledSeekTime(GST_CLOCK_TIME_NONE),
	accurateSeek(true),
	videoDecoderThreads(0),
	durationReported(false),
	streamTimeOffset(0),
	subtitleOffset(0),
	audioOffset(0),
	mutex(mutex_),
	topology(topology_),
	delegate(&delegate_),
	decodeBin(nullptr),
	subtitleSourceAdded(false),
	hardwareDecodingAllowed(true),
	_requestedStart(0),
	_seekLead(0),
	_subtitleLead(0),
	_audioLead(0),
	_videoLead(0)
{
	decodeBin = createElement("decodebin");
	if (!decodeBin)
		return;
	addElement(decodeBin, false);
	const bool live = !topology || topology.cast<LiveTopology>();
	g_object_set(decodeBin, "max-size-buffers", 150, "max-size-bytes", live ? 104857600 : 31457280, "max-size-time",
		static_cast<guint64>(300000000000ULL), "expose-all-streams", exposeAllStreams ? TRUE : FALSE, nullptr);
	// Any caps features: this GStreamer's decoders also offer raw video
	// with the "format:Interlaced" feature, and decodebin would drop a
	// stream whose decoder output is not wholly final.
	const String capsText = String("video/x-raw(ANY); audio/x-raw(ANY);") + Subtitles::subtitleTypesConcatenated();
	GstCaps* caps = gst_caps_from_string(capsText.c_str());
	g_object_set(decodeBin, "caps", caps, nullptr);
	if (caps)
		gst_caps_unref(caps);
	g_signal_connect(decodeBin, "pad-added", G_CALLBACK(_decodeBinPadAdded), this);
	g_signal_connect(decodeBin, "no-more-pads", G_CALLBACK(_decodeBinNoMorePads), this);
	g_signal_connect(decodeBin, "autoplug-continue", G_CALLBACK(_decodeBinAutoPlugContinue), this);
	g_signal_connect(decodeBin, "autoplug-select", G_CALLBACK(_decodeBinAutoPlugSelect), this);
	g_signal_connect(decodeBin, "autoplug-sort", G_CALLBACK(_decodeBinAutoPlugSort), this);
	g_signal_connect(decodeBin, "unknown-type", G_CALLBACK(_decodeBinUnknownType), this);
	g_signal_connect(decodeBin, "deep-element-added", G_CALLBACK(VideoDecoderLimits::_elementAdded), &videoDecoderThreads);
	g_signal_connect(decodeBin, "deep-element-added", G_CALLBACK(UnreferencedPictures::_elementAdded), nullptr);
	// decodebin hides the errors of an element it is still plugging, also
	// after it has set it to PAUSED: a demuxer whose own thread fails at
	// once (a cut MP4) would leave the pipeline waiting for ever. Its
	// child messages go through our handler, which lets those through.
	GstBus* childBus = GST_BIN(decodeBin)->child_bus;
	gst_bus_set_sync_handler(childBus, nullptr, nullptr, nullptr);
	gst_bus_set_sync_handler(childBus, _decodeBinChildMessage, decodeBin, nullptr);
	linkElements(source, decodeBin, true);
}

namespace {

bool walkUpstream(GstPad* pad, const std::function<bool(GstPad*)>& visit)
	/// Visits the pads on the way up from a pad of decodebin, through each
	/// element's linked pad and each link's peer, until visit answers true.
{
	GstPad* current = GstUtils::getRealPad(pad);
	bool found = false;
	for (int step = 0; current && step < 32 && !found; ++step)
	{
		found = visit(current);
		GstPad* next = nullptr;
		if (!found)
		{
			if (GST_PAD_IS_SRC(current))
				next = GstUtils::getLinkedPad(current);
			else if (GstPad* peer = gst_pad_get_peer(current))
			{
				next = GstUtils::getRealPad(peer);
				gst_object_unref(peer);
			}
		}
		gst_object_unref(current);
		current = next;
	}
	if (current)
		gst_object_unref(current);
	return found;
}

bool upstreamSegment(GstPad* pad, GstSegment& segment)
	/// The nearest time segment on the way up from a pad of decodebin: its
	/// own pad has none until the decoder's first output.
{
	return walkUpstream(pad, [&segment](GstPad* current)
	{
		GstEvent* event = gst_pad_get_sticky_event(current, GST_EVENT_SEGMENT, 0);
		if (!event)
			return false;
		const GstSegment* sticky = nullptr;
		gst_event_parse_segment(event, &sticky);
		const bool found = sticky && sticky->format == GST_FORMAT_TIME;
		if (found)
			gst_segment_copy_into(sticky, &segment);
		gst_event_unref(event);
		return found;
	});
}

bool landsLate(GstPad* pad)
	/// Whether the stream comes from a demuxer that seeks to the pack whose
	/// clock is the target (MPEG-PS): the pictures of that pack are shown
	/// the mux delay later, and decoding waits for the next key frame.
{
	return walkUpstream(pad, [](GstPad* current)
	{
		GstObject* parent = gst_pad_get_parent(current);
		bool found = false;
		if (parent && GST_IS_ELEMENT(parent))
		{
			GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(parent));
			found = factory && g_strcmp0(GST_OBJECT_NAME(factory), "mpegpsdemux") == 0;
		}
		if (parent)
			gst_object_unref(parent);
		return found;
	});
}

bool pullsItsInput(GstElement* element)
{
	bool pulls = false;
	GstUtils::forEach(gst_element_iterate_sink_pads(element), [&pulls](const GValue* value)
	{
		GstPad* pad = GST_PAD(g_value_get_object(value));
		GST_OBJECT_LOCK(pad);
		pulls = GST_PAD_MODE(pad) == GST_PAD_MODE_PULL;
		GST_OBJECT_UNLOCK(pad);
		return !pulls;
	});
	return pulls;
}

} // namespace

GstBusSyncReply Decoder::_decodeBinChildMessage(GstBus*, GstMessage* message, gpointer data)
{
	GstBin* bin = GST_BIN(data);
	GstBinClass* handler = GST_BIN_GET_CLASS(bin);
	if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && GST_IS_ELEMENT(GST_MESSAGE_SRC(message)))
	{
		GstElement* element = GST_ELEMENT(GST_MESSAGE_SRC(message));
		GST_OBJECT_LOCK(element);
		const GstState elementTarget = GST_STATE_TARGET(element);
		GST_OBJECT_UNLOCK(element);
		GST_OBJECT_LOCK(bin);
		const GstState binTarget = GST_STATE_TARGET(bin);
		GST_OBJECT_UNLOCK(bin);
		// A demuxer told to run has been taken: no other is tried after it.
		// So has an element that pulls its input (a parser of a single
		// picture): its thread may fail before decodebin has finished
		// starting it, and decodebin would drop that error. decodebin's own
		// filter stays for elements under trial and for its shutdown.
		if (elementTarget >= GST_STATE_PAUSED && binTarget >= GST_STATE_PAUSED
			&& (GstUtils::isDemuxer(element) || pullsItsInput(element)))
			handler = GST_BIN_CLASS(g_type_class_peek_parent(GST_BIN_GET_CLASS(bin)));
	}
	if (handler->handle_message)
		handler->handle_message(bin, message);
	else
		gst_message_unref(message);
	return GST_BUS_DROP;
}

Decoder::~Decoder()
{
}

void Decoder::deleteInstance()
{
	// Probes carry this object: none may fire once it is gone.
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		for (PadState& state : padStates)
		{
			if (state.outputPad && state.flushProbeId)
				gst_pad_remove_probe(state.outputPad, state.flushProbeId);
			// Probe ids count per pad: the id is only ever removed from its own.
			if (state.probeId && state.probePad)
				gst_pad_remove_probe(state.probePad, state.probeId);
			if (state.proxyPad && state.secondProbeId)
				gst_pad_remove_probe(state.proxyPad, state.secondProbeId);
			if (state.proxyPad && state.staleProbeId)
				gst_pad_remove_probe(state.proxyPad, state.staleProbeId);
			state.flushProbeId = state.probeId = state.secondProbeId = state.staleProbeId = 0;
			state.probePad = nullptr;
			if (state.pad)
				gst_object_unref(state.pad);
			state.pad = nullptr;
		}
		if (decodeBin)
			g_signal_handlers_disconnect_by_data(decodeBin, this);
		for (StreamEntry& entry : _streamEntries)
		{
			gst_object_unref(entry.pad);
			gst_object_unref(entry.sink);
		}
		_streamEntries.clear();
	}
	BasePipelineSegment::deleteInstance();
}

Decoder::AutoPlugDelegate* Decoder::autoPlugDelegate() const
{
	return delegate ? dynamic_cast<AutoPlugDelegate*>(delegate) : nullptr;
}

Decoder::PadType Decoder::padTypeFromCaps(const GstCaps* caps)
{
	const String name = GstUtils::getCapsName(caps);
	if (name.empty())
		return PadTypeUnknown;
	if (Subtitles::isSubtitleType(name))
		return PadTypeSubtitle;
	if (name == "video/x-raw")
		return PadTypeRawVideo;
	if (GstUtils::isVideo(name))
		return PadTypeVideo;
	if (name == "audio/x-raw")
		return PadTypeRawAudio;
	if (GstUtils::isAudio(name))
		return PadTypeAudio;
	return PadTypeUnknown;
}

GstClockTime Decoder::adjustSeekTime(GstClockTime time) const
{
	if (time < 100000000)
		return 0;
	const gint64 adjusted = static_cast<gint64>(time) - streamTimeOffset;
	return adjusted < 0 ? 0 : static_cast<GstClockTime>(adjusted);
}

// --- decodebin signals --------------------------------------------------

void Decoder::_decodeBinPadAdded(GstElement* element, GstPad* pad, gpointer data)
{
	static_cast<Decoder*>(data)->decodeBinPadAdded(element, pad);
}

void Decoder::_decodeBinNoMorePads(GstElement* element, gpointer data)
{
	static_cast<Decoder*>(data)->decodeBinNoMorePads(element);
}

gboolean Decoder::_decodeBinAutoPlugContinue(GstElement* element, GstPad* pad, GstCaps* caps, gpointer data)
{
	return static_cast<Decoder*>(data)->decodeBinAutoPlugContinue(element, pad, caps);
}

gint Decoder::_decodeBinAutoPlugSelect(GstElement* element, GstPad* pad, GstCaps* caps, GstElementFactory* factory,
	gpointer data)
{
	return static_cast<Decoder*>(data)->decodeBinAutoPlugSelect(element, pad, caps, factory);
}

GValueArray* Decoder::_decodeBinAutoPlugSort(GstElement* element, GstPad* pad, GstCaps*, GValueArray* factories,
	gpointer data)
{
	static_cast<Decoder*>(data)->decodeBinAutoPlugSort(element, pad, factories);
	return nullptr;
}

void Decoder::_decodeBinUnknownType(GstElement* element, GstPad* pad, GstCaps* caps, gpointer data)
{
	static_cast<Decoder*>(data)->decodeBinUnknownType(element, pad, caps);
}

struct Decoder::SegmentStart
	/// A chain's state for _segmentStartProbe.
{
	Decoder* decoder;
	bool pending; ///< the next segment is the first since the start or a flush
	PadType type; ///< what the chain carries
};

GstPadProbeReturn Decoder::_segmentStartProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	// Demuxers whose segments start at the stream's data (MPEG-TS and
	// MPEG-PS: 0.7 s or 0.5 s into their clock, or past a seek target
	// before the data) would leave a hole before the first picture that was
	// asked for. Widen the first segment after a start or a flush back to
	// the requested position, so that the branches fill from there; the
	// stream time of every buffer stays. The chains' proxies then move every
	// buffer earlier by the stream time offset: the segment reaches back as
	// far, or the first buffers after a seek, moved before its start, would
	// be clipped (a file whose data begins 2 s in lost the first 1.8 s of
	// each segment it was sought to). A seek sent ahead of its target (a
	// demuxer that lands late) first has its segment narrowed to the
	// target, and what comes before it is dropped. Later segments without a
	// flush are the demuxer's updates and pass as they are.
	SegmentStart* state = static_cast<SegmentStart*>(data);
	const GstSegment* segment = GstUtils::firstSegmentSinceFlush(info, state->pending);
	if (!segment)
		return GST_PAD_PROBE_PASS;
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	const GstClockTime target = state->decoder->_requestedStart.load();
	const GstClockTime ahead = state->decoder->_seekLead.load();
	GstClockTime requested = target;
	const gint64 offset = state->decoder->streamTimeOffset;
	if (offset < 0 && GST_CLOCK_TIME_IS_VALID(requested))
		requested -= std::min(requested, static_cast<GstClockTime>(-offset));
	if (segment->format != GST_FORMAT_TIME || segment->rate <= 0 || !GST_CLOCK_TIME_IS_VALID(requested)
		|| !GST_CLOCK_TIME_IS_VALID(segment->start) || !GST_CLOCK_TIME_IS_VALID(segment->time))
		return GST_PAD_PROBE_PASS;
	GstSegment changed;
	gst_segment_copy_into(segment, &changed);
	if (ahead > 0 && changed.time < target)
	{
		const GstClockTime narrowing = target - changed.time;
		changed.start += narrowing;
		changed.time = target;
		if (!GST_CLOCK_TIME_IS_VALID(changed.position) || changed.position < changed.start)
			changed.position = changed.start;
		// Every chain starts at the target, so that running times agree;
		// sound and cues that end before it but play after it once delayed
		// stay, and so does the picture before it where a deinterlacer needs
		// its fields (the frame-rate stage drops what it makes of them).
		const bool sound = state->type == PadTypeAudio || state->type == PadTypeRawAudio;
		GstClockTime lead = 0;
		if (state->type == PadTypeSubtitle)
			lead = state->decoder->_subtitleLead.load();
		else if (sound)
			lead = state->decoder->_audioLead.load();
		else if (state->type == PadTypeRawVideo)
			lead = state->decoder->_videoLead.load();
		const GstClockTime kept = std::min(narrowing, lead);
		GstUtils::dropBuffersEndingBy(pad, changed.start - kept);
	}
	if (changed.time > requested)
	{
		const GstClockTime lead = std::min(changed.start, changed.time - requested);
		changed.start -= lead;
		changed.time -= lead;
		if (GST_CLOCK_TIME_IS_VALID(changed.position))
			changed.position = changed.position >= lead ? changed.position - lead : 0;
	}
	if (changed.start == segment->start && changed.time == segment->time)
		return GST_PAD_PROBE_PASS;
	GstEvent* replacement = gst_event_new_segment(&changed);
	gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
	gst_event_unref(event);
	GST_PAD_PROBE_INFO_DATA(info) = replacement;
	return GST_PAD_PROBE_PASS;
}

gboolean Decoder::decodeBinAutoPlugContinue(GstElement*, GstPad* pad, GstCaps* caps)
{
	if (AutoPlugDelegate* plug = autoPlugDelegate())
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		return plug->autoPlugContinue(pad, caps);
	}
	const String name = GstUtils::getStreamName(pad);
	VXF_LOG_DEBUG("Autoplug continue %s - caps: %s", name.c_str(), GstUtils::capsToStringDebug(caps).c_str());
	if (name.empty())
		return TRUE;
	if (!topology || !topology->findStream(name))
	{
		GstPad* real = GstUtils::getRealPad(pad);
		GstUtils::dropStream(real, true);
		gst_object_unref(real);
		VXF_LOG_DEBUG("Autoplug continue - stream %s not requested, skipping", name.c_str());
		return FALSE;
	}
	return TRUE;
}

gint Decoder::decodeBinAutoPlugSelect(GstElement*, GstPad* pad, GstCaps* caps, GstElementFactory* factory)
{
	// Applies to every owner: the analyzer and the snapshot refuse hardware
	// decoders themselves, the transcoders through this flag.
	if (!hardwareDecodingAllowed && GstUtils::isHardwareAcceleratedDecoder(factory))
		return 2;
	if (AutoPlugDelegate* plug = autoPlugDelegate())
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		return plug->autoPlugSelect(pad, caps, factory);
	}
	AutoPtr<Topology::Stream> stream = topology ? topology->findStream(GstUtils::getStreamName(pad)) : AutoPtr<Topology::Stream>();
	if (!stream)
		return 0;
	const bool decoder = GstUtils::isDecoder(factory);
	if (decoder)
	{
		GstPad* real = GstUtils::getRealPad(pad);
		{
			Poco::ScopedLock<TranscodingMutex> lock(mutex);
			delegate->lastCompressedPad(real, stream);
		}
		gst_object_unref(real);
	}
	for (const AutoPtr<Topology::Branch>& branch : stream->branches)
		if (isPassthroughBranch(branch) && decoder)
			return 1;
	return 0;
}

void Decoder::decodeBinAutoPlugSort(GstElement*, GstPad* pad, GValueArray* factories)
{
	List<String> names;
	// decodebin's signal still hands a GValueArray.
	G_GNUC_BEGIN_IGNORE_DEPRECATIONS
	for (guint i = 0; factories && i < factories->n_values; ++i)
	{
		GstElementFactory* factory = GST_ELEMENT_FACTORY(g_value_get_object(g_value_array_get_nth(factories, i)));
		if (factory && GstUtils::isDecoder(factory))
			names->push_back(GST_OBJECT_NAME(factory));
	}
	G_GNUC_END_IGNORE_DEPRECATIONS
	const String name = GstUtils::getStreamName(pad);
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	(*decoderFactories)[name] = names;
}

void Decoder::decodeBinUnknownType(GstElement*, GstPad* pad, GstCaps* caps)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	delegate->unknownType(pad, caps);
	unknownCaps->insert(GstUtils::capsToString(caps));
}

void Decoder::decodeBinPadAdded(GstElement* element, GstPad* pad)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (noMorePadsReceived)
	{
		// decodebin's next group: a stream that had chains goes on in them.
		if (continueStream(pad))
			return;
		VXF_LOG_WARN("Adding pad after no-more-pads is not supported, ignoring %s", GstUtils::getStreamName(pad).c_str());
		return;
	}
	checkDuration(pad);
	AutoPlugDelegate* plug = autoPlugDelegate();
	if (plug && !plug->shouldAddPad(pad))
		return;
	if (!topology)
	{
		decodeBinPadAddedWithStream(element, pad, AutoPtr<Topology::Stream>());
		rememberEntry(pad);
		return;
	}
	const String name = GstUtils::getStreamName(pad);
	AutoPtr<Topology::Stream> stream = topology->findStream(name);
	if (!stream)
	{
		VXF_LOG_LOG("Got pad from stream: %s that is not requested, ignoring", name.c_str());
		return;
	}
	decodeBinPadAddedWithStream(element, pad, stream);
	rememberEntry(pad);
}

void Decoder::rememberEntry(GstPad* pad)
{
	GstPad* sink = gst_pad_get_peer(pad);
	if (!sink)
		return;
	_streamEntries.push_back(StreamEntry{GstUtils::getStreamName(pad), GST_PAD(gst_object_ref(pad)), sink});
}

bool Decoder::continueStream(GstPad* pad)
{
	const String name = GstUtils::getStreamName(pad);
	for (StreamEntry& entry : _streamEntries)
	{
		// The pad it replaces has gone, and with it the link.
		if (entry.stream != name || gst_pad_is_linked(entry.sink))
			continue;
		if (GST_PAD_LINK_FAILED(gst_pad_link(pad, entry.sink)))
			return false;
		for (PadState& state : padStates)
			if (state.pad == entry.pad)
			{
				gst_object_unref(state.pad);
				state.pad = GST_PAD(gst_object_ref(pad));
			}
		gst_object_unref(entry.pad);
		entry.pad = GST_PAD(gst_object_ref(pad));
		VXF_LOG_INFO("Stream %s goes on on a new pad of decodebin", name.c_str());
		return true;
	}
	return false;
}

void Decoder::checkDuration()
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (durationReported)
		return;
	for (PadState& state : padStates)
		checkDuration(state.pad);
}

void Decoder::checkDuration(GstPad* pad)
{
	if (durationReported || !pad)
		return;
	GstQuery* query = gst_query_new_duration(GST_FORMAT_TIME);
	if (gst_pad_query(pad, query))
	{
		GstFormat format = GST_FORMAT_UNDEFINED;
		gint64 duration = -1;
		gst_query_parse_duration(query, &format, &duration);
		if (format == GST_FORMAT_TIME && duration >= 0 && GST_CLOCK_TIME_IS_VALID(static_cast<GstClockTime>(duration)))
		{
			// A demuxer that answers with its segment's duration (Matroska)
			// gives the end in the timeline of its buffers; where that segment
			// puts stream time 0 at a late first cluster, the stream ends
			// that much sooner than the answer.
			GstSegment segment;
			guint64 end = 0;
			if (upstreamSegment(pad, segment) && segment.duration == static_cast<guint64>(duration)
				&& gst_segment_to_stream_time_full(&segment, GST_FORMAT_TIME, segment.duration, &end) > 0)
				duration = static_cast<gint64>(end);
			delegate->durationAvailable(static_cast<GstClockTime>(duration));
			durationReported = true;
		}
	}
	gst_query_unref(query);
}

// --- chains ---------------------------------------------------------------

GstElement* Decoder::addProxy()
{
	GstElement* proxy = createElement("bufferskip");
	if (!proxy)
		return nullptr;
	g_object_set(proxy, "amount", 0, nullptr);
	addElement(proxy, false);
	return proxy;
}

GstPad* Decoder::checkSubtitle(GstPad* pad)
{
	if (subtitleSourceAdded || !topology)
		return pad;
	GstCaps* caps = padCaps(pad);
	const bool video = caps && GstUtils::isVideo(caps);
	if (caps)
		gst_caps_unref(caps);
	if (!video)
		return pad;
	GstPad* current = pad;
	for (const AutoPtr<Topology::Stream>& stream : topology->streams)
	{
		AutoPtr<Topology::SubtitleStream> subtitle = stream.cast<Topology::SubtitleStream>();
		if (!subtitle || !subtitle->subtitleData)
			continue;
		GstElement* source = createElement("subtitlesource");
		if (!source)
		{
			sendError(g_error_new(errorDomain(), 0, "Couldn't create element '%s'.", "subtitlesource"));
			continue;
		}
		g_object_set(source, "subtitle", subtitle->subtitleData.get(), "delay", subtitleOffset, nullptr);
		addElement(source, false);
		GstPad* videoSink = gst_element_get_static_pad(source, "video_sink");
		linkPads(current, videoSink, true);
		if (videoSink)
			gst_object_unref(videoSink);
		subtitleSourceAdded = true;
		GstPad* subtitleSrc = gst_element_get_static_pad(source, "subtitle_src");
		decodeBinPadAddedWithStream(decodeBin, subtitleSrc, stream);
		if (subtitleSrc)
			gst_object_unref(subtitleSrc);
		GstPad* videoSrc = gst_element_get_static_pad(source, "video_src");
		// The element keeps the pad alive; the chain borrows it.
		if (videoSrc)
		{
			gst_object_unref(videoSrc);
			current = videoSrc;
		}
	}
	return current;
}

GstPad* Decoder::checkH264(GstPad* pad)
{
	GstCaps* caps = padCaps(pad);
	if (!caps)
		return pad;
	GstCaps* h264 = gst_caps_from_string("video/x-h264");
	const bool match = gst_caps_can_intersect(caps, h264);
	gst_caps_unref(h264);
	gst_caps_unref(caps);
	if (!match)
		return pad;
	GstElement* parse = createElement("h264parse");
	GstElement* filter = createElement("capsfilter");
	if (!parse || !filter)
	{
		if (parse)
			gst_object_unref(gst_object_ref_sink(parse));
		if (filter)
			gst_object_unref(gst_object_ref_sink(filter));
		return pad;
	}
	GstCaps* avc = gst_caps_from_string("video/x-h264,stream-format=avc,alignment=au");
	g_object_set(filter, "caps", avc, nullptr);
	gst_caps_unref(avc);
	addElement(parse, false);
	addElement(filter, false);
	linkElements(parse, filter, true);
	GstPad* parseSink = gst_element_get_static_pad(parse, "sink");
	linkPads(pad, parseSink, true);
	gst_object_unref(parseSink);
	GstPad* src = gst_element_get_static_pad(filter, "src");
	gst_object_unref(src); // owned by the element, which the segment owns
	return src;
}

void Decoder::decodeBinPadAddedWithStream(GstElement*, GstPad* pad, AutoPtr<Topology::Stream> stream)
{
	pad = checkH264(checkSubtitle(pad));
	std::vector<GstElement*> firstProxies;
	const auto buildChain = [&](GstPad* entry, const AutoPtr<Topology::Branch>& branch, PadType type)
	{
		GstElement* first = addProxy();
		GstElement* second = addProxy();
		if (!first || !second)
			return;
		linkElements(first, second, true);
		GstPad* firstSink = gst_element_get_static_pad(first, "sink");
		if (topology)
		{
			// A demuxer may move a stream's segment without a flush (Matroska
			// when a track starts before the one that came first). Behind
			// this point every stream keeps the time mapping of its first
			// segment, so that stream times never run backwards.
			g_object_set(first, "keep-original-segment", TRUE, nullptr);
			gst_pad_add_probe(firstSink, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM
				| GST_PAD_PROBE_TYPE_EVENT_FLUSH), _segmentStartProbe, new SegmentStart{this, true, type},
				[](gpointer data) { delete static_cast<SegmentStart*>(data); });
		}
		PadState state;
		state.branch = branch;
		state.pad = entry;
		state.proxyPad = gst_element_get_static_pad(first, "src");
		gst_object_unref(state.proxyPad);
		state.outputPad = gst_element_get_static_pad(second, "src");
		gst_object_unref(state.outputPad);
		state.type = type;
		firstProxies.push_back(first);
		// The start probe goes on before the link: another of decodebin's
		// threads may push the entry's caps as soon as it is linked, and a
		// probe that missed them would hold the first buffer for good.
		addPadState(state);
		linkPads(entry, firstSink, true);
		gst_object_unref(firstSink);
	};

	GstCaps* caps = padCaps(pad);
	const PadType type = padTypeFromCaps(caps);
	if (!stream || stream->branches.size() <= 1)
	{
		AutoPtr<Topology::Branch> branch;
		if (stream && !stream->branches.empty())
			branch = stream->branches[0];
		buildChain(pad, branch, type);
	}
	else
	{
		GstElement* tee = createElement("tee");
		GstElement* multiqueue = createElement("multiqueue");
		if (tee && multiqueue)
		{
			addElement(tee, false);
			addElement(multiqueue, false);
			GstPad* teeSink = gst_element_get_static_pad(tee, "sink");
			linkPads(pad, teeSink, true);
			gst_object_unref(teeSink);
			GstElement* decodedTee = nullptr;
			for (const AutoPtr<Topology::Branch>& branch : stream->branches)
			{
				GstPad* branchPad = nullptr;
				if (isTranscodingBranch(branch) && (type == PadTypeVideo || type == PadTypeAudio))
				{
					if (!decodedTee)
					{
						GstPad* teePad = gst_element_request_pad_simple(tee, "src_%u");
						GstElement* decoder = nullptr;
						const List<String> names = decoderFactories.get(stream->name, List<String>());
						for (const String& name : names)
						{
							GstElementFactory* factory = gst_element_factory_find(name.c_str());
							if (!factory)
								continue;
							// The tee decoder obeys the same rule as decodebin's choice.
							if (!hardwareDecodingAllowed && GstUtils::isHardwareAcceleratedDecoder(factory))
							{
								gst_object_unref(factory);
								continue;
							}
							GstElement* candidate = gst_element_factory_create(factory, nullptr);
							gst_object_unref(factory);
							if (!candidate)
								continue;
							VideoDecoderLimits::apply(candidate, videoDecoderThreads);
							UnreferencedPictures::attach(candidate);
							addElement(candidate, false);
							GstPad* candidateSink = gst_element_get_static_pad(candidate, "sink");
							const bool ok = candidateSink && gst_element_sync_state_with_parent(candidate)
								&& gst_pad_query_accept_caps(candidateSink, caps)
								&& GST_PAD_LINK_SUCCESSFUL(gst_pad_link(teePad, candidateSink));
							if (candidateSink)
								gst_object_unref(candidateSink);
							if (!ok)
							{
								removeElement(candidate);
								continue;
							}
							decoder = candidate;
							break;
						}
						if (!decoder)
						{
							// Released: a request pad nothing reads would stall the tee.
							gst_element_release_request_pad(tee, teePad);
							gst_object_unref(teePad);
							GstPad* reportPad = gst_element_request_pad_simple(tee, "src_%u");
							mutex.unlock();
							decodeBinUnknownType(decodeBin, reportPad, caps);
							mutex.lock();
							gst_element_release_request_pad(tee, reportPad);
							gst_object_unref(reportPad);
							continue;
						}
						gst_object_unref(teePad);
						decodedTee = createElement("tee");
						addElement(decodedTee, false);
						linkElements(decoder, decodedTee, true);
					}
					branchPad = gst_element_request_pad_simple(decodedTee, "src_%u");
				}
				else
					branchPad = gst_element_request_pad_simple(tee, "src_%u");
				GstPad* queueSink = nullptr;
				GstPad* queueSrc = nullptr;
				GstUtils::requestMultiQueuePads(multiqueue, queueSink, queueSrc);
				linkPads(branchPad, queueSink, true);
				if (branchPad)
					gst_object_unref(branchPad);
				if (queueSink)
					gst_object_unref(queueSink);
				if (queueSrc)
				{
					gst_object_unref(queueSrc);
					buildChain(queueSrc, branch, type);
				}
			}
		}
		else
		{
			if (tee)
				gst_object_unref(gst_object_ref_sink(tee));
			if (multiqueue)
				gst_object_unref(gst_object_ref_sink(multiqueue));
		}
	}
	if (caps)
		gst_caps_unref(caps);

	if (streamTimeOffset != 0)
	{
		const ClockParts parts(static_cast<GstClockTime>(std::llabs(streamTimeOffset)));
		for (GstElement* proxy : firstProxies)
		{
			VXF_LOG_INFO("Adjusting stream %s time by %s%u:%02u:%02u.%09u", stream ? stream->name.c_str() : "null",
				streamTimeOffset > 0 ? "" : "-", parts.hours, parts.minutes, parts.seconds, parts.nanoseconds);
			g_object_set(proxy, "delay", streamTimeOffset, nullptr);
		}
	}
}

void Decoder::addPadState(PadState& state)
{
	if (state.outputPad)
	{
		state.probePad = state.outputPad;
		if (startsWithoutSeek())
			state.probeId = gst_pad_add_probe(state.outputPad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
				_padProbeStartWithoutSeek, this, nullptr);
		else
		{
			seekTime = startTime;
			state.probeId = gst_pad_add_probe(state.outputPad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
				_padProbeStartWithSeek, this, nullptr);
		}
		state.flushProbeId = gst_pad_add_probe(state.outputPad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, _padProbeFlushed, this,
			nullptr);
	}
	// The entry may be a pad of decodebin, which drops its pads when it
	// stops: held so the probe on it can still be removed.
	if (state.pad)
		gst_object_ref(state.pad);
	padStates->push_back(state);
}

Decoder::PadState* Decoder::stateForPad(GstPad* pad)
{
	for (PadState& state : padStates)
		if (state.pad == pad || state.outputPad == pad || state.proxyPad == pad)
			return &state;
	VXF_LOG_ERROR("Did not find state for pad!");
	return nullptr;
}

namespace {

void forEachMultiQueue(GstBin* bin, const std::function<void(GstElement*)>& apply)
{
	GstUtils::forEach(gst_bin_iterate_recurse(bin), [&apply](const GValue* value)
	{
		GstElement* element = GST_ELEMENT(g_value_get_object(value));
		if (g_strcmp0(G_OBJECT_TYPE_NAME(element), "GstMultiQueue") == 0)
			apply(element);
		return true;
	});
}

/// The bytes decodebin was given for its preroll, and the playing bound
/// that keeps a lower one.
guint prerollQueueBytes(GstBin* bin)
{
	guint bytes = 0;
	g_object_get(bin, "max-size-bytes", &bytes, nullptr);
	return bytes;
}

guint playingQueueBytes(GstBin* bin)
{
	const guint preroll = prerollQueueBytes(bin);
	return preroll == 0 ? Decoder::PLAYING_QUEUE_BYTES : std::min(preroll, Decoder::PLAYING_QUEUE_BYTES);
}

} // namespace

void Decoder::setMultiQueueSize(GstBin* bin, int size)
{
	// A queue grows past its buffer count while another is empty: a
	// stream read ahead (an audio rendition nobody waits for) would
	// otherwise pull up to the preroll bound of the file's video in
	// behind it. Time stays as it is, so a slow stream (throttled
	// audio) may still lag far behind the others.
	const guint bytes = playingQueueBytes(bin);
	forEachMultiQueue(bin, [size, bytes](GstElement* queue)
	{
		g_object_set(queue, "max-size-buffers", size, "max-size-bytes", bytes, nullptr);
	});
}

void Decoder::liftQueueBytes(GstBin* bin)
{
	// After a seek each stream waits at its first picture or sample until
	// every other one has its own, and the demuxer may send the video from
	// the key frame before the target first: seconds of it come ahead of
	// the first sound. Held to the playing bound, the video's queue filled
	// before the sound came and nothing moved again.
	const guint bytes = std::max(prerollQueueBytes(bin), playingQueueBytes(bin));
	forEachMultiQueue(bin, [bytes](GstElement* queue)
	{
		g_object_set(queue, "max-size-bytes", bytes, nullptr);
	});
}

void Decoder::decodeBinNoMorePads(GstElement*)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (decodeBin && (!_seekInProgress || !noMorePadsReceived))
		setMultiQueueSize(GST_BIN(decodeBin), PLAYING_QUEUE_BUFFERS);
	if (!topology)
	{
		bool known = false;
		for (const PadState& state : padStates)
			if (state.type != PadTypeUnknown && state.type != PadTypeSubtitle)
				known = true;
		if (!unknownCaps.empty() && !known)
			sendError(g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "All codecs are missing."));
	}
	else
	{
		bool reported = false;
		for (const AutoPtr<Topology::Stream>& stream : topology->streams)
		{
			for (const AutoPtr<Topology::Branch>& branch : stream->branches)
			{
				bool found = false;
				for (const PadState& state : padStates)
					if (state.branch == branch)
						found = true;
				if (found)
					continue;
				if (!unknownCaps.empty())
					sendError(g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "Some codecs are missing."));
				else
					sendError(g_error_new(errorDomain(), 0,
						"No pad was found for stream %s. Thumbnail cache may need to be reset.", stream->name.c_str()));
				reported = true;
				break;
			}
			if (reported)
				break;
		}
	}
	if (noMorePadsReceived)
	{
		VXF_LOG_DEBUG("Received no-more-pads from decodebin again. Ignoring.");
		return;
	}
	VXF_LOG_DEBUG("Received no-more-pads from decodebin.");
	noMorePadsReceived = true;
	// The chains' probes were chosen by the same rule. Their caps may all
	// have passed already (decodebin lets sticky events through its block),
	// and then this is the last chance to start.
	if (startsWithoutSeek())
		checkStartWithoutSeek();
	else
		checkStartWithSeek();
}

// --- the start ------------------------------------------------------------

bool Decoder::startsWithoutSeek() const
{
	return startTime == 0 || startTime == GST_CLOCK_TIME_NONE;
}

GstClockTime Decoder::interlacedPicture() const
{
	for (const PadState& state : *padStates)
	{
		if (state.type != PadTypeRawVideo || !state.pad)
			continue;
		GstCaps* caps = gst_pad_get_current_caps(state.pad);
		const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
		const char* mode = s ? gst_structure_get_string(s, "interlace-mode") : nullptr;
		const bool interlaced = mode && g_strcmp0(mode, "progressive") != 0;
		if (caps)
			gst_caps_unref(caps);
		int numerator = 0;
		int denominator = 0;
		if (interlaced && GstUtils::currentFrameRate(state.pad, numerator, denominator))
			return gst_util_uint64_scale_int(GST_SECOND, denominator, numerator);
	}
	return 0;
}

GstClockTime Decoder::delayLead(Topology::Stream::Type type, gint64 offset) const
{
	if (!topology || offset <= 0 || std::none_of(topology->streams.begin(), topology->streams.end(),
		[type](const AutoPtr<Topology::Stream>& stream) { return stream->type() == type; }))
		return 0;
	return std::min(static_cast<GstClockTime>(offset), DELAY_LEAD);
}

bool Decoder::firstSighting(PadState& state, GstEvent* event)
{
	const int seqnum = static_cast<int>(gst_event_get_seqnum(event));
	if (state.eventSeqnums.contains(seqnum))
		return false;
	state.eventSeqnums->insert(seqnum);
	return true;
}

GstPadProbeReturn Decoder::_padProbeStartWithoutSeek(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	return static_cast<Decoder*>(data)->padProbeStartWithoutSeek(pad, info);
}

GstPadProbeReturn Decoder::_padProbeStartWithSeek(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	return static_cast<Decoder*>(data)->padProbeStartWithSeek(pad, info);
}

GstPadProbeReturn Decoder::_padProbeFlushed(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	return static_cast<Decoder*>(data)->padProbeFlushed(pad, info);
}

GstPadProbeReturn Decoder::padProbeStartWithoutSeek(GstPad* pad, GstPadProbeInfo* info)
{
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		PadState* state = stateForPad(pad);
		if (!state)
			return GST_PAD_PROBE_PASS;
		if (firstSighting(*state, event))
			VXF_LOG_DEBUG("Decoder::padProbeStartWithoutSeek for pad %s (%p) with downstream event %s",
				padName(pad).c_str(), pad, GST_EVENT_TYPE_NAME(event));
		const bool capsLike = GST_EVENT_TYPE(event) == GST_EVENT_CAPS
			|| (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT && state->type == PadTypeSubtitle);
		if (capsLike && !state->capsReceived)
		{
			delegate->padAdded(state->outputPad, state->branch);
			state->capsReceived = 1;
			checkStartWithoutSeek();
		}
		else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !state->capsReceived)
		{
			endBeforeCaps(*state);
			checkStartWithoutSeek();
		}
		else if (!GST_EVENT_IS_STICKY(event) && GST_EVENT_TYPE(event) != GST_EVENT_GAP)
			VXF_LOG_WARN("Event is not sticky! Passing anyway.");
		return GST_PAD_PROBE_PASS;
	}
	VXF_LOG_DEBUG("Decoder::padProbeStartWithoutSeek for pad %s (%p) with downstream buffer - blocking",
		padName(pad).c_str(), pad);
	return GST_PAD_PROBE_OK;
}

void Decoder::removeStartProbes()
{
	for (PadState& state : padStates)
		if (state.probeId)
		{
			if (state.probePad)
				gst_pad_remove_probe(state.probePad, state.probeId);
			state.probeId = 0;
		}
}

void Decoder::endBeforeCaps(PadState& state)
{
	// A cut file, or a track without a frame: its parser saw the end before
	// it could say what the stream holds. Waiting for its caps would hold
	// every other stream's start for good.
	VXF_LOG_INFO("Stream %s ended before its format was known", padName(state.pad).c_str());
	state.capsReceived = 1;
	state.endedBeforeCaps = 1;
	state.stageReached = 1;
}

bool Decoder::anyStreamFlows() const
{
	for (const PadState& state : padStates)
		if (!state.endedBeforeCaps)
			return true;
	return false;
}

void Decoder::endWithoutStreams()
{
	// Nothing will ever flow: the owner hears of it instead of waiting.
	sendError(g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "No stream to decode was found."));
	removeStartProbes();
	seekFinished();
}

void Decoder::checkStartWithoutSeek()
{
	if (!noMorePadsReceived)
	{
		VXF_LOG_TRACE("Decoder::checkStartWithoutSeek() failed - noMorePadsReceived = false");
		return;
	}
	for (const PadState& state : padStates)
		if (!state.capsReceived)
		{
			if (state.pad)
				VXF_LOG_TRACE("Decoder::checkStartWithoutSeek() failed - pad %s has no caps", padName(state.pad).c_str());
			return;
		}
	if (!anyStreamFlows())
	{
		endWithoutStreams();
		return;
	}
	delegate->noMorePads();
	removeStartProbes();
	seekFinished();
}

GstPadProbeReturn Decoder::padProbeStartWithSeek(GstPad* pad, GstPadProbeInfo* info)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	PadState* state = stateForPad(pad);
	if (!state)
		return GST_PAD_PROBE_PASS;
	if (!(info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM))
	{
		VXF_LOG_DEBUG("Decoder::padProbeStartWithSeek for pad %s (%p) with downstream buffer - dropping",
			padName(pad).c_str(), pad);
		checkStartWithSeek();
		return GST_PAD_PROBE_DROP;
	}
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	if (firstSighting(*state, event))
		VXF_LOG_DEBUG("Decoder::padProbeStartWithSeek for pad %s (%p) with downstream event %s (%i)",
			padName(pad).c_str(), pad, GST_EVENT_TYPE_NAME(event), static_cast<int>(gst_event_get_seqnum(event)));
	const GstEventType type = GST_EVENT_TYPE(event);
	if ((type == GST_EVENT_CAPS || (type == GST_EVENT_SEGMENT && state->type == PadTypeSubtitle))
		&& !state->capsReceived)
	{
		state->capsReceived = 1;
		checkStartWithSeek();
	}
	if (type == GST_EVENT_EOS && !state->capsReceived)
	{
		endBeforeCaps(*state);
		checkStartWithSeek();
		return GST_PAD_PROBE_PASS;
	}
	if (type == GST_EVENT_SEGMENT)
	{
		if (!state->startSeekSent)
		{
			if (!state->stageReached)
			{
				state->stageReached = 1;
				checkStartWithSeek();
			}
			return GST_PAD_PROBE_PASS;
		}
		if (state->stageReached || !state->flushed)
			return GST_PAD_PROBE_PASS;
		return startSeekReached(*state, pad, "");
	}
	// Nothing came after the seek (a position past the end), and a decoder
	// that decoded nothing passes on no segment: the end is where this pad's
	// start stops, and the owner's elements tell it.
	if (type == GST_EVENT_EOS && state->startSeekSent && state->flushed && !state->stageReached)
		return startSeekReached(*state, pad, " at its end");
	if (!GST_EVENT_IS_STICKY(event) && type != GST_EVENT_FLUSH_START && type != GST_EVENT_FLUSH_STOP
		&& type != GST_EVENT_GAP)
		VXF_LOG_WARN("Event %s is not sticky! Passing anyway.", GST_EVENT_TYPE_NAME(event));
	return GST_PAD_PROBE_PASS;
}

GstPadProbeReturn Decoder::startSeekReached(PadState& state, GstPad* pad, const char* how)
{
	state.stageReached = 1;
	VXF_LOG_DEBUG("Calling padAddedCallback for %s (%p)%s", padName(pad).c_str(), pad, how);
	delegate->padAdded(state.outputPad, state.branch);
	if (checkInitialSeekDone())
		return GST_PAD_PROBE_PASS;
	return GST_PAD_PROBE_OK;
}

GstPadProbeReturn Decoder::padProbeFlushed(GstPad* pad, GstPadProbeInfo* info)
{
	if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
		&& GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP)
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		if (PadState* state = stateForPad(pad))
			state->flushed = 1;
	}
	return GST_PAD_PROBE_PASS;
}

void Decoder::checkStartWithSeek()
{
	if (startTime == GST_CLOCK_TIME_NONE || !noMorePadsReceived)
		return;
	for (const PadState& state : padStates)
		if (!state.capsReceived || !state.stageReached || state.startSeekSent)
			return;
	if (!padStates.empty() && !anyStreamFlows())
	{
		endWithoutStreams();
		return;
	}
	for (PadState& state : padStates)
	{
		state.startSeekSent = 1;
		// A stream that has ended sees no segment after the seek.
		state.stageReached = state.endedBeforeCaps;
	}
	RunLoop::defaultRunLoop()->perform<void>(
		Callback<void, NullType>(this, &Decoder::sendSeekEventDelayed, ReferenceOwnershipPolicy<Decoder>()));
}

void Decoder::sendSeekEventDelayed()
{
	GstClockTime position;
	bool hasChains;
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		position = startTime;
		startTime = GST_CLOCK_TIME_NONE;
		_seekInProgress = true;
		seekTime = position;
		hasChains = !padStates.empty();
	}
	const bool accepted = hasChains && sendSeekEvent(position);
	if (accepted)
		return;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	if (!hasChains)
		sendError(g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "No stream to decode was found."));
	else
	{
		VXF_LOG_WARN("Seeking failed.");
		// Without this the owner would wait for a start that never comes.
		sendError(g_error_new(errorDomain(), 0, "Seeking failed."));
	}
	removeStartProbes();
	seekFinished();
}

bool Decoder::checkInitialSeekDone()
{
	VXF_LOG_DEBUG("Initial Seek Done %p", this);
	for (const PadState& state : padStates)
		if (!state.startSeekSent || !state.stageReached)
			return false;
	removeStartProbes();
	RunLoop::defaultRunLoop()->perform<void>(
		Callback<void, NullType>(this, &Decoder::seekFinishedDelayed, ReferenceOwnershipPolicy<Decoder>()));
	return true;
}

void Decoder::seekFinishedDelayed()
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	seekFinished();
	// The owner may have gone while this job waited in the queue.
	if (delegate)
		delegate->noMorePads();
}

bool Decoder::sendSeekEvent(GstClockTime time)
{
	GstPad* pad = nullptr;
	bool accurate = true;
	GstClockTime picture = 0;
	{
		// Streaming threads add chains meanwhile; the event goes without the
		// lock, whose holders may wait for the flush it brings.
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		if (padStates.empty())
			return true;
		pad = GST_PAD(gst_object_ref(padStates->front().pad));
		accurate = accurateSeek;
		picture = interlacedPicture();
		if (decodeBin && noMorePadsReceived)
			liftQueueBytes(GST_BIN(decodeBin));
	}
	const GstSeekFlags flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH
		| (accurate ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT) | GST_SEEK_FLAG_SNAP_BEFORE);
	// Where the demuxer lands after its target, the seek goes ahead of it
	// and the chains drop what comes before (only where chains feed
	// branches; the analysis takes the first picture it gets).
	const GstClockTime late = topology && landsLate(pad) ? LATE_LANDING_LEAD : 0;
	// Sound or subtitles shown later than their times need what comes that
	// much before the target, which the demuxer sends only from where it
	// lands.
	const GstClockTime subtitles = delayLead(Topology::Stream::SUBTITLE, subtitleOffset);
	const GstClockTime sound = delayLead(Topology::Stream::AUDIO, audioOffset);
	// An interlaced picture that spans the target is deinterlaced from the
	// fields before it as well: without them its second field came out as
	// its first again.
	const GstClockTime fields = topology ? picture : 0;
	const GstClockTime ahead = std::min(time, std::max({late, fields, subtitles, sound}));
	_seekLead = ahead;
	_subtitleLead = std::min(ahead, subtitles);
	_audioLead = std::min(ahead, sound);
	_videoLead = std::min(ahead, fields);
	_requestedStart = time;
	GstEvent* seek = gst_event_new_seek(1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, static_cast<gint64>(time - ahead),
		GST_SEEK_TYPE_NONE, -1);
	VXF_LOG_DEBUG("Sending seek event to %s (%p) (decoder %p)", padName(pad).c_str(), pad, this);
	const bool accepted = gst_pad_send_event(pad, seek);
	VXF_LOG_DEBUG("Seek event to %s (%p) sent (decoder %p)", padName(pad).c_str(), pad, this);
	gst_object_unref(pad);
	return accepted;
}

void Decoder::seekFinished()
{
	if (scheduledSeekTime == GST_CLOCK_TIME_NONE)
	{
		VXF_LOG_DEBUG("Decoder::seekFinished %p", this);
		_seekInProgress = false;
		if (decodeBin && noMorePadsReceived)
			setMultiQueueSize(GST_BIN(decodeBin), PLAYING_QUEUE_BUFFERS);
		return;
	}
	VXF_LOG_DEBUG("Decoder::seekFinished - Another seek was requested in the meanwhile - scheduling timeout %p", this);
	retain();
	g_timeout_add(0, _seekNextTimeout, this);
}

// --- later seeks -------------------------------------------------------------

Decoder::SeekResult Decoder::doSeek(GstClockTime time)
{
	const ClockParts parts(time);
	VXF_LOG_LOG("Decoder::doSeek(%u:%02u:%02u.%09u)", parts.hours, parts.minutes, parts.seconds, parts.nanoseconds);
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		if (scheduleSeekIfInProgress(time))
			return SeekResultScheduled;
		// No chain: no seek can be sent, and nothing would end it.
		if (padStates.empty())
			return SeekResultFailed;
		_seekInProgress = true;
		seekTime = time;
		for (PadState& state : padStates)
		{
			state.eventSeqnums.clear();
			state.stageReached = state.readyToContinue = state.flushed = 0;
			state.probeId = gst_pad_add_probe(state.pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, _seekPadProbe1, this, nullptr);
			state.probePad = state.pad;
			VXF_LOG_LOG("Added pad probe to %s (%p, stream: %s, %s)", padName(state.pad).c_str(), state.pad,
				GstUtils::getStreamName(state.pad).c_str(), GstUtils::capsToStringDebug(state.pad).c_str());
		}
	}
	if (sendSeekEvent(time))
		return SeekResultOk;
	// Refused: the first probes would block every chain and every later
	// seek would only be scheduled.
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	for (PadState& state : padStates)
		if (state.probeId)
		{
			gst_pad_remove_probe(state.probePad, state.probeId);
			state.probeId = 0;
		}
	seekFinished();
	return SeekResultFailed;
}

bool Decoder::scheduleSeekIfInProgress(GstClockTime time)
{
	if (!_seekInProgress)
		return false;
	VXF_LOG_DEBUG("Seek in progress, scheduling after current seek finishes");
	scheduledSeekTime = time;
	return true;
}

bool Decoder::seekScheduled() const
{
	return scheduledSeekTime != GST_CLOCK_TIME_NONE;
}

GstPadProbeReturn Decoder::_seekPadProbe1(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	return static_cast<Decoder*>(data)->seekPadProbe1(pad, info);
}

GstPadProbeReturn Decoder::_seekPadProbe2(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	return static_cast<Decoder*>(data)->seekPadProbe2(pad, info);
}

gboolean Decoder::_seekNextTimeout(gpointer data)
{
	return static_cast<Decoder*>(data)->seekNextTimeout();
}

GstPadProbeReturn Decoder::seekPadProbe1(GstPad* pad, GstPadProbeInfo* info)
{
	if (!(info->type & GST_PAD_PROBE_TYPE_BLOCK))
		return GST_PAD_PROBE_OK;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	PadState* state = stateForPad(pad);
	if (!state || state->probeId == 0)
		return GST_PAD_PROBE_OK;
	if (state->flushed && state->stageReached)
	{
		state->readyToContinue = 1;
		VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) - calling seekContinue", padName(pad).c_str(), pad);
		const gulong id = state->probeId;
		seekContinue1(state);
		VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) - returning PROBE_OK (%i)", padName(pad).c_str(), pad,
			static_cast<int>(id));
		return GST_PAD_PROBE_OK;
	}
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		if (firstSighting(*state, event))
			VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) with downstream event %s", padName(pad).c_str(), pad,
				GST_EVENT_TYPE_NAME(event));
		const auto dropStale = [state]()
		{
			if (state->staleProbeId)
			{
				gst_pad_remove_probe(state->proxyPad, state->staleProbeId);
				state->staleProbeId = 0;
			}
		};
		switch (GST_EVENT_TYPE(event))
		{
		case GST_EVENT_EOS:
		{
			state->readyToContinue = 1;
			dropStale();
			VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) - calling seekContinue after EOS", padName(pad).c_str(),
				pad);
			const gulong id = state->probeId;
			seekContinue1(state);
			VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) - returning PROBE_OK (%i)", padName(pad).c_str(), pad,
				static_cast<int>(id));
			return GST_PAD_PROBE_OK;
		}
		case GST_EVENT_SEGMENT:
			state->stageReached = 1;
			dropStale();
			VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) - received segment event, passing", padName(pad).c_str(),
				pad);
			return GST_PAD_PROBE_PASS;
		default:
			VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) - dropping event %s", padName(pad).c_str(), pad,
				GST_EVENT_TYPE_NAME(event));
			return GST_PAD_PROBE_DROP;
		}
	}
	VXF_LOG_DEBUG("Decoder::seekPadProbe1 for pad %s (%p) - dropping %i", padName(pad).c_str(), pad,
		static_cast<int>(info->type));
	return GST_PAD_PROBE_DROP;
}

void Decoder::seekContinue1(PadState*)
{
	for (const PadState& state : padStates)
		if (!state.readyToContinue)
		{
			VXF_LOG_DEBUG("Decoder::seekContinue1 - pad %s (%p) can not be disconnected yet.", padName(state.pad).c_str(),
				state.pad);
			return;
		}
	VXF_LOG_DEBUG("Decoder::seekContinue1 - unlinking");
	for (PadState& state : padStates)
	{
		if (GstPad* peer = gst_pad_get_peer(state.outputPad))
		{
			gst_pad_unlink(state.outputPad, peer);
			gst_object_unref(peer);
		}
		state.secondProbeId = state.probeId;
		state.probeId = 0;
	}
	VXF_LOG_DEBUG("Decoder::seekContinue1 - calling removeElementsCallback");
	delegate->removeElements();
	VXF_LOG_DEBUG("Decoder::seekContinue1 - calling removeElementsCallback done");
	for (PadState& state : padStates)
		state.stageReached = 0;
	for (PadState& state : padStates)
	{
		VXF_LOG_DEBUG("Decoder::seekContinue1 - adding probe to %p", state.proxyPad);
		const gulong first = state.secondProbeId;
		state.secondProbeId = gst_pad_add_probe(state.proxyPad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, _seekPadProbe2, this,
			nullptr);
		gst_pad_remove_probe(state.pad, first);
	}
}

GstPadProbeReturn Decoder::seekPadProbe2(GstPad* pad, GstPadProbeInfo* info)
{
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	PadState* state = stateForPad(pad);
	if (!state || !(info->type & GST_PAD_PROBE_TYPE_BLOCK) || state->secondProbeId == 0)
		return GST_PAD_PROBE_OK;
	GstPadProbeReturn answer = GST_PAD_PROBE_OK;
	if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		if (firstSighting(*state, event))
			VXF_LOG_DEBUG("Decoder::seekPadProbe2 for pad %s (%p) - %s event (seq %i)", padName(pad).c_str(), pad,
				GST_EVENT_TYPE_NAME(event), static_cast<int>(gst_event_get_seqnum(event)));
		if (GST_EVENT_IS_STICKY(event))
			answer = GST_PAD_PROBE_PASS;
	}
	else
		VXF_LOG_DEBUG("Decoder::seekPadProbe2 for pad %s (%p) - buffer", padName(pad).c_str(), pad);
	state->stageReached = 1;
	if (!gst_pad_is_linked(state->outputPad) && !state->endedBeforeCaps)
	{
		VXF_LOG_DEBUG("Decoder::seekPadProbe2 for pad %p - calling padAddedCallback", pad);
		delegate->padAdded(state->outputPad, state->branch);
	}
	for (const PadState& other : padStates)
		if (!other.stageReached)
		{
			VXF_LOG_DEBUG("Decoder::seekPadProbe2 for pad %p - pad %p haven't received seekPadProbe2 yet", pad,
				other.outputPad);
			return answer;
		}
	VXF_LOG_DEBUG("Decoder::seekPadProbe2 for pad %p - calling noMorePadsCallback", pad);
	delegate->noMorePads();
	if (scheduledSeekTime == GST_CLOCK_TIME_NONE)
	{
		for (PadState& other : padStates)
		{
			VXF_LOG_DEBUG("Decoder::seekPadProbe2 for pad %p - removing probe from pad %p", pad, other.outputPad);
			gst_pad_remove_probe(other.proxyPad, other.secondProbeId);
			other.secondProbeId = 0;
		}
	}
	else
		for (PadState& other : padStates)
		{
			other.staleProbeId = other.secondProbeId;
			other.secondProbeId = 0;
		}
	seekFinished();
	return answer;
}

gboolean Decoder::seekNextTimeout()
{
	GstClockTime next;
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		next = scheduledSeekTime;
		scheduledSeekTime = GST_CLOCK_TIME_NONE;
		_seekInProgress = false;
		VXF_LOG_DEBUG("Decoder::seekNextTimeout - setting _seekInProgress to false");
	}
	if (next != GST_CLOCK_TIME_NONE)
	{
		VXF_LOG_DEBUG("Decoder::seekNextTimeout - doing scheduled seek");
		doSeek(next);
	}
	release();
	return FALSE;
}

} } } // namespace Vornex::Tindral::Transcoding
