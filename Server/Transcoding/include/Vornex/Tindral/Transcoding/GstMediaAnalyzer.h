#ifndef Vornex_Tindral_Transcoding_GstMediaAnalyzer_INCLUDED
#define Vornex_Tindral_Transcoding_GstMediaAnalyzer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Platform/Memory.h"
#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/Decoder.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/MediaAnalyzer.h"
#include "Vornex/Tindral/Transcoding/StraightPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#include <gst/app/gstappsink.h>

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

Vornex::Foundation::String mimeTypeFromCapsName(const Vornex::Foundation::String& name);
	/// "audio/x-private1-ac3" becomes "audio/x-ac3"; other names stay.

void checkParsingError(Vornex::Foundation::Set<Vornex::Foundation::String>& errors);
	/// Drops GStreamer's generic stream error when more specific ones exist.

class GstMediaAnalyzer: public MediaAnalyzer, public Decoder::AutoPlugDelegate
	/// The analyzer's "Snapshot Pipeline": cachedfilesrc, the Decoder stage and,
	/// behind each stream pad, a sink segment of its own. The caps of each
	/// new pad become a stream with its format properties, tag events
	/// become file and stream properties, the autoplug hooks steer decodebin
	/// so that compressed audio (and, without decodeVideo, video) is
	/// described without being decoded, and the latest decoded video stream
	/// gives the snapshot frame.
	///
	/// mutex is shared with the Decoder, which holds it around every hook;
	/// countsLock is only ever taken inside mutex or alone, never the other
	/// way round. A request's result is handed over once a frame (or, for a
	/// file without video, the first buffer) is stored and every audio stream
	/// has passed its buffer count.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.analyzer")

public:
	enum AutoplugSelectResult
		/// decodebin's numbering of the "autoplug-select" answer.
	{
		AUTOPLUG_SELECT_TRY = 0,
		AUTOPLUG_SELECT_EXPOSE = 1,
		AUTOPLUG_SELECT_SKIP = 2
	};

	class VideoSinkSegment: public StraightPipelineSegment
		/// videoconvert to the snapshot's format, then the frame appsink.
	{
	public:
		VideoSinkSegment(GstBin* bin, GstPad* pad, GstMediaAnalyzer* analyzer);
	};

	class GenericSinkSegment: public StraightPipelineSegment
		/// An appsink whose first buffer may become the result.
	{
	public:
		GenericSinkSegment(GstBin* bin, GstPad* pad, GstMediaAnalyzer* analyzer);
	};

	class DummySegment: public StraightPipelineSegment
		/// A bufferskip with nothing behind it: the stream goes no further.
	{
	public:
		DummySegment(GstBin* bin, GstPad* pad, GstMediaAnalyzer* analyzer);
	};

	GstMediaAnalyzer(const Vornex::Foundation::String& path, bool accurateSeek, bool decodeVideo,
		Image::Format format = Image::BGRx);

	// MediaAnalyzer
	Vornex::Foundation::Future<Result> analyze(double offset, BitrateMode mode) override;
	void analyzeWillTimeOut() override;
	void cancel() override;
	void setLoggingTag(const Logging::Tag& tag) override;
	void deleteInstance() override;
		/// Destroys the analyzer on the default executor, after its bus
		/// watch is gone and, for decoded video, its pipeline drained.

	void setDrainTime(long milliseconds);
		/// The longest wait for the drain before deletion
		/// (DRAIN_MILLISECONDS unless changed).

	// Decoder::AutoPlugDelegate, called with mutex held.
	int autoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory) override;
	gboolean autoPlugContinue(GstPad* pad, GstCaps* caps) override;
	bool shouldAddPad(GstPad* pad) override;
	void unknownType(GstPad* pad, GstCaps* caps) override;
	void lastCompressedPad(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Stream> stream) override;
	void durationAvailable(GstClockTime duration) override;
	void padAdded(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Branch> branch) override;
	void noMorePads() override;
	void removeElements() override;

	Logging::Tag vxf_getLoggingTag() const;

	Model::MediaInfo::Ptr getMediaInfo() const;
		/// The description being built (shared, not copied).
	TranscodingMutex& getMutex();

	// Caps.
	Model::MediaInfo::Stream::Ptr getStream(const Vornex::Foundation::String& name, GstCaps* caps);
		/// The stream of that name, else a new one made from the caps; null
		/// for caps of no recorded kind (including still pictures).
	void processVideoStream(Model::MediaInfo::Stream::Ptr stream, GstCaps* caps);
	void processAudioStream(Model::MediaInfo::Stream::Ptr stream, GstCaps* caps);
	void processOrientation(Model::MediaInfo::Stream::Ptr stream, const GstTagList* list);
		/// "Rotation" from the "image-orientation" tag, "Width" and
		/// "Height" turned with it.
	bool processStream(GstPad* pad, GstCaps* caps);
		/// Records the pad's stream; false without a stream name or stream.

	// Tags, called without mutex.
	void processTagList(GstTagList* list, GstPad* pad);
		/// Turns the tags into properties; the list is empty afterwards.

	// Buffer-count bookkeeping shared with the sample side.
	void setRequiredAudioBuffers(int count);
	int audioBufferCount(const Vornex::Foundation::String& streamName) const;
	bool bitrateFromTag(const Vornex::Foundation::String& streamName) const;
	void setGotVideoSample(bool got);

	// Samples (entered through the static functions of the same name with a
	// leading underscore).
	GstFlowReturn newVideoSample(GstAppSink* sink);
	GstFlowReturn newGenericPreroll(GstAppSink* sink);
	GstFlowReturn newSample(GstAppSink* sink);
	void appSinkEOS(GstAppSink* sink);
	void sendResultIfEnoughAudioBuffers();

	// Probes.
	GstPadProbeReturn tagProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn countProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn dataDelayProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn missingTimestampsProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn dropVideoProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn videoDelayProbe(GstPad* pad, GstPadProbeInfo* info);

	static GstPadProbeReturn _tagProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _countProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _dataDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _missingTimestampsProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _dropVideoProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _videoDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _dropGapProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstFlowReturn _newVideoSample(GstAppSink* sink, gpointer analyzer);
	static GstFlowReturn _newGenericPreroll(GstAppSink* sink, gpointer analyzer);
	static GstFlowReturn _newSample(GstAppSink* sink, gpointer analyzer);
	static void _appSinkEOS(GstAppSink* sink, gpointer analyzer);
	static gboolean _busCall(GstBus* bus, GstMessage* message, gpointer analyzer);

	static const GstPadProbeType DATA_PROBE_MASK;
		/// Buffers, buffer lists and downstream events.

	enum
	{
		DRAIN_MILLISECONDS = 1000 /// The default longest wait for the end to reach the sinks.
	};

