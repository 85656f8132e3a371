/*
 * Runs the encoder program once, from launch to end, on three threads. The supervisor launches the
 * child, starts a writer that drains the atom queue into its input and a reader that hands decoded
 * atoms to the delegate, then waits for the exit. It joins both before it reports the end, so no
 * atom follows the report. One mutex guards the queue and the request flags; the delegate is
 * called without it.
 */
#include "External/EncoderProcess.h"

#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/Logging.h"

#include <Poco/Format.h>
#include <Poco/String.h>

#include <chrono>
#include <pthread.h>

namespace Vornex {
namespace Tindral {
namespace External {

EncoderProcessDelegate::~EncoderProcessDelegate() = default;

EncoderProcess::EncoderProcess(EncoderProcessDelegate* delegate, const std::string& executable,
	const std::vector<std::string>& arguments):
	_delegate(delegate),
	_executable(executable),
	_arguments(arguments),
	_quit(false),
	_closeInput(false),
	_terminateRequested(false),
	_launched(false),
	_endCode(0),
	_runSeconds(0),
	_finished(false)
{
	// Own names: a new thread inherits its creator's, often a GStreamer
	// streaming thread's, and would pass for one for the program's lifetime.
	_supervisor = std::thread([this]
	{
		::pthread_setname_np(::pthread_self(), "encoder-watch");
		doStartProcess();
	});
}

EncoderProcess::~EncoderProcess()
{
	// Destroying a joinable std::thread ends the whole process. Detaching also works when the last
	// reference is dropped on the supervisor itself, where a join could not.
	if (_supervisor.joinable())
		_supervisor.detach();
}

Poco::Logger& EncoderProcess::logger()
{
	return Logging::getLogger("encoder-process");
}

std::vector<std::string> EncoderProcess::quoteArguments(const std::vector<std::string>& arguments)
{
	std::vector<std::string> quoted;
	for (const std::string& argument : arguments)
	{
		// The test for empty comes first because argument[0] is read next. For example, /a b
		// becomes "/a b", while "/a b" with its quotes and /ab stay as they are.
		if (!argument.empty() && argument[0] != '"' && argument.find(' ') != std::string::npos)
			quoted.push_back('"' + argument + '"');
		else
			quoted.push_back(argument);
	}
	return quoted;
}

bool EncoderProcess::isNoRestartCode(int code)
{
	// The casts match codes that arrive as negative ints: 0xC000013A is compared as -1073741510.
	// The last value fits an int as it is.
	return code == 42 || code == static_cast<int>(0xC000013Au) || code == static_cast<int>(0xC0000354u)
		|| code == 0x40010004;
}

void EncoderProcess::writeAtom(const Poco::AutoPtr<Atom>& atom)
{
	std::lock_guard<std::mutex> lock(_mutex);
	_queue.push_back(atom);
	_condition.notify_all();
}

void EncoderProcess::closeInput()
{
	std::lock_guard<std::mutex> lock(_mutex);
	// Atoms already queued are still written first. The second flag is read only before the
	// launch, so it prevents a late start but does not kill a running program.
	_closeInput = true;
	_terminateRequested = true;
	_condition.notify_all();
}

bool EncoderProcess::terminate()
{
	std::lock_guard<std::mutex> lock(_mutex);
	_terminateRequested = true;
	return _launched && _child.kill();
}

void EncoderProcess::join()
{
	if (_supervisor.joinable())
		_supervisor.join();
}

bool EncoderProcess::launched() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _launched;
}

pid_t EncoderProcess::pid() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _launched ? _child.pid() : 0;
}

void EncoderProcess::doStartProcess()
{
	const std::vector<std::string> arguments = quoteArguments(_arguments);
	logger().information(Poco::format("Starting %s (%s)", _executable, Poco::cat(std::string(", "),
		arguments.begin(), arguments.end())));
	{
		// Under the mutex, so a terminate either prevents the launch or kills
		// what it launched.
		std::lock_guard<std::mutex> lock(_mutex);
		if (!_terminateRequested)
		{
			try
			{
				_child = Platform::ChildProcess::launch(_executable, arguments);
				_launched = true;
			}
			catch (const std::exception& e)
			{
				logger().error(Poco::format("Launching process ended with exception: %s", std::string(e.what())));
			}
		}
	}
	if (_launched)
	{
		_writer = std::thread([this]
		{
			::pthread_setname_np(::pthread_self(), "encoder-write");
			doWrite();
		});
		_reader = std::thread([this]
		{
			::pthread_setname_np(::pthread_self(), "encoder-read");
			doRead();
		});
		const auto start = std::chrono::steady_clock::now();
		try
		{
			// Waits without the mutex, so that writeAtom, pid and terminate can go on. If the wait
			// throws, the run time stays 0, which Client counts as a quick failure.
			_endCode = _child.wait();
			_runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			logger().information(Poco::format("Child process was running for %fs, return code: %i", _runSeconds,
				_endCode));
		}
		catch (const std::exception& e)
		{
			logger().error(Poco::format("Waiting for handle ended with exception: %s", std::string(e.what())));
			_endCode = 0;
		}
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_quit = true;
			_condition.notify_all();
		}
		// The reader goes on until the pipe ends, so what the program sent last still reaches the
		// delegate. The pipe ends are closed only after both joins, when neither thread uses them.
		_writer.join();
		_reader.join();
		std::lock_guard<std::mutex> lock(_mutex);
		_queue.clear();
		_child.closeInput();
		_child.closeOutput();
	}
	// The mutex must be free here: Client calls launched(), which locks it. A failed launch leaves
	// the end code 0 and so asks for a restart. Client may spend its restart delay inside this
	// call.
	_delegate->receiveQuit(*this, !isNoRestartCode(_endCode));
	_finished = true;
}

