#ifndef Vornex_Tindral_Network_SocketCork_INCLUDED
#define Vornex_Tindral_Network_SocketCork_INCLUDED

namespace Vornex {
namespace Tindral {
namespace Network {

class SocketCork
	/// Holds back a TCP connection's partly filled segments while a response
	/// goes out in pieces (its head, then the body in chunks or TLS records),
	/// so that the pieces leave in full segments, not a small packet each
	/// that the client wakes up for. What is held leaves when the cork is
	/// released, at the latest when it is destroyed. Without a connection
	/// (a descriptor below 0) it does nothing. Not for a body the kernel
	/// sends from its file (sendfile): it fills the segments itself, and
	/// held back there, eight concurrent transfers went a sixth slower.
{
public:
	explicit SocketCork(int descriptor);
		/// Holds the connection's partial segments from now on.

	~SocketCork();
		/// Releases the connection.

	void hold();
		/// Holds partial segments back again after release().

	void release();
		/// Sends what is held at once; later writes leave as they come.
		/// Due before a wait, so that nothing written stands still in it.

	bool held() const;
		/// Whether partial segments are held back.

private:
	SocketCork(const SocketCork&) = delete;
	SocketCork& operator=(const SocketCork&) = delete;

	void set(bool on);

	int _descriptor;
	bool _held;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_SocketCork_INCLUDED
