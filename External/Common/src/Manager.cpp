#include "Vornex/Tindral/External/Manager.h"

#include "Vornex/Tindral/External/Encoder.h"
#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/Logging.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include "Vornex/Platform/Memory.h"

namespace Vornex {
namespace Tindral {
namespace External {

const std::size_t Server::MAX_STREAMS;
const std::size_t Server::MAX_NAME_LENGTH;
const std::size_t Server::MAX_QUEUED_OUTPUT;

namespace {

std::string shortName(const std::string& name)
	/// A stream name fit for a log line.
{
	return name.size() <= 64 ? name : name.substr(0, 64) + "...";
}

} // namespace

Server::Server(int inputFd, int outputFd, std::size_t maxStreams, std::size_t maxQueuedOutput):
	_input(inputFd),
	_output(outputFd),
	_maxStreams(maxStreams),
	_maxQueuedOutput(maxQueuedOutput),
	_stop(false),
	_writerFinished(false),
	_joinEnded(false)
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
		{
			// An application that does not read what it is sent stops being
			// read: what waits for it stays bounded.
			std::unique_lock<std::mutex> lock(_serverMutex);
			_serverCondition.wait(lock, [this] { return _writerFinished || _queue.size() < _maxQueuedOutput; });
		}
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
		// With no stream open the application's segments are let go (an atom
		// not yet copied keeps its own mapping), so that what it gives back
		// is given back.
		if (openStreamCount() == 0)
			SharedMemoryManager::instance().closePeerSegments();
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
		_serverCondition.wait(lock, [this] { return _stop || !_queue.empty() || _joinEnded; });
		if (_stop)
			break;
		if (_queue.empty())
		{
			_joinEnded = false;
			lock.unlock();
			joinEndedWorkers();
			lock.lock();
			continue;
		}
		Poco::AutoPtr<Atom> atom = _queue.front();
		_queue.pop_front();
		_serverCondition.notify_all();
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

bool Server::createStream(const std::string& name)
{
	if (name.empty() || name.size() > MAX_NAME_LENGTH)
	{
		logger().warning("Refused a stream named " + shortName(name) + ": the name is empty or too long.");
		return false;
	}
	if (runningWorkers() >= _maxStreams)
	{
		logger().warning("Refused stream " + name + ": " + std::to_string(_maxStreams) + " streams are encoding.");
		writeAtom(new CloseStreamAtom(name));
		return false;
	}
	return true;
}

bool Server::acceptsFromPeer(Atom::Type type) const
{
	return type == Atom::TYPE_INPUT_DATA || type == Atom::TYPE_FORCE_KEY_FRAME || type == Atom::TYPE_OUTPUT_ACCEPTED
		|| type == Atom::TYPE_END_OF_STREAM || type == Atom::TYPE_CLOSE_STREAM;
}

void Server::refuseStream(const std::string& name, const std::string& reason)
{
	logger().warning("Stream " + name + ": " + reason + "; closing it.");
	StreamManager::refuseStream(name, reason);
}

void Server::streamCreated(const std::string& name)
{
	Encoder::startEncoder(*this, name);
}

template <typename Which>
std::size_t Server::joinWorkersWhere(Which which)
{
	std::list<Worker> taken;
	{
		std::lock_guard<std::mutex> lock(_workerMutex);
		for (auto it = _workers.begin(); it != _workers.end();)
		{
			if (which(*it->state))
				taken.splice(taken.end(), _workers, it++);
			else
				++it;
		}
	}
	// Outside the lock: one that has only ended still takes it on its way out.
	for (Worker& worker : taken)
		worker.thread.join();
	return taken.size();
}

void Server::addWorker(std::thread thread, std::shared_ptr<WorkerState> state)
{
	// Encoders of ended streams are joined as new ones come: only those that
	// have finished, as one that has only ended still counts the running
	// ones under the workers' lock on its way out, and adding does not wait.
	joinWorkersWhere([](const WorkerState& worker) { return worker.finished.load(); });
	std::lock_guard<std::mutex> lock(_workerMutex);
	_workers.push_back(Worker{std::move(thread), std::move(state)});
}

std::size_t Server::runningWorkers()
{
	std::lock_guard<std::mutex> lock(_workerMutex);
	std::size_t running = 0;
	for (const Worker& worker : _workers)
		running += worker.state->ended ? 0 : 1;
	return running;
}

void Server::encoderEnded()
{
	if (runningWorkers() > 0)
		return;
	SharedMemoryManager::instance().releaseUnusedSegments();
	Platform::Memory::releaseFreeMemory();
	{
		std::lock_guard<std::mutex> lock(_serverMutex);
		_joinEnded = true;
	}
	_serverCondition.notify_all();
}

void Server::joinEndedWorkers()
{
	if (joinWorkersWhere([](const WorkerState& worker) { return worker.ended.load(); }) > 0 && runningWorkers() == 0)
		Platform::Memory::releaseFreeMemory();
}

void Server::joinWorkers()
{
	joinWorkersWhere([](const WorkerState&) { return true; });
}

} } } // namespace Vornex::Tindral::External
