/*
 * Runs the part of a GStreamer transcoder that does not depend on the kind of output. For each pad
 * the decoder reports, it picks a branch segment by caps and profile, then connects that segment's
 * tail to the muxer its branch belongs to, creating the muxer segment on first use. Bus messages
 * come back through a watch and end in busEOS or onError. Pads arrive on streaming threads, so the
 * segment lists are shared state under _mutex, which is released around calls that may wait for
 * those threads. Teardown is handed to an executor and follows a fixed order in cleanup.
 */
#include "Vornex/Tindral/Transcoding/BaseGstTranscoder.h"
#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Transcoding/BranchSegments.h"
#include "Vornex/Tindral/Transcoding/CodecUtil.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <Poco/Event.h>

#include <memory>

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::DoNothingOwnershipPolicy;
using Vornex::Foundation::List;
using Vornex::Foundation::NullType;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

const char WRITE_FAILURE[] = "error: Failed writing output data to stream";

} // namespace

BaseGstTranscoder::BaseGstTranscoder(AutoPtr<Topology> topology, const TranscodingOptions& options):
	_pipeline(nullptr),
	_topology(topology),
	_mainLoopEvent(true),
	_options(options),
	_busWatch(nullptr)
{
}

BaseGstTranscoder::~BaseGstTranscoder()
{
	// After cleanup the pipeline is already null; this covers an object destroyed without it.
	GstUtils::removeBusWatch(_busWatch);
	if (_pipeline)
		gst_object_unref(_pipeline);
}

Logging::Tag BaseGstTranscoder::vxf_getLoggingTag() const
{
	return _pipeline ? GstUtils::getLoggingTag(GST_OBJECT(_pipeline)) : Logging::Tag();
}

List<AutoPtr<BranchPipelineSegment> > BaseGstTranscoder::branchSegments() const
{
	// The caller gets a list of its own, whose pointers keep the shared segments alive.
	return _branchSegments;
}

List<AutoPtr<MuxerSegment> > BaseGstTranscoder::muxerSegments() const
{
	return _muxerSegments;
}

void BaseGstTranscoder::installBusWatch()
{
	// The watch is given a bare pointer to this object, so it has to be removed before the object
	// goes; cleanup and the destructor both do so.
	_busWatch = GstUtils::addBusWatch(_pipeline, _busCall, this);
}

// Puts the failure on the pipeline's bus, so that it takes the same way to busError as an error
// from an element. Without a pipeline it is dropped.
void BaseGstTranscoder::postError(const String& message)
{
	if (!_pipeline)
		return;
	GError* error = g_error_new_literal(BasePipelineSegment::errorDomain(), 0, message.c_str());
	GstBus* bus = gst_pipeline_get_bus(_pipeline);
	// The message copies the error and the bus takes over the message, so only the error and the
	// bus reference are released here.
	gst_bus_post(bus, gst_message_new_error(nullptr, error, nullptr));
	gst_object_unref(bus);
	g_error_free(error);
}

// --- decoder delegate -------------------------------------------------------

void BaseGstTranscoder::durationAvailable(GstClockTime)
{
}

void BaseGstTranscoder::noMorePads()
{
}

void BaseGstTranscoder::unknownType(GstPad*, GstCaps*)
{
}

void BaseGstTranscoder::lastCompressedPad(GstPad*, AutoPtr<Topology::Stream>)
{
}

void BaseGstTranscoder::padAdded(GstPad* pad, AutoPtr<Topology::Branch> branch)
{
	// Called on a streaming thread: nothing may escape into GStreamer.
	try
	{
		buildBranch(pad, branch);
	}
	catch (const Poco::Exception& e)
	{
		// Poco::Exception derives from std::exception, so its handler must come first for
		// displayText() to be used.
		VXF_LOG_ERROR("Building the branch failed: %s", e.displayText().c_str());
		postError("Building the branch failed: " + e.displayText());
	}
	catch (const std::exception& e)
	{
		VXF_LOG_ERROR("Building the branch failed: %s", e.what());
		postError(String("Building the branch failed: ") + e.what());
	}
}

