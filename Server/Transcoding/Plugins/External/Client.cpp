#include "External/Client.h"

#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include <Poco/Format.h>
#include <Poco/String.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace Vornex {
namespace Tindral {
namespace External {

using Lock = std::unique_lock<std::recursive_mutex>;

const double Client::QUICK_FAILURE_SECONDS = 2.0;
const int Client::QUIT_GRACE_MS = 3000;

Client::Client(const std::string& executable, const std::vector<std::string>& arguments):
	_executable(executable),
	_arguments(arguments),
	_state(STATE_IDLE),
	_quitting(false),
	_quitDone(false),
	_launchFailed(false),
	_quickFailures(0),
	_launches(0)
{
}

Client::~Client()
{
	quit();
}

int Client::restartDelayMs(int quickFailures)
{
	if (quickFailures <= 1)
		return 100;
	return std::min(100 << std::min(quickFailures - 1, 7), 10000);
}

void Client::start(bool launchNow)
{
	// A write to a program that just ended must not end this process.
	std::signal(SIGPIPE, SIG_IGN);
	removeStaleSegments();
	Lock lock(_mutex);
	if (_state != STATE_IDLE)
		return;
	_state = STATE_ARMED;
	if (launchNow)
		launchLocked();
}

void Client::launch()
{
	Lock lock(_mutex);
	if (_state == STATE_ARMED)
		launchLocked();
}

void Client::launchLocked()
{
	_current = new EncoderProcess(this, _executable, _arguments);
	++_launches;
	_state = STATE_RUNNING;
	for (const Poco::AutoPtr<Atom>& atom : _pending)
		_current->writeAtom(atom);
	_pending.clear();
}

void Client::writeAtom(const Poco::AutoPtr<Atom>& atom)
{
	Lock lock(_mutex);
	switch (_state)
	{
	case STATE_ARMED:
		launchLocked();
		_current->writeAtom(atom);
		break;
	case STATE_RUNNING:
		_current->writeAtom(atom);
		break;
	case STATE_RESTARTING:
		// After a launch that failed, nothing may come: fail at once.
		if (_launchFailed)
			failStream(atom->streamName());
		else
			_pending.push_back(atom);
		break;
	case STATE_IDLE:
	case STATE_STOPPED:
		failStream(atom->streamName());
		break;
	}
}

void Client::closeStream(const std::string& name)
{
	Lock lock(_mutex);
	StreamManager::closeStream(name);
	if (_state == STATE_RUNNING || _state == STATE_RESTARTING)
		writeAtom(new CloseStreamAtom(name));
	// The pictures of the last stream need no segments any more, and the
	// program lets go of its coded frames' segments: mapped here they would
	// stay, one more for each spell without streams.
	if (openStreamCount() == 0)
	{
		SharedMemoryManager::instance().releaseUnusedSegments();
		SharedMemoryManager::instance().closePeerSegments();
	}
}

void Client::peerClosedStream(const std::string& name)
{
	EncoderProcess::logger().warning(Poco::format("The encoder closed stream %s", name));
	failStream(name);
}

bool Client::acceptsFromPeer(Atom::Type type) const
{
	return type == Atom::TYPE_INPUT_ACCEPTED || type == Atom::TYPE_OUTPUT_DATA || type == Atom::TYPE_END_OF_STREAM
		|| type == Atom::TYPE_CLOSE_STREAM;
}

std::size_t Client::receiveWindow() const
{
	return 2 * WINDOW;
}

void Client::refuseStream(const std::string& name, const std::string& reason)
{
	EncoderProcess::logger().warning(Poco::format("The encoder broke stream %s: %s", name, reason));
	Lock lock(_mutex);
	failStream(name);
	writeAtom(new CloseStreamAtom(name));
}

void Client::receiveAtom(const Poco::AutoPtr<Atom>& atom)
{
	processAtom(atom);
}

void Client::receiveQuit(EncoderProcess& process, bool restart)
{
	{
		Lock lock(_mutex);
		// Kept until its thread is joined; the current hold may be the last.
		_ended.push_back(Poco::AutoPtr<EncoderProcess>(&process, true));
		if (_current.get() == &process)
			_current = nullptr;
		// Nothing the old program held can complete: its streams end with
		// an error, and its segments are let go.
		failAllStreams();
		SharedMemoryManager::instance().closePeerSegments();
		_launchFailed = !process.launched();
		if (_quitting || !restart)
		{
			if (!_quitting)
				EncoderProcess::logger().error(Poco::format("%s ended with code %i: not started again", _executable,
					process.endCode()));
			_state = STATE_STOPPED;
			_quitDone = true;
			_condition.notify_all();
			return;
		}
		const bool quick = _launchFailed || process.runSeconds() < QUICK_FAILURE_SECONDS;
		_quickFailures = quick ? _quickFailures + 1 : 0;
		const int delay = restartDelayMs(_quickFailures);
		EncoderProcess::logger().information(Poco::format("Restarting %s in %i ms", _executable, delay));
		_state = STATE_RESTARTING;
		// Waits without holding the mutex; quit cuts it short.
		_condition.wait_for(lock, std::chrono::milliseconds(delay), [this] { return _quitting; });
		if (_quitting)
		{
			_pending.clear();
			_state = STATE_STOPPED;
			_quitDone = true;
			_condition.notify_all();
			return;
		}
		launchLocked();
	}
	// What the ended program had not handed over yet.
	removeStaleSegments();
	joinEnded(&process);
}

void Client::removeStaleSegments()
{
	const std::vector<std::string> removed = SharedMemoryManager::removeStaleSegments();
	if (!removed.empty())
		EncoderProcess::logger().information(Poco::format("Removed %z shared-memory segments of ended programs (%s)",
			removed.size(), Poco::cat(std::string(" "), removed.begin(), removed.end())));
}

void Client::joinEnded(EncoderProcess* except)
{
	std::list<Poco::AutoPtr<EncoderProcess>> done;
	{
		Lock lock(_mutex);
		for (auto it = _ended.begin(); it != _ended.end();)
		{
			if (it->get() != except && (except == nullptr || (*it)->finished()))
			{
				done.push_back(*it);
				it = _ended.erase(it);
			}
			else
				++it;
		}
	}
	for (Poco::AutoPtr<EncoderProcess>& process : done)
		process->join();
}

void Client::quit()
{
	{
		Lock lock(_mutex);
		_quitting = true;
		Poco::AutoPtr<EncoderProcess> process = _state == STATE_RUNNING ? _current : Poco::AutoPtr<EncoderProcess>();
		if (process)
			process->closeInput(); // its supervisor reports in every case
		else if (_state != STATE_RESTARTING)
		{
			_state = STATE_STOPPED;
			_quitDone = true;
		}
		_condition.notify_all();
		// An orderly end lets the program remove its segment names; one that
		// does not come in time is forced.
		if (!_condition.wait_for(lock, std::chrono::milliseconds(QUIT_GRACE_MS), [this] { return _quitDone; })
			&& process)
			process->terminate();
		_condition.wait(lock, [this] { return _quitDone; });
	}
	joinEnded(nullptr);
}

pid_t Client::currentPid() const
{
	Lock lock(_mutex);
	return _current ? _current->pid() : 0;
}

int Client::launchCount() const
{
	Lock lock(_mutex);
	return _launches;
}

bool Client::waitForRunning(int timeoutMs)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (std::chrono::steady_clock::now() < end)
	{
		if (currentPid() > 0)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

} } } // namespace Vornex::Tindral::External
