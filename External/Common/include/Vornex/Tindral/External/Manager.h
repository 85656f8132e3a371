#ifndef Vornex_Tindral_External_Manager_INCLUDED
#define Vornex_Tindral_External_Manager_INCLUDED

#include "Vornex/Tindral/External/StreamManager.h"

#include <Poco/Logger.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Vornex {
namespace Tindral {
namespace External {

class Server: public StreamManager
	/// The encoder program's end of the protocol: reads frames from its
	/// input, files their atoms (the first data atom of a new stream starts
	/// a stream encoder), and writes the queued atoms to its output on a
	/// thread of its own, one frame at a time.
	///
	/// The application is not trusted to stay within bounds: at most
	/// MAX_STREAMS streams encode at once (a stream beyond is closed back),
	/// names longer than MAX_NAME_LENGTH open none, only the atom types the
	/// application sends are taken, and input is read only while fewer than
	/// MAX_QUEUED_OUTPUT atoms wait to be written.
	///
	///     Server server(0, 1);
	///     server.run();   // until the input ends
{
public:
	static const std::size_t MAX_STREAMS = 64;
	static const std::size_t MAX_NAME_LENGTH = 255;
	static const std::size_t MAX_QUEUED_OUTPUT = 4096;

	Server(int inputFd, int outputFd, std::size_t maxStreams = MAX_STREAMS,
		std::size_t maxQueuedOutput = MAX_QUEUED_OUTPUT);
	~Server() override;
		/// Closes the streams and joins the stream encoders.

	void run();
		/// Starts the writer thread and reads on the calling thread.
	void doRead();
	void doWrite();

	void writeAtom(const Poco::AutoPtr<Atom>& atom) override;
	bool createStream(const std::string& name) override;
	void streamCreated(const std::string& name) override;
	bool acceptsFromPeer(Atom::Type type) const override;
	void refuseStream(const std::string& name, const std::string& reason) override;

	struct WorkerState
		/// Set by a stream encoder's thread: ended once its encoder is gone
		/// (it no longer counts as running), finished when nothing is left
		/// but to return (it may be joined under any lock).
	{
		std::atomic<bool> ended{false};
		std::atomic<bool> finished{false};
	};

	void addWorker(std::thread thread, std::shared_ptr<WorkerState> state);
		/// A stream encoder's thread, joined at the latest by the destructor.
	void joinWorkers();
	void joinEndedWorkers();
		/// Joins the encoders' threads that have ended; then, when none
		/// runs, hands the heap back. Not under a lock of the server's.
	std::size_t runningWorkers();
		/// Stream encoders whose threads have not ended.
	void encoderEnded();
		/// Called by a stream encoder's thread as it ends: after the last
		/// one, the segments and the heap they used go back to the system,
		/// and the heap once more when the ended threads have gone (what a
		/// thread frees on its way out would stay resident until the next
		/// stream's end).

	static Poco::Logger& logger();

private:
	int _input;
	int _output;
	std::size_t _maxStreams;
	std::size_t _maxQueuedOutput;
	bool _stop;
	std::thread _writer;
	std::mutex _serverMutex;
	std::condition_variable _serverCondition;
	bool _writerFinished;
	bool _joinEnded; ///< the writer joins the ended encoders and hands the heap back
	std::list<Poco::AutoPtr<Atom>> _queue;

	struct Worker
	{
		std::thread thread;
		std::shared_ptr<WorkerState> state;
	};
	std::mutex _workerMutex;
	std::list<Worker> _workers;

	template <typename Which>
	std::size_t joinWorkersWhere(Which which);
		/// Takes the workers whose state matches out of the list under its
		/// lock and joins them outside it; returns how many.
};

} } } // namespace Vornex::Tindral::External

#endif
