#ifndef Vornex_Tindral_Transcoding_OfflineMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_OfflineMuxerSegment_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Transcoding/MuxerSegment.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class OfflineMuxerSegment: public MuxerSegment
	/// The MP4 file stage of a conversion: "mp4mux" → "filesink". Reports
	/// the time of every buffer written, and can hold the whole pipeline by
	/// blocking the file sink's input.
{
public:
	class Delegate
	{
	public:
		virtual void updatePosition(unsigned long position) = 0;
			/// Presentation time (ns) of the latest buffer that reached the file.

	protected:
		~Delegate() = default;
	};

	OfflineMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<Topology::Muxer> muxer, Delegate& delegate,
		const Vornex::Foundation::String& location);

	GstPad* requestMuxerSinkPad(GstCaps* caps) override;
		/// "video_%u", "audio_%u" or "subtitle_%u" by the caps; null (logged)
		/// for anything else.
	void eosBeforeAnyData() override;
		/// Once every input has ended before the watch let go, ends the
		/// conversion: an end-of-stream message on the bus.
	void unlinkElements() override;

	void pause();
	void resume();
	bool paused() const;

	GstPadProbeReturn sinkProbe(GstPad* pad, GstPadProbeInfo* info);
	static GstPadProbeReturn _sinkProbe(GstPad* pad, GstPadProbeInfo* info, gpointer segment);
	static GstPadProbeReturn _pauseProbe(GstPad* pad, GstPadProbeInfo* info, gpointer segment);

	GstElement* muxerElement() const { return _muxerElement; }
	GstElement* fileSink() const { return _fileSink; }

protected:
	~OfflineMuxerSegment() override;

private:
	Delegate& _delegate;
	GstElement* _muxerElement;
	GstElement* _fileSink;
	unsigned long _pauseProbeId;
	mutable Poco::Mutex _pauseLock;
	int _inputsEnded;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_OfflineMuxerSegment_INCLUDED
