#ifndef Vornex_Tindral_External_StreamManager_INCLUDED
#define Vornex_Tindral_External_StreamManager_INCLUDED

#include "Vornex/Tindral/External/Atom.h"

#include <Poco/AutoPtr.h>
#include <Poco/RefCountedObject.h>

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace Vornex {
namespace Tindral {
namespace External {

class StreamManager
	/// Sorts atoms by stream name: per stream the atoms that arrived and
	/// wait to be pulled, and the data atoms sent and not yet accepted (at
	/// most WINDOW for a blocking push). Pulling a data atom answers it with
	/// its acceptance. Each program's endpoint supplies writeAtom.
	///
	/// A stream failed by an error (the peer ended, the peer closed it)
	/// stays in the map, closed, until its owner closes it: pushes to it are
	/// refused even with create, so the owner learns of the error.
	///
	/// The peer is not trusted to keep the window: a stream that gets more
	/// data atoms than receiveWindow() or more than CONTROL_LIMIT other
	/// atoms waiting to be pulled is refused (refuseStream).
{
public:
	static const std::size_t WINDOW = 6;
	static const std::size_t CONTROL_LIMIT = 64;
		/// End, force-key-frame atoms waiting in one stream; a peer never
		/// has a reason to queue this many.

	StreamManager();
	virtual ~StreamManager();

	virtual void closeStream(const std::string& name);
		/// Drops the stream's atoms, marks it closed, removes it, wakes waiters.
	virtual void writeAtom(const Poco::AutoPtr<Atom>& atom) = 0;
		/// Called under the mutex: must not wait for the peer.
	virtual bool createStream(const std::string& name);
		/// Whether an arriving data atom may open a stream; false here.
	virtual void streamCreated(const std::string& name);
	virtual void peerClosedStream(const std::string& name);
		/// A close atom arrived; closeStream here.
	virtual bool acceptsFromPeer(Atom::Type type) const;
		/// Whether the peer may send atoms of this type; others are dropped.
		/// Every type here.
	virtual std::size_t receiveWindow() const;
		/// Data atoms of one stream that may wait to be pulled; WINDOW here.
	virtual void refuseStream(const std::string& name, const std::string& reason);
		/// The peer broke the protocol on the stream: closes it here and
		/// writes a close atom back.

	bool pushAtom(const Poco::AutoPtr<Atom>& atom, bool create, bool block, Poco::UInt64 serial = 0);
	Poco::AutoPtr<Atom> pullAtom(const std::string& name, Poco::UInt64 serial = 0,
		const AtomWithIdCapsSegmentAndBuffer::Allocate& allocate = AtomWithIdCapsSegmentAndBuffer::Allocate());
		/// Blocks while the stream is open and empty; null once it is closed
		/// or when it does not exist. A serial other than 0 names one stream
		/// of that name: a later stream of the same name is not touched.
		/// A data atom's payload is copied out of the peer's memory (into a
		/// buffer from allocate, when given) on the caller's thread, without
		/// the lock, before the acceptance lets the peer reuse that memory.
	Poco::UInt64 streamSerial(const std::string& name) const;
		/// The current stream of that name; 0 without one.
	void processAtom(const Poco::AutoPtr<Atom>& atom);

	void failStream(const std::string& name);
	void failAllStreams();
		/// Closes open streams with an error (see above).
	bool isStreamFailed(const std::string& name) const;
	bool isStreamOpen(const std::string& name) const;
	void closeAllStreams();
	std::size_t openStreamCount() const;
	std::size_t sentCount(const std::string& name) const;

protected:
	struct Stream: public Poco::RefCountedObject
	{
		std::list<Poco::AutoPtr<Atom>> sent;
		std::list<Poco::AutoPtr<Atom>> received;
		std::size_t receivedData = 0; /// data atoms among received
		bool closed = false;
		bool failed = false;
		Poco::UInt64 serial = 0;
		std::condition_variable_any condition; /// wakes this stream's pusher and puller only
	};

	Poco::AutoPtr<Stream> getStream(const std::string& name, bool create);
	void failStreamLocked(const std::string& name, Stream& stream);

	mutable std::recursive_mutex _mutex;
	std::condition_variable_any _condition; /// for the endpoint's own waits; streams wait on their own

private:
	std::map<std::string, Poco::AutoPtr<Stream>> _streams;
	Poco::UInt64 _lastSerial = 0;
};

} } } // namespace Vornex::Tindral::External

#endif
