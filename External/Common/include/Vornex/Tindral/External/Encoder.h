#ifndef Vornex_Tindral_External_Encoder_INCLUDED
#define Vornex_Tindral_External_Encoder_INCLUDED

#include "Vornex/Tindral/External/Atom.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <string>
#include <vector>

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
	///     Encoder::startEncoder(server, "stream");   // from Server::streamCreated
{
public:
	static const std::size_t MAX_PENDING_KEY_FRAMES = 64;
		/// Key frames asked for at times not yet reached.

	static void startEncoder(Server& server, const std::string& streamName);

	void start();
		/// The thread body: runs until the stream is closed.

	static Poco::Logger& logger();

private:
	Encoder(Server& server, const std::string& streamName, Poco::UInt64 serial);
	~Encoder();

	bool init(const Poco::AutoPtr<Atom>& atom);
		/// Builds the bin on the first input atom; false when it cannot be.
	bool push(const Poco::AutoPtr<Atom>& atom);
		/// False when the stream can no longer be encoded.
	void forceDueKeyFrame(const GstSegment& segment, GstClockTime pts);
		/// Asks for a key frame now when the buffer reaches a requested time.
	void sendForceKeyUnit();

	GstBuffer* inputBuffer(gsize size);
		/// A buffer for a frame's bytes, reused once the encoder lets go of
		/// it, so frames do not cost fresh pages each.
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
	GstSegment* _lastSegment;
	GstCaps* _lastCaps;
	std::vector<GstClockTime> _keyFrameTimes; /// asked for and not yet reached
	GstBufferPool* _inputPool;
	gsize _inputSize; /// of the pool's buffers
};

} } } // namespace Vornex::Tindral::External

#endif
