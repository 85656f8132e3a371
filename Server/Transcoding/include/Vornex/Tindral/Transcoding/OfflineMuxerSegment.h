#ifndef Vornex_Tindral_Transcoding_OfflineMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_OfflineMuxerSegment_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Transcoding/MuxerSegment.h"

#include <Poco/Mutex.h>

#include <vector>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class OfflineMuxerSegment: public MuxerSegment
	/// The end of a conversion pipeline: "mp4mux" into a "filesink". It
	/// reports the time of every buffer that reaches the file, and can
	/// hold the whole pipeline by blocking the file sink's input.
{
public:
	class Delegate
	{
	public:
		virtual void updatePosition(unsigned long position) = 0;
			/// Presentation time (ns) of the latest buffer at the file sink.

	protected:
		~Delegate() = default;
	};

	OfflineMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<Topology::Muxer> muxer, Delegate& delegate,
		const Vornex::Foundation::String& location);

	GstPad* requestMuxerSinkPad(GstCaps* caps) override;
		/// A video, audio or subtitle pad by the caps' name; null (logged)
		/// for anything else. With two or more inputs, data on each pad is
		/// held (setup events pass) until every input has its pad.
	void releaseInputs();
		/// Lets held inputs go even though not every input got a pad: no
		/// more will come.
	void endInputs();
		/// Ends every input of the muxer now: the file is completed with
		/// what has reached the muxer. May wait for a buffer being taken
		/// in; not on a streaming thread.
	void unlinkElements() override;
	void eosBeforeAnyData() override;
		/// Once every input has ended before the watch let go, posts an
		/// end of stream on the bus: the conversion ends.

	void pause();
	void resume();
		/// Both do nothing when already in that state.
	bool paused() const;

	GstPadProbeReturn sinkProbe(GstPad* pad, GstPadProbeInfo* info);
	static GstPadProbeReturn _holdProbe(GstPad* pad, GstPadProbeInfo* info, void* self);
	static GstPadProbeReturn _sinkProbe(GstPad* pad, GstPadProbeInfo* info, void* self);
	static GstPadProbeReturn _pauseProbe(GstPad* pad, GstPadProbeInfo* info, void* self);

	Delegate& delegate;
	GstElement* muxerElement;
	GstElement* fileSink;
	unsigned long pauseProbeId;
		/// -1 while not paused.
	mutable Poco::Mutex pauseLock;

protected:
	~OfflineMuxerSegment() override;

private:
	void releaseHoldsLocked();

	struct Hold
	{
		GstPad* pad;      /// muxer sink pad (one reference held)
		gulong probeId;
	};

	gulong _sinkProbeId;
	int _inputsEnded;
	std::vector<Hold> _holds;
	bool _holding;
		/// Until every input has its pad or releaseInputs; under _holdLock.
	Poco::Mutex _holdLock;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_OfflineMuxerSegment_INCLUDED
