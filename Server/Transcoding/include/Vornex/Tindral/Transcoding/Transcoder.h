#ifndef Vornex_Tindral_Transcoding_Transcoder_INCLUDED
#define Vornex_Tindral_Transcoding_Transcoder_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Foundation/WeakPtr.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class Transcoder: public virtual Vornex::Foundation::RefCountedObject
	/// How a live session drives a live transcoder: where output starts,
	/// seeks, pauses of the client's other transcoders, and how far the
	/// output has got. Output goes to the delegate.
{
public:
	class Delegate: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
		/// The receiver of a transcoder's output. The muxer stages call it
		/// from streaming threads with the pipeline lock held; error() comes
		/// without it.
	{
	public:
		class Data
			/// One chunk of muxed output.
		{
		public:
			virtual ~Data() = default;

			virtual Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> > segmentData(bool firstInSegment) const = 0;
				/// The bytes to append to the target segment; firstInSegment
				/// when that segment holds nothing yet.
			virtual unsigned long timestamp() const { return 0; }
				/// Stream time in nanoseconds.
			virtual int segmentIndex() const { return -1; }
				/// -1: derive the index from the timestamp.
		};

		virtual void newData(const Vornex::Foundation::Set<Vornex::Foundation::String>& playlists, const Data& data) = 0;
		virtual void eos(const Vornex::Foundation::Set<Vornex::Foundation::String>& playlists) = 0;
		virtual void error(const Vornex::Foundation::String& message) = 0;
		virtual void receivedSample(const Vornex::Foundation::Set<Vornex::Foundation::String>& playlists, unsigned long position) = 0;
			/// A muxer of these playlists got a sample at this stream time (ns).

	protected:
		~Delegate() override = default;
	};

	Transcoder() = default;

	virtual void disableOutputUntilPositionIsSet() = 0;
	virtual void setAccurateSeek(bool accurate) = 0;
	virtual void setPosition(double seconds) = 0;
	virtual void temporarilyPauseOtherTranscodersFromSameClient() = 0;
	virtual void pipelineDidAdvance(unsigned long position) = 0;
		/// position: stream time in nanoseconds.
	virtual TranscodingMutex& mutex() = 0;

	void setDelegate(Vornex::Foundation::WeakPtr<Delegate> delegate);
	Vornex::Foundation::WeakPtr<Delegate> delegate() const;

protected:
	~Transcoder() override;

private:
	mutable Poco::FastMutex _delegateMutex;
	Vornex::Foundation::WeakPtr<Delegate> _delegate;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Transcoder_INCLUDED
