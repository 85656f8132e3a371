#include "Vornex/Tindral/External/Manager.h"

#include "Vornex/Tindral/External/Encoder.h"
#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/Logging.h"

namespace Vornex {
namespace Tindral {
namespace External {

Server::Server(int inputFd, int outputFd):
	_input(inputFd),
	_output(outputFd),
	_stop(false),
	_writerFinished(false)
{
}

Server::~Server()
{
	// Encoders wait in pulls and pushes on this object: close their streams
	// so they shut down, and wait for them before going.
	closeAllStreams();
	joinWorkers();
	{
		std::lock_guard<std::mutex> lock(_serverMutex);
		_stop = true;
	}
	_serverCondition.notify_all();
	if (_writer.joinable())
		_writer.join();
}

Poco::Logger& Server::logger()
{
	return Logging::getLogger("server");
}

void Server::run()
{
	_writer = std::thread([this] { doWrite(); });
	doRead();
	_writer.join();
}

void Server::doRead()
{
	logger().information("Starting Server Read Thread.");
	std::vector<char> body;
	for (;;)
	{
		const Frame::Result result = Frame::read(_input, body);
		if (result == Frame::FRAME_END || result == Frame::FRAME_TRUNCATED)
			break;
		if (result == Frame::FRAME_SKIPPED)
		{
			logger().warning("Skipped an oversized frame.");
			continue;
		}
		BufferReader reader(body.data(), body.size());
		Poco::AutoPtr<Atom> atom = Atom::readAtom(reader);
		if (atom)
			processAtom(atom);
	}
	std::unique_lock<std::mutex> lock(_serverMutex);
	_stop = true;
	_serverCondition.notify_all();
	_serverCondition.wait(lock, [this] { return _writerFinished; });
	logger().information("Stopping Server Read Thread.");
}

void Server::doWrite()
{
	logger().information("Starting Server Write Thread.");
	std::unique_lock<std::mutex> lock(_serverMutex);
	for (;;)
	{
		_serverCondition.wait(lock, [this] { return _stop || !_queue.empty(); });
		if (_stop)
			break;
		Poco::AutoPtr<Atom> atom = _queue.front();
		_queue.pop_front();
		lock.unlock();
		try
		{
			const std::vector<char> frame = Frame::encode(*atom);
			Frame::writeFully(_output, frame.data(), frame.size());
		}
		catch (const Poco::Exception& e)
		{
			logger().error("Could not write " + atom->toString() + ": " + e.displayText());
		}
		catch (const std::exception& e)
		{
			logger().error("Could not write " + atom->toString() + ": " + e.what());
		}
		// The atom's last reference may free shared memory: not under the lock.
		atom = nullptr;
		lock.lock();
	}
	logger().information("Stopping Server Write Thread.");
	_writerFinished = true;
	_serverCondition.notify_all();
}

void Server::writeAtom(const Poco::AutoPtr<Atom>& atom)
{
	std::lock_guard<std::mutex> lock(_serverMutex);
	_queue.push_back(atom);
	_serverCondition.notify_all();
}

bool Server::createStream(const std::string&)
{
	return true;
}

void Server::streamCreated(const std::string& name)
{
	Encoder::startEncoder(*this, name);
}

void Server::addWorker(std::thread thread, std::shared_ptr<std::atomic<bool>> done)
{
	std::lock_guard<std::mutex> lock(_workerMutex);
	// Encoders of ended streams are joined as new ones come.
	for (auto it = _workers.begin(); it != _workers.end();)
	{
		if (*it->done)
		{
			it->thread.join();
			it = _workers.erase(it);
		}
		else
			++it;
	}
	_workers.push_back(Worker{std::move(thread), std::move(done)});
}

void Server::joinWorkers()
{
	std::list<Worker> workers;
	{
		std::lock_guard<std::mutex> lock(_workerMutex);
		workers.swap(_workers);
	}
	for (Worker& worker : workers)
		worker.thread.join();
}

} } } // namespace Vornex::Tindral::External
