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
	///     Server server(0, 1);
	///     server.run();   // until the input ends
{
public:
	Server(int inputFd, int outputFd);
	~Server() override;
		/// Closes the streams and joins the stream encoders.

	void run();
		/// Starts the writer thread and reads on the calling thread.
	void doRead();
	void doWrite();

	void writeAtom(const Poco::AutoPtr<Atom>& atom) override;
	bool createStream(const std::string& name) override;
	void streamCreated(const std::string& name) override;

	void addWorker(std::thread thread, std::shared_ptr<std::atomic<bool>> done);
		/// A stream encoder's thread, joined at the latest by the destructor.
	void joinWorkers();

	static Poco::Logger& logger();

private:
	int _input;
	int _output;
	bool _stop;
	std::thread _writer;
	std::mutex _serverMutex;
	std::condition_variable _serverCondition;
	bool _writerFinished;
	std::list<Poco::AutoPtr<Atom>> _queue;

	struct Worker
	{
		std::thread thread;
		std::shared_ptr<std::atomic<bool>> done;
	};
	std::mutex _workerMutex;
	std::list<Worker> _workers;
};

} } } // namespace Vornex::Tindral::External

#endif