protected:
	~GstMediaAnalyzer() override;

	void busMessage(const GstUtils::BusMessage& bus);
	void eos(bool isResultSink);
		/// With mutex held.
	void sendResultAndRelease();
		/// With mutex held.
	void sendIfCompleteLocked();
		/// With mutex held: hands the stored result over when the counts
		/// are complete and the file has video (or all its pads are known).
	bool audioCountsComplete() const;
	bool staleRound() const;
		/// With mutex held: whether the decoder's start or seek in progress
		/// has another seek behind it, asked for by a later request, so
		/// that its pads, frames and end answer none.
	void storeEmptyResult(double position);
	void handleError(const GstUtils::BusMessage& error);
		/// With mutex held: records a bus error and ends the analysis
		/// unless the error leaves the other streams describable.
	void doDeleteInstance(bool noDrain);
	void drain();
		/// Sends the end to the file source and waits until it has reached
		/// every sink (or the pipeline failed), at most the drain time.
	int doAutoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory);
	gboolean doAutoPlugContinue(GstPad* pad, GstCaps* caps);
	void doUnknownType(GstPad* pad, GstCaps* caps);
	void doDurationAvailable(GstClockTime ns);
	void doPadAdded(GstPad* pad);

	void setTagString(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property, bool overwrite);
	void setTagUInt(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property, bool overwrite);
	static void setTagUIntLocked(GstTagList* list, const Vornex::Foundation::String& tag,
		Model::PropertyContainer& container, const Vornex::Foundation::String& property, bool overwrite);
		/// setTagUInt for a caller that holds the mutex.
	void setTagDate(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property, bool overwrite);
	void setTagDateTime(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property, bool overwrite);
	void setTagSample(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property, const Vornex::Foundation::String& hashProperty, bool overwrite);
	void setTagBoolean(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property);
	void fixLanguage(Model::MediaInfo::Stream::Ptr stream);
	bool mayWrite(const Model::PropertyContainer& container, const Vornex::Foundation::String& property, bool overwrite);
	void setLocked(Model::PropertyContainer& container, const Vornex::Foundation::String& property, const Model::Value& value);
		/// Property reads and writes of the tag setters, under mutex.

	void setDescriptions(Model::PropertyContainer& container, GstCaps* caps, bool withCaps);
	void addProbe(GstPad* pad, GstPadProbeType mask, GstPadProbeCallback callback);

private:
	GstMediaAnalyzer(const GstMediaAnalyzer&) = delete;
	GstMediaAnalyzer& operator=(const GstMediaAnalyzer&) = delete;

	Vornex::Platform::Memory::Work work;
		/// First, so gone last: the pipeline's memory is free by then.
	bool accurateSeek;
	bool decodeVideo;
	GstAppSink* resultSink;
	unsigned long videoDelayProbeId;
	GstClockTime videoDelay;
	bool demuxerSeen;
	bool cancelled;
	Vornex::Foundation::String path;
	Vornex::Foundation::AutoPtr<Decoder> decoder;
	GstPipeline* pipeline;
	Vornex::Foundation::AutoPtr<StraightPipelineSegment> sinkSegment;
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<StraightPipelineSegment> > dummySegments;
	Model::MediaInfo::Ptr mediaInfo;
	Vornex::Foundation::Future<Result> result;
	bool resultStored;
	GstElement* fileSource;
	TranscodingMutex mutex;
	bool gotVideoSample;
	int videoSampleCount;
	double offset;
	Vornex::Foundation::Set<Vornex::Foundation::String> bitrateFromTags;
	Vornex::Foundation::Map<Vornex::Foundation::String, int> audioBufferCounts;
	int requiredAudioBuffers;
	mutable Vornex::Platform::SpinLock countsLock;
	Vornex::Foundation::Set<Vornex::Foundation::String> announcedStreams;
	bool resultSent;
	bool noMorePadsReceived;
	Image::Format imageFormat;
	Logging::Tag loggingTag;
	GSource* busWatch;
	long drainMilliseconds;
	Vornex::Foundation::AutoPtr<MediaAnalyzer> selfReference;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_GstMediaAnalyzer_INCLUDED
