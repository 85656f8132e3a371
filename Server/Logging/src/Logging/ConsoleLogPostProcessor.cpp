#include "Vornex/Tindral/Core/ConsoleLogPostProcessor.h"

#include <Poco/Thread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Platform::SpinLockGuard;

namespace Vornex {
namespace Tindral {
namespace Core {

int ConsoleLogPostProcessor::_originalStandardError = -1;
int ConsoleLogPostProcessor::_pipeDescriptors[2] = {-1, -1};
Poco::Thread* ConsoleLogPostProcessor::_standardErrorThread = nullptr;
Vector<ConsoleLogPostProcessor::StandardErrorCallback> ConsoleLogPostProcessor::_standardErrorCallbacks;
Vornex::Platform::SpinLock ConsoleLogPostProcessor::_standardErrorCallbacksLock;

namespace {

std::atomic<bool> lineInProgress(false);

void writeAll(int fd, const String& text)
{
	const char* data = text.data();
	std::size_t left = text.size();
	while (left > 0)
	{
		ssize_t written = ::write(fd, data, left);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return; // nowhere to report it: the line is lost
		data += written;
		left -= static_cast<std::size_t>(written);
	}
}

} // namespace

void ConsoleLogPostProcessor::init()
{
	if (_standardErrorThread)
		return;
	_originalStandardError = ::dup(2);
	if (::pipe(_pipeDescriptors) != 0)
		return;
	::close(2);
	::dup2(_pipeDescriptors[1], 2);
	_standardErrorThread = new Poco::Thread("StdErr PostProcessor");
	_standardErrorThread->start(&ConsoleLogPostProcessor::runThread, nullptr);
}

void ConsoleLogPostProcessor::flush()
{
	std::fflush(stderr);
	if (!_standardErrorThread)
		return;
	for (int round = 0; round < 100; ++round)
	{
		int waiting = 0;
		if (::ioctl(_pipeDescriptors[0], FIONREAD, &waiting) == 0 && waiting == 0 && !lineInProgress)
			return;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

void ConsoleLogPostProcessor::registerStandardErrorCallback(StandardErrorCallback callback)
{
	SpinLockGuard guard(_standardErrorCallbacksLock);
	_standardErrorCallbacks.push_back(callback);
}

void ConsoleLogPostProcessor::unregisterStandardErrorCallback(StandardErrorCallback callback)
{
	SpinLockGuard guard(_standardErrorCallbacksLock);
	auto it = std::find(_standardErrorCallbacks.begin(), _standardErrorCallbacks.end(), callback);
	if (it != _standardErrorCallbacks.end())
		_standardErrorCallbacks->erase(it);
}

void ConsoleLogPostProcessor::runThread(void* unused)
{
	runStandardError(unused);
}

void* ConsoleLogPostProcessor::runStandardError(void*)
{
	String pending;
	char chunk[4096];
	pollfd readable = {_pipeDescriptors[0], POLLIN, 0};
	for (;;)
	{
		// Bytes taken from the pipe are in hand before the read returns:
		// the mark goes up first, or a flush in between would see neither
		// them in the pipe nor a line in progress, and the process would
		// exit without them.
		if (::poll(&readable, 1, -1) < 0)
		{
			if (errno == EINTR)
				continue;
			break;
		}
		lineInProgress = true;
		// Whatever the pipe holds at once: a line a byte at a time cost a
		// system call per byte.
		const ssize_t n = ::read(_pipeDescriptors[0], chunk, sizeof(chunk));
		if (n > 0)
			pending.append(chunk, static_cast<std::size_t>(n));
		else if (n == 0)
			break;

		String::size_type end;
		while ((end = pending.find('\n')) != String::npos)
		{
			String line = pending.substr(0, end + 1);
			Vector<StandardErrorCallback> callbacks;
			{
				SpinLockGuard guard(_standardErrorCallbacksLock);
				callbacks = _standardErrorCallbacks;
			}
			for (StandardErrorCallback callback: callbacks)
				callback(line);
			if (!line.empty())
				writeAll(_originalStandardError, line);
			pending.erase(0, end + 1);
		}
		if (pending.empty())
			lineInProgress = false;
	}
	// Nothing more will be passed on: a flush has nothing to wait for.
	lineInProgress = false;
	return nullptr;
}

} } } // namespace Vornex::Tindral::Core