void EncoderProcess::doWrite()
{
	logger().information("Starting Write Thread.");
	std::unique_lock<std::mutex> lock(_mutex);
	for (;;)
	{
		_condition.wait(lock, [this] { return _quit || _closeInput || !_queue.empty(); });
		if (_quit)
			break;
		if (_queue.empty() && _closeInput)
		{
			_child.closeInput();
			break;
		}
		Poco::AutoPtr<Atom> atom = _queue.front();
		_queue.pop_front();
		// A full pipe can block the write, and callers of writeAtom must not wait for it. The atom
		// is also released before the mutex is taken again.
		lock.unlock();
		try
		{
			const std::vector<char> frame = Frame::encode(*atom);
			// A frame that cannot be written is lost; the reader sees the end.
			Frame::writeFully(_child.inputFd(), frame.data(), frame.size());
		}
		catch (const Poco::Exception& e)
		{
			logger().error(Poco::format("Could not send %s: %s", atom->toString(), e.displayText()));
		}
		catch (const std::exception& e)
		{
			logger().error(Poco::format("Could not send %s: %s", atom->toString(), std::string(e.what())));
		}
		atom = nullptr;
		lock.lock();
	}
	logger().information("Stopping Write Thread.");
}

void EncoderProcess::doRead()
{
	logger().information("Starting Read Thread.");
	std::vector<char> body;
	for (;;)
	{
		const Frame::Result result = Frame::read(_child.outputFd(), body);
		if (result == Frame::FRAME_END)
		{
			logger().error("Could not read length, encoder has quit.");
			break;
		}
		if (result == Frame::FRAME_TRUNCATED)
		{
			logger().error("Could not read entire atom, encoder has quit.");
			break;
		}
		if (result == Frame::FRAME_SKIPPED)
			continue;
		BufferReader reader(body.data(), body.size());
		Poco::AutoPtr<Atom> atom = Atom::readAtom(reader);
		if (atom)
			_delegate->receiveAtom(atom);
	}
}

} } } // namespace Vornex::Tindral::External