// Raw caps lead to an encoding segment, compressed ones to a passthrough segment, and the branch's
// profile picks the variant. A null branch or profile fails every cast and so gets the general
// variant, or no segment for subtitles.
void BaseGstTranscoder::buildBranch(GstPad* pad, AutoPtr<Topology::Branch> branch)
{
	const String streamName = GstUtils::getStreamName(pad);
	// A new reference, or null before negotiation; released at the end of the method.
	GstCaps* caps = gst_pad_get_current_caps(pad);
	const String capsName = GstUtils::getCapsName(caps);
	if (GstUtils::isSubtitleType(capsName))
		VXF_LOG_INFO("Added subtitle pad %s", GstUtils::capsToStringDebug(caps).c_str());
	else
	{
		GstElement* decoder = GstUtils::getDecoder(pad);
		String longName = "No Decoder";
		String elementName;
		if (decoder)
		{
			GstElementFactory* factory = gst_element_get_factory(decoder);
			if (const char* name = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME) : nullptr)
				longName = name;
			elementName = GST_OBJECT_NAME(decoder);
		}
		else if (GstElement* parent = gst_pad_get_parent_element(pad))
		{
			// With no decoder in front, the element owning the pad is named instead. The name is
			// copied before the reference goes.
			elementName = GST_OBJECT_NAME(parent);
			gst_object_unref(parent);
		}
		VXF_LOG_INFO("Added pad %s - %s (%s), %s", streamName.c_str(), longName.c_str(), elementName.c_str(),
			GstUtils::capsToStringDebug(caps).c_str());
	}

	GstBin* bin = GST_BIN(_pipeline);
	Profile* profile = branch ? branch->profile.get() : nullptr;
	AutoPtr<BranchPipelineSegment> segment;
	AutoPtr<SubtitleRenderSegment> renderSegment;
	if (Subtitles::isSupportedType(capsName))
	{
		if (Topology::SubtitleRenderBranch* render = dynamic_cast<Topology::SubtitleRenderBranch*>(branch.get()))
		{
			// One renderer serves a subtitle branch: a further pad for the same branch is
			// connected to it instead of getting a second renderer.
			for (const AutoPtr<SubtitleRenderSegment>& existing : _subtitleRenderSegments)
				if (existing->branch().get() == render)
				{
					renderSegment = existing;
					break;
				}
			if (renderSegment)
				renderSegment->connect(pad);
			else
			{
				renderSegment = new SubtitleRenderSegment(bin, pad, branch, _options);
				_subtitleRenderSegments.push_back(renderSegment);
			}
			// Pads come in no fixed order. A video segment built earlier is linked here; one built
			// later finds this renderer through _subtitleRenderSegments.
			for (const AutoPtr<BranchPipelineSegment>& existing : _branchSegments)
				if (existing->branch().get() == render->videoBranch.get())
					if (VideoSegment* video = dynamic_cast<VideoSegment*>(existing.get()))
						video->linkSubtitleSegment(renderSegment);
			segment = renderSegment.cast<BranchPipelineSegment>();
		}
		else if (dynamic_cast<SubtitlePassthroughProfile*>(profile))
			segment = new SubtitlePassthroughSegment(bin, pad, branch, _options);
	}
	else if (capsName == "video/x-raw")
	{
		if (dynamic_cast<VideoIFrameProfile*>(profile))
			segment = new VideoIFrameSegment(bin, pad, branch, _options);
		else
		{
			AutoPtr<VideoSegment> video = new VideoSegment(bin, pad, branch, _options);
			// The counterpart of the subtitle case: picks up a renderer whose pad came before this
			// video pad.
			for (const AutoPtr<SubtitleRenderSegment>& existing : _subtitleRenderSegments)
			{
				Topology::SubtitleRenderBranch* render = dynamic_cast<Topology::SubtitleRenderBranch*>(existing->branch().get());
				if (render && render->videoBranch.get() == branch.get())
				{
					video->linkSubtitleSegment(existing);
					break;
				}
			}
			segment = video.cast<BranchPipelineSegment>();
		}
	}
	else if (capsName == "audio/x-raw")
		segment = new AudioSegment(bin, pad, branch, _options);
	else if (GstUtils::isVideo(capsName))
	{
		if (dynamic_cast<VideoIFramePassthroughProfile*>(profile))
			segment = new VideoIFramePassthroughSegment(bin, pad, branch, _options);
		else
			segment = newVideoPassthroughSegment(bin, pad, caps, branch);
	}
	else if (GstUtils::isAudio(capsName))
		segment = newAudioPassthroughSegment(bin, pad, caps, branch);

	// A pad that matched no case has no segment and is not linked to a muxer.
	if (segment)
	{
		_branchSegments.push_back(segment);
		linkBranchToMuxer(segment, caps);
	}
	if (caps)
		gst_caps_unref(caps);
}

