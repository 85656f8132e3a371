#ifndef Vornex_Tindral_Transcoding_GstUtils_INCLUDED
#define Vornex_Tindral_Transcoding_GstUtils_INCLUDED

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/Tag.h"

#include <gst/gst.h>

#include <exception>
#include <functional>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class GstUtils
	/// How every pipeline stage talks about GStreamer objects: element
	/// classification, stream names, caps helpers, the optional AC-3 encoder,
	/// and the log tag of a whole pipeline. All static; null or missing
	/// objects give neutral results (null, "", "no caps", an empty tag).
{
public:
	enum EncoderType
	{
		AC3Encoder = 0
	};

	// Element and factory classification (the factory's klass, lower-cased).
	static bool isDemuxer(GstElement* element);
	static bool isDecoder(GstElementFactory* factory);
	static bool isDecoder(GstElement* element);
	static bool isParser(GstElementFactory* factory);
	static bool isHardwareAcceleratedDecoder(GstElementFactory* factory);
		/// A decoder whose factory name ends with "_hw", or whose klass says "Hardware".

	// Pads.
	static GstPad* getRealPad(GstPad* pad);
		/// The target of a ghost pad, else the pad; a new reference.
	static GstPad* getLinkedPad(GstPad* pad);
		/// The first internally linked pad; a new reference or null.
	static GstElement* getDecoder(GstPad* pad);
		/// The decoder upstream of the pad, or null; no reference added.
	static Vornex::Foundation::String getStreamName(GstPad* pad);
		/// The name of the demuxer output the pad descends from ("" without
		/// a demuxer); computed once per pad.
	static Vornex::Foundation::String capsToStringDebug(GstPad* pad);

	// Caps.
	static Vornex::Foundation::String getCapsName(const GstCaps* caps);
	static bool isVideo(const Vornex::Foundation::String& name);
	static bool isAudio(const Vornex::Foundation::String& name);
	static bool isVideo(const GstCaps* caps);
	static bool isAudio(const GstCaps* caps);
	static bool isSubtitle(const GstCaps* caps);
	static bool isSubtitleType(const Vornex::Foundation::String& name);
		/// One of the fourteen subtitle media types, exactly.
	static bool capsHasValidFrameRate(const GstCaps* caps);
	static bool currentFrameRate(GstPad* pad, int& numerator, int& denominator);
		/// The positive frame rate of the pad's current caps; false, the
		/// terms unset or partly set, without one.
	static Vornex::Foundation::String capsToString(const GstCaps* caps);
	static Vornex::Foundation::String capsToStringDebug(const GstCaps* caps);
		/// Short caps text for log lines: no type names, no blanks after
		/// commas, short field names, codec_data and streamheader as
		/// "buffer".
	static GstCaps* fixH264Caps(const GstCaps* caps);
		/// A new copy completed with "num-ref-frames", "level" and
		/// "profile" from the codec_data's SPS; never reads outside it.
	static Vornex::Foundation::String getLongCodecDescription(const GstCaps* caps);
	static Vornex::Foundation::String getShortCodecDescription(const Vornex::Foundation::String& longDescription);

	// Buffers, structures, multiqueue pads, encoders.
	static Vornex::Foundation::Buffer extractBuffer(GstBuffer* buffer);
	static void applyStructure(const GstStructure* structure, GstObject* object);
		/// Sets every field as a property: texts through GStreamer's
		/// text-to-property conversion, other values as they are.
	static void requestMultiQueuePads(GstElement* multiqueue, GstPad*& sinkPad, GstPad*& srcPad);
	static GstElement* createEncoder(EncoderType type);
		/// "vlcaudioencoder_ac3", else "avenc_ac3", else null.
	static bool encoderAvailable(EncoderType type);

	// Logging tags.
	static void setLoggingTag(GstPipeline* pipeline, const Logging::Tag& tag);
		/// Tags the pipeline and every element in it, now and later.
	static Logging::Tag getLoggingTag(GstObject* object, bool* found = nullptr);
		/// The tag of an element, or of a pad's parent element.

	static const char* const LOGGING_TAG_KEY; /// "vornex.logging.group"

	static GSource* addBusWatch(GstPipeline* pipeline, GstBusFunc function, gpointer target);
		/// Watches the pipeline's bus on the default GLib main loop:
		/// function(bus, message, target) for every message. End it with
		/// removeBusWatch().
	static void removeBusWatch(GSource*& busWatch);
		/// Ends a watch of addBusWatch (if any) and releases it: once this
		/// returns, the function runs no more and a call under way has
		/// ended, so its target may go. Needs no turn of the main loop,
		/// which at shut-down may never come.

	struct BusMessage
		/// A bus message as the owners of pipelines act on it, read once by
		/// readBusMessage(). The error fields are empty, and the states
		/// GST_STATE_VOID_PENDING, for a message of another type.
	{
		GstMessageType type = GST_MESSAGE_UNKNOWN;
		Vornex::Foundation::String source; /// The sender's name, "(NULL)" without a sender.
		Vornex::Foundation::String text;   /// An error's or warning's message.
		Vornex::Foundation::String debug;  /// Its details.
		GQuark domain = 0;                 /// An error's or warning's domain and code.
		int code = 0;
		GstState oldState = GST_STATE_VOID_PENDING;
		GstState newState = GST_STATE_VOID_PENDING;

		bool headersUnreadable() const;
			/// A warning that the demuxer could not finish reading the
			/// headers: the file will not play.
		bool missingCodecMayCause() const;
			/// An error that a missing decoder or plug-in may explain (a
			/// general stream failure, a codec not found, a missing plug-in,
			/// or one outside the stream and core domains), as opposed to
			/// one that stands on its own.
	};

	static BusMessage readBusMessage(GstMessage* message, const Logging::Category& category,
		const Logging::Tag& tag, const void* owner);
		/// Parses the message and logs it for its owner (category, tag,
		/// object): a warning at warning level, anything else but an error at
		/// trace level. Errors are the owner's to log: how bad one is depends
		/// on what the owner makes of it (a peer that went away, an
		/// encrypted file).

	template <class Owner>
	static gboolean deliverBusMessage(GstMessage* message, Owner& owner, void (Owner::*handle)(const BusMessage&))
		/// The body of a pipeline owner's bus watch: while holding a
		/// reference to the owner (none if it is going), reads the message
		/// in the owner's logging category and tag and hands it to handle.
		/// An exception of handle is logged there and goes no further
		/// (never into GLib). Always TRUE but for an owner that is going.
		///
		///   gboolean Owner::_busCall(GstBus*, GstMessage* message, gpointer owner)
		///   {
		///       return GstUtils::deliverBusMessage(message, *static_cast<Owner*>(owner), &Owner::busMessage);
		///   }
	{
		if (!owner.retain())
			return FALSE;
		const Logging::Category& category = Owner::vxf_getLoggingCategoryStatic();
		const Logging::Tag tag = owner.vxf_getLoggingTag();
		try
		{
			(owner.*handle)(readBusMessage(message, category, tag, &owner));
		}
		catch (const std::exception& e)
		{
			busMessageFailed(e.what(), category, tag, &owner);
		}
		catch (...)
		{
			busMessageFailed("unknown exception", category, tag, &owner);
		}
		owner.release();
		return TRUE;
	}

	static void forEach(GstIterator* iterator, const std::function<bool(const GValue*)>& visit);
		/// Visits the iterator's items (resyncing when told) until visit
		/// returns false or the items end; frees the iterator.

	static const GstSegment* firstSegmentSinceFlush(GstPadProbeInfo* info, bool& pending);
		/// For an event probe: the segment of a segment event that is the
		/// first since the start or a flush-stop (pending set at the start),
		/// else null; clears pending when it answers one.
	static void dropBuffersEndingBy(GstPad* pad, GstClockTime time);
		/// Drops the buffers that flow through pad (a buffer without a
		/// duration: that begin before time) until the first that ends after
		/// time, in the buffers' own time; a flush ends it too.
	static void dropStream(GstPad* pad, bool passEos);
		/// Drops what flows out of pad (a stream nobody wants) but the
		/// events that set it up (stream start, caps, segment), so that the
		/// element feeding it still negotiates; with passEos the end of
		/// stream passes too (decodebin moves on to a demuxer's next group
		/// only once every stream of the current one has ended).

private:
	static void busMessageFailed(const char* what, const Logging::Category& category, const Logging::Tag& tag,
		const void* owner);
	static gboolean foreachFunc(GQuark field, const GValue* value, gpointer object);
	static Vornex::Foundation::String _getStreamName(GstPad* pad);
	static void padDeleted(gpointer data, GObject* pad);
	static GstPadProbeReturn dropStreamProbe(GstPad* pad, GstPadProbeInfo* info, gpointer passEos);
	static GstPadProbeReturn dropBuffersEndingByProbe(GstPad* pad, GstPadProbeInfo* info, gpointer time);
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_GstUtils_INCLUDED
