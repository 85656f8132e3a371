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
	/// How a live session drives a live transcoder. The output goes to the
	/// delegate, from streaming threads, with the pipeline lock held.
	///
	///     transcoder->setDelegate(WeakPtr<Transcoder::Delegate>(state));
	///     transcoder->setPosition(30.5);          // without the lock held
{
public:
	class Delegate: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
		/// Receives a transcoder's output. Every call comes with the
		/// pipeline lock held.
	{
	public:
		class Data
			/// One chunk of muxed output.
		{
		public:
			virtual ~Data();

			virtual Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> > segmentData(
				bool firstInSegment) const = 0;
				/// The bytes to append; firstInSegment when the target
				/// segment is still empty.
			virtual unsigned long timestamp() const;
				/// Stream time in ns; 0 here.
			virtual int segmentIndex() const;
				/// The target segment, or -1 (derive it from timestamp).
		};

		virtual void newData(const Vornex::Foundation::Set<Vornex::Foundation::String>& playlists, const Data& data) = 0;
		virtual void eos(const Vornex::Foundation::Set<Vornex::Foundation::String>& playlists) = 0;
		virtual void error(const Vornex::Foundation::String& message) = 0;
		virtual void receivedSample(const Vornex::Foundation::Set<Vornex::Foundation::String>& playlists,
			unsigned long position) = 0;
			/// A muxer of these playlists got a sample at this stream time (ns).

	protected:
		~Delegate() override;
	};

	Transcoder();

	virtual void disableOutputUntilPositionIsSet() = 0;
		/// Output still in the pipeline reaches no delegate until the
		/// next setPosition. Call without the pipeline lock.
	virtual void setAccurateSeek(bool accurate) = 0;
	virtual void setPosition(double seconds) = 0;
		/// Starts there, or seeks there. Call without the pipeline lock.
	virtual void temporarilyPauseOtherTranscodersFromSameClient() = 0;
	virtual void pipelineDidAdvance(unsigned long position) = 0;
		/// position: stream time in ns.
	virtual TranscodingMutex& mutex() = 0;

	void setDelegate(Vornex::Foundation::WeakPtr<Delegate> delegate);
	Vornex::Foundation::WeakPtr<Delegate> delegate() const;

protected:
	virtual ~Transcoder();

private:
	mutable Poco::FastMutex _delegateMutex;
	Vornex::Foundation::WeakPtr<Delegate> _delegate;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Transcoder_INCLUDED
