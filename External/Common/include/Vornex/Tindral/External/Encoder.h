#ifndef Vornex_Tindral_External_Encoder_INCLUDED
#define Vornex_Tindral_External_Encoder_INCLUDED

#include "Vornex/Tindral/External/Atom.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct _GstH264NalParser;

namespace Vornex {
namespace Tindral {
namespace External {

class Server;

class Encoder
	/// Encodes one stream of the encoder program on a thread of its own:
	/// pulls the stream's atoms, feeds the raw video into a bin of x264enc
	/// and appsink set up from the first input atom's settings, and pushes
	/// every coded frame back as an output atom, the end as an end atom.
	///
	/// With the settings field "fast-start-duration" (nanoseconds of stream
	/// time), byte-stream output and no other stream open in the program when
	/// its first picture comes, the stream's first pictures go through a
	/// set-up without B-frames and lookahead, which gives each picture back
	/// at once, one preset faster (QUICK_PRESET); at the first key-frame
	/// interval boundary after that time the encoder is drained and the
	/// settings take over as given. The quick set-up's decoding times trail
	/// its presentation times by two pictures, the most x264 itself lets them
	/// trail, so they keep rising across the switch, and its parameter sets
	/// come with each of its pictures.
	///
	///     Encoder::startEncoder(server, "stream");   // from Server::streamCreated
{
public:
	static const std::size_t MAX_PENDING_KEY_FRAMES = 64;
		/// Key frames asked for at times not yet reached.
	static const char* const FAST_START_FIELD;
		/// "fast-start-duration": a settings field of ours, not x264enc's.
	static const unsigned DTS_DELAY_FRAMES = 2;
	static const int QUICK_PRESET = 2;
		/// x264enc's "superfast": the quick set-up's preset is one faster
		/// than the stream's, down to this one.

	static void startEncoder(Server& server, const std::string& streamName);

	void start();
		/// The thread body: runs until the stream is closed.

	static Poco::Logger& logger();

private:
	Encoder(Server& server, const std::string& streamName, Poco::UInt64 serial);
	~Encoder();

	bool init(const Poco::AutoPtr<Atom>& atom);
		/// Builds the bin on the first input atom; false when it cannot be.
	bool buildBin(bool quick);
		/// The bin with the stream's settings, or with the quick set-up;
		/// started and given stream-start and caps.
	void releaseBin();
	bool switchToSteady();
		/// Drains the quick set-up and builds the bin of the settings.
	bool dueForSwitch(const GstSegment& segment, GstClockTime pts);
	void retimeQuickOutput(GstBuffer*& buffer);
	void repeatQuickParameterSets(GstBuffer*& buffer);
	void keepTimeline(GstBuffer*& buffer, GstSegment& segment);
	bool push(const Poco::AutoPtr<Atom>& atom);
		/// False when the stream can no longer be encoded.
	void forceDueKeyFrame(const GstSegment& segment, GstClockTime pts);
		/// Asks for a key frame now when the buffer reaches a requested time.
	void sendForceKeyUnit();

	GstBuffer* inputBuffer(gsize size);
		/// A buffer for a frame's bytes, all of them over one block of the
		/// stream's. x264 copies each picture before its encode call returns,
		/// and x264enc keeps the buffer until the coded frame comes out, as
		/// many pictures later as its delay: buffers of their own would hold
		/// that many pictures.
	void fail(const std::string& reason);
		/// Logs and closes the stream back to the application.
	void shutdown();

	static gboolean structure_apply_value(GQuark field, const GValue* value, gpointer element);
	GstFlowReturn sinkNewBuffer(GstAppSink* sink);
	void sinkEOS(GstAppSink* sink);
	static GstFlowReturn _sinkNewBuffer(GstAppSink* sink, gpointer encoder);
	static void _sinkEOS(GstAppSink* sink, gpointer encoder);

	Server& _server;
	std::string _streamName;
	Poco::UInt64 _serial; /// this stream, not a later one of the same name
	GstElement* _bin;
	GstElement* _x264enc;
	GstElement* _appsink;
	GstStructure* _settings; /// as the application sent them, without our own fields
	std::string _format; /// the output stream format
	GstSegment* _lastSegment;
	GstCaps* _lastCaps;
	GstClockTime _fastStartDuration; /// none: no quick set-up
	bool _quick; /// the quick set-up encodes now
	bool _draining; /// its end is a switch, not the stream's end
	GstClockTime _firstRunningTime;
	guint64 _framesIn; /// pictures given to the encoder since the stream began
	guint _keyIntMax;
	GstClockTime _frameDuration;
	std::deque<GstClockTime> _quickPts; /// the last presentation times the quick set-up gave back
	std::string _quickParameterSets; /// its SPS and PPS, start codes included
	::_GstH264NalParser* _nalParser; /// finds them, made on first use
	GstClockTime _binFirstPts; /// of the first picture the bin was given
	bool _binShiftKnown;
	gint64 _binCorrection; /// added to the bin's output times
	bool _streamShiftKnown;
	gint64 _streamShift; /// how far the first bin moved its times
	std::vector<GstClockTime> _keyFrameTimes; /// asked for and not yet reached
	std::shared_ptr<std::vector<guint8>> _inputBlock; /// where each picture is written
};

} } } // namespace Vornex::Tindral::External

#endif
