#ifndef Vornex_Tindral_External_EncoderProcess_INCLUDED
#define Vornex_Tindral_External_EncoderProcess_INCLUDED

#include "Vornex/Tindral/External/Atom.h"

#include "Vornex/Platform/ChildProcess.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/RefCountedObject.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace External {

class EncoderProcess;

class EncoderProcessDelegate
	/// Told what one run of the encoder program reads and how it ended.
{
public:
	virtual ~EncoderProcessDelegate();
	virtual void receiveAtom(const Poco::AutoPtr<Atom>& atom) = 0;
	virtual void receiveQuit(EncoderProcess& process, bool restart) = 0;
		/// On the supervising thread, after the program ended (or could not
		/// be launched) and its reading and writing threads have ended.
};

class EncoderProcess: public Poco::RefCountedObject
	/// One run of the encoder program: launches it with pipes on its
	/// standard input and output, writes the queued atoms as frames, reads
	/// its frames, and reports its end to the delegate. The supervising
	/// thread starts at construction.
{
public:
	EncoderProcess(EncoderProcessDelegate* delegate, const std::string& executable,
		const std::vector<std::string>& arguments);

	void writeAtom(const Poco::AutoPtr<Atom>& atom);
	void closeInput();
		/// Asks the program to end in order: its input is closed once the
		/// queued frames are written (it then removes its segment names).
	bool terminate();
		/// Kills the program, or keeps it from being launched; false when no
		/// program ran to be killed.
	void join();
		/// Waits for the supervising thread; never from that thread.

	bool launched() const;
	bool finished() const { return _finished; }
		/// The supervising thread has reported and is about to end.
	int endCode() const { return _endCode; }
	double runSeconds() const { return _runSeconds; }
	pid_t pid() const;

	static std::vector<std::string> quoteArguments(const std::vector<std::string>& arguments);
		/// An argument with a space that does not start with '"' gets a '"'
		/// at each end.
	static bool isNoRestartCode(int code);

	static Poco::Logger& logger();

protected:
	~EncoderProcess() override;

private:
	void doStartProcess();
	void doWrite();
	void doRead();

	EncoderProcessDelegate* _delegate;
	std::string _executable;
	std::vector<std::string> _arguments;
	Platform::ChildProcess _child;
	std::thread _supervisor;
	std::thread _writer;
	std::thread _reader;
	mutable std::mutex _mutex;
	std::condition_variable _condition;
	std::list<Poco::AutoPtr<Atom>> _queue;
	bool _quit;
	bool _closeInput;
	bool _terminateRequested;
	bool _launched;
	int _endCode;
	double _runSeconds;
	std::atomic<bool> _finished;
};

} } } // namespace Vornex::Tindral::External

#endif
