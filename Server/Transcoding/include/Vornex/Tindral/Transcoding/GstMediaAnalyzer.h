#ifndef Vornex_Tindral_Transcoding_GstMediaAnalyzer_INCLUDED
#define Vornex_Tindral_Transcoding_GstMediaAnalyzer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

Vornex::Foundation::String mimeTypeFromCapsName(const Vornex::Foundation::String& name);
	/// "audio/x-private1-ac3" becomes "audio/x-ac3"; other names stay.

void checkParsingError(Vornex::Foundation::Set<Vornex::Foundation::String>& errors);
	/// Drops GStreamer's generic stream error when more specific ones exist.

class GstMediaAnalyzer
	/// Describes one media file as a MediaInfo while decodebin discovers it:
	/// the caps of each new pad become a stream with its format properties,
	/// tag events become file and stream properties, and the autoplug hooks
	/// steer decodebin so that compressed audio (and, without decodeVideo,
	/// video) is described without being decoded.
	///
	/// The hooks run on streaming threads with mutex held by the caller
	/// (the tag probe takes it itself); countsLock is only ever taken inside
	/// mutex.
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

	GstMediaAnalyzer(const Vornex::Foundation::String& path, bool accurateSeek, bool decodeVideo);
	~GstMediaAnalyzer();

	Logging::Tag vxf_getLoggingTag() const;
	void setLoggingTag(const Logging::Tag& tag);

	Model::MediaInfo::Ptr getMediaInfo() const;
		/// The description being built (shared, not copied).
	TranscodingMutex& getMutex();

	// Caps.
	Model::MediaInfo::Stream::Ptr getStream(const Vornex::Foundation::String& name, GstCaps* caps);
		/// The stream of that name, else a new one made from the caps; null
		/// for caps of no recorded kind (including still pictures).
	void processVideoStream(Model::MediaInfo::Stream::Ptr stream, GstCaps* caps);
	void processAudioStream(Model::MediaInfo::Stream::Ptr stream, GstCaps* caps);
	bool processStream(GstPad* pad, GstCaps* caps);
		/// Records the pad's stream; false without a stream name or stream.

	// decodebin hooks, called with mutex held.
	AutoplugSelectResult autoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory);
	bool autoPlugContinue(GstPad* pad, GstCaps* caps);
	void unknownType(GstPad* pad, GstCaps* caps);

	// Tags, called without mutex.
	void processTagList(GstTagList* list, GstPad* pad);
		/// Turns the tags into properties; the list is empty afterwards.

	// Buffer-count bookkeeping shared with the sample side.
	void setRequiredAudioBuffers(int count);
	int audioBufferCount(const Vornex::Foundation::String& streamName) const;
	bool bitrateFromTag(const Vornex::Foundation::String& streamName) const;
	void setGotVideoSample(bool got);

	// Probes (entered through the static functions of the same name with a
	// leading underscore).
	GstPadProbeReturn tagProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn dataDelayProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn missingTimestampsProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn dropVideoProbe(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn videoDelayProbe(GstPad* pad, GstPadProbeInfo* info);

	static GstPadProbeReturn _tagProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _dataDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _missingTimestampsProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _dropVideoProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);
	static GstPadProbeReturn _videoDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer analyzer);

	static const GstPadProbeType DATA_PROBE_MASK;
		/// Buffers, buffer lists and downstream events.

protected:
	void setTagString(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property, bool overwrite);
	void setTagUInt(GstTagList* list, const Vornex::Foundation::String& tag, Model::PropertyContainer& container,
		const Vornex::Foundation::String& property, bool overwrite);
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

	bool accurateSeek;
	bool decodeVideo;
	unsigned long videoDelayProbeId;
	GstClockTime videoDelay;
	bool demuxerSeen;
	Vornex::Foundation::String path;
	Model::MediaInfo::Ptr mediaInfo;
	TranscodingMutex mutex;
	bool gotVideoSample;
	Vornex::Foundation::Set<Vornex::Foundation::String> bitrateFromTags;
	Vornex::Foundation::Map<Vornex::Foundation::String, int> audioBufferCounts;
	int requiredAudioBuffers;
	mutable Vornex::Platform::SpinLock countsLock;
	Logging::Tag loggingTag;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_GstMediaAnalyzer_INCLUDED