// The caller holds _mutex, which flushSegments releases for a while. Both muxer lists are cleared
// together because they are matched by position.
void BaseGstTranscoder::removeElements()
{
	VXF_LOG_INFO("Removing elements");
	flushSegments();
	_muxerSegments.clear();
	_muxerSegmentMuxers.clear();
	_branchSegments.clear();
}

// --- muxers -------------------------------------------------------------------

void BaseGstTranscoder::linkBranchToMuxer(AutoPtr<BranchPipelineSegment> segment, GstCaps* caps)
{
	// Branches are compared by identity, so two branches with equal settings stay apart.
	Topology::Branch* branch = segment->branch().get();
	auto lists = [branch](const AutoPtr<Topology::Muxer>& muxer)
	{
		for (const AutoPtr<Topology::Branch>& b : muxer->branches)
			if (b.get() == branch)
				return true;
		return false;
	};
	AutoPtr<MuxerSegment> muxerSegment;
	List<AutoPtr<MuxerSegment> >::iterator s = _muxerSegments.begin();
	// The two lists run in step: entry n of one is the topology muxer of segment n in the other.
	// Once the video branch of a muxer has created its segment, the audio branch of the same muxer
	// finds it here.
	for (List<AutoPtr<Topology::Muxer> >::iterator m = _muxerSegmentMuxers.begin();
		m != _muxerSegmentMuxers.end() && s != _muxerSegments.end(); ++m, ++s)
		if (lists(*m))
		{
			muxerSegment = *s;
			break;
		}
	if (!muxerSegment && _topology)
	{
		for (const AutoPtr<Topology::Muxer>& muxer : _topology->muxers)
			if (lists(muxer))
			{
				muxerSegment = newMuxerSegment(muxer);
				if (muxerSegment)
				{
					// Both lists grow together, and only for a segment that was really created; a
					// null one would shift the pairs.
					_muxerSegments.push_back(muxerSegment);
					_muxerSegmentMuxers.push_back(muxer);
				}
				// The first muxer that lists the branch decides, even if it yielded no segment.
				break;
			}
	}
	if (!muxerSegment)
		return;
	GstPad* tail = segment->tailPad();
	// Keeps the pad valid for the whole of connect, whatever happens to the segment's own pointer
	// meanwhile.
	if (tail)
		gst_object_ref(tail);
	// These are the caps of the decoder's pad, not those at the tail of the segment.
	muxerSegment->connect(tail, caps);
	if (tail)
		gst_object_unref(tail);
}

void BaseGstTranscoder::flushSegments()
{
	// Copied because the member may change while the lock is released; the copy also keeps the
	// segments alive. The caller must hold _mutex and holds it again on return.
	const List<AutoPtr<BranchPipelineSegment> > segments = _branchSegments;
	_mutex.unlock();
	for (const AutoPtr<BranchPipelineSegment>& segment : segments)
		if (segment->tailPad())
		{
			// A flush start makes downstream elements drop their data and wakes threads blocked
			// there; the flush stop lets data flow again, and FALSE keeps the running time.
			segment->pushEvent(gst_event_new_flush_start());
			segment->pushEvent(gst_event_new_flush_stop(FALSE));
		}
	_mutex.lock();
}

// --- bus --------------------------------------------------------------------------

gboolean BaseGstTranscoder::_busCall(GstBus* bus, GstMessage* message, gpointer transcoder)
{
	return static_cast<BaseGstTranscoder*>(transcoder)->busCall(bus, message) ? TRUE : FALSE;
}

bool BaseGstTranscoder::busCall(GstBus*, GstMessage* message)
{
	return GstUtils::deliverBusMessage(message, *this, &BaseGstTranscoder::busMessage);
}

// Other message types are ignored here.
void BaseGstTranscoder::busMessage(const GstUtils::BusMessage& bus)
{
	if (bus.type == GST_MESSAGE_EOS)
		busEOS();
	else if (bus.type == GST_MESSAGE_ERROR)
		busError(bus);
}

