#ifndef Vornex_Tindral_External_Client_INCLUDED
#define Vornex_Tindral_External_Client_INCLUDED

#include "External/EncoderProcess.h"

#include "Vornex/Tindral/External/StreamManager.h"

#include <Poco/AutoPtr.h>

#include <list>
#include <string>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace External {

class Client: public StreamManager, public EncoderProcessDelegate
	/// The application's one connection to the encoder program: starts it,
	/// hands it the atoms of every stream, files what it sends back, and
	/// starts it again after it ends (100 ms later, longer after repeated
	/// quick failures) until quit. When the program ends, every open stream
	/// fails; streams opened while it restarts go to the new program. A
	/// stream on which the program breaks the protocol fails too.
	///
	///     Client client("/path/Grallis", {logPath, cachePath});
	///     client.start(true);
	///     client.pushAtom(atom, true, true);
	///     client.quit();
{
public:
	Client(const std::string& executable, const std::vector<std::string>& arguments);
	~Client() override;

	void start(bool launchNow);
		/// Arms the client; the program is launched now, or with the first atom.
	void launch();
		/// Launches the program if the client is armed and has none yet.
	void quit();
		/// Stops the program for good (its input is closed, and it is killed
		/// when it has not ended within QUIT_GRACE_MS); returns once its end
		/// has been seen.

	void writeAtom(const Poco::AutoPtr<Atom>& atom) override;
	void closeStream(const std::string& name) override;
	void peerClosedStream(const std::string& name) override;
	bool acceptsFromPeer(Atom::Type type) const override;
	std::size_t receiveWindow() const override;
		/// Twice the window: a stream closed here and opened again under its
		/// name may still get the old stream's atoms that were on their way.
	void refuseStream(const std::string& name, const std::string& reason) override;
	void receiveAtom(const Poco::AutoPtr<Atom>& atom) override;
	void receiveQuit(EncoderProcess& process, bool restart) override;

	pid_t currentPid() const;
		/// The running program's process id, 0 without one.
	int launchCount() const;
	bool waitForRunning(int timeoutMs);
		/// Whether a launched program runs within the time.

	static int restartDelayMs(int quickFailures);
	static const double QUICK_FAILURE_SECONDS;
	static const int QUIT_GRACE_MS;

private:
	enum State
	{
		STATE_IDLE,       /// not started
		STATE_ARMED,      /// started; launches with the first atom
		STATE_RUNNING,    /// a process object is current
		STATE_RESTARTING, /// waiting to launch again
		STATE_STOPPED     /// no further launches
	};

	void launchLocked();
	void joinEnded(EncoderProcess* except);
	static void removeStaleSegments();
		/// Those that ended copies of either program left behind.

	std::string _executable;
	std::vector<std::string> _arguments;
	State _state;
	bool _quitting;
	bool _quitDone;
	bool _launchFailed;
	int _quickFailures;
	int _launches;
	Poco::AutoPtr<EncoderProcess> _current;
	std::list<Poco::AutoPtr<Atom>> _pending;
	std::list<Poco::AutoPtr<EncoderProcess>> _ended;
};

} } } // namespace Vornex::Tindral::External

#endif