void BaseGstTranscoder::busError(const GstUtils::BusMessage& error)
{
	const String& text = error.text;
	// Only the beginning is compared, without the constant's terminating zero, so details after it
	// do not matter.
	if (text.compare(0, sizeof(WRITE_FAILURE) - 1, WRITE_FAILURE) == 0)
	{
		// The output cannot be written (a full disk, a closed peer):
		// nothing more will come of this pipeline.
		VXF_LOG_WARN("Received error message: %s (%s)", text.c_str(), error.debug.c_str());
		onError(text);
		return;
	}
	VXF_LOG_ERROR("Received error message: %s (%s)", text.c_str(), error.debug.c_str());
	Set<String> unknown;
	if (_decoder)
	{
		// The set is copied under the lock, since streaming threads can report pads meanwhile; the
		// slower codec lookups then run without it.
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		unknown = _decoder->unknownCaps;
	}
	String result;
	// If a missing codec may be the cause, the codec text replaces the element's message. If
	// unknown streams exist but cannot explain the error, both are reported, one below the other.
	if (unknown.empty() || !error.missingCodecMayCause())
		result = text;
	String codecs;
	for (const String& capsText : unknown)
	{
		// Each entry is caps in text form; one that no longer parses is left out of the list.
		GstCaps* caps = gst_caps_from_string(capsText.c_str());
		if (!caps)
			continue;
		if (!codecs.empty())
			codecs += ", ";
		codecs += GstUtils::getShortCodecDescription(GstUtils::getLongCodecDescription(caps));
		gst_caps_unref(caps);
	}
	if (!codecs.empty())
	{
		if (!result.empty())
			result += "\n";
		const String& product = Core::InfoUtil::instance()->applicationName;
		result += product + " is missing codec" + (unknown.size() > 1 ? "s" : "") + ": " + codecs
			+ ". Please see " + product + " properties, this can most likely be resolved.";
		CodecUtil::instance()->reportMissingCodec(codecs);
	}
	onError(result);
}

void BaseGstTranscoder::busEOS()
{
}

void BaseGstTranscoder::onError(const String&)
{
}

// --- teardown -------------------------------------------------------------------

void BaseGstTranscoder::deleteInstance()
{
	VXF_LOG_LOG("Requested instance delete - scheduling destroy");
	// The last reference may be dropped on a streaming thread, which cannot stop its own pipeline
	// without waiting for itself. The object lives on until cleanup deletes it.
	AsyncExecutor::defaultExecutor()->run<void>(
		Callback<void, NullType>(this, &BaseGstTranscoder::cleanup, DoNothingOwnershipPolicy<BaseGstTranscoder>()));
}

void BaseGstTranscoder::cleanup()
{
	// A bus callback under way finishes first; none runs afterwards, with
	// or without a main loop.
	GstUtils::removeBusWatch(_busWatch);

	_mutex.lock();
	// Wakes threads blocked downstream, so that the change to the null state below does not wait
	// for them.
	flushSegments();
	if (_pipeline)
	{
		VXF_LOG_DEBUG("Destroying pipeline");
		// Stopping the pipeline waits for its streaming threads, and one of them may be waiting
		// for this lock.
		_mutex.unlock();
		gst_element_set_state(GST_ELEMENT(_pipeline), GST_STATE_NULL);
		_mutex.lock();
	}
	// Moved to a local first, so that the member is already null while the lock is released.
	AutoPtr<Decoder> decoder = _decoder;
	_decoder = nullptr;
	if (decoder)
	{
		// From here on the decoder has nobody to report pads to.
		decoder->delegate = nullptr;
		// Its teardown takes the pipeline's lock, so the last reference goes
		// without it; still before the pipeline it removes its probes from.
		_mutex.unlock();
		decoder = nullptr;
		_mutex.lock();
	}
	// The segments go while the pipeline holding their elements still exists.
	removeElements();
	_subtitleRenderSegments.clear();
	if (_pipeline)
	{
		gst_object_unref(_pipeline);
		_pipeline = nullptr;
	}
	_mutex.unlock();
	// Must stay last, after the unlock, because the mutex is a member of this object.
	delete this;
}

} } } // namespace Vornex::Tindral::Transcoding
