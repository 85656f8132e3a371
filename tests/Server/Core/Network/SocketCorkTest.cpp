/*
 * Runs SocketCork over a real loopback TCP connection: small writes stay queued in the kernel
 * while the cork is held, and leave on release() or when the cork goes out of scope. The queue is
 * measured with SIOCOUTQNSD, and a client reads the bytes back. A second test shows that an
 * invalid descriptor or a Unix-domain socket leaves held() false and the writes unaffected.
 */
#include "Vornex/Tindral/Network/SocketCork.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using Vornex::Tindral::Network::SocketCork;

namespace {

// SIOCOUTQNSD leaves out bytes that were sent but not yet acknowledged, so the count can reach 0
// without waiting for the peer. -1 means the ioctl failed.
int unsentBytes(int descriptor)
{
	int unsent = -1;
	return ::ioctl(descriptor, SIOCOUTQNSD, &unsent) == 0 ? unsent : -1;
}

std::string receive(Poco::Net::StreamSocket& socket, std::size_t count)
{
	std::string got;
	char buffer[64];
	while (got.size() < count)
	{
		// Capping the read at the missing bytes leaves later data in the socket: with 10 wanted
		// and 5 read, at most 5 more are taken.
		const int n = socket.receiveBytes(buffer, static_cast<int>(std::min(sizeof(buffer), count - got.size())));
		if (n <= 0)
			break;
		got.append(buffer, static_cast<std::size_t>(n));
	}
	return got;
}

TEST(SocketCork, PiecesWaitWhileHeldAndLeaveOnReleaseAndAtTheEnd)
{
	Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
	Poco::Net::StreamSocket client(listener.address());
	client.setReceiveTimeout(Poco::Timespan(10, 0));
	Poco::Net::StreamSocket server = listener.acceptConnection();
	// As the server's connections: each write would leave at once.
	server.setNoDelay(true);
	const int descriptor = server.impl()->sockfd();
	{
		SocketCork cork(descriptor);
		EXPECT_TRUE(cork.held());
		server.sendBytes("head;", 5);
		server.sendBytes("body;", 5);
		EXPECT_EQ(10, unsentBytes(descriptor));

		cork.release();
		EXPECT_FALSE(cork.held());
		EXPECT_EQ(0, unsentBytes(descriptor));
		EXPECT_EQ("head;body;", receive(client, 10));

		// This hold is not released by hand, so the destructor at the closing brace has to send
		// "tail".
		cork.hold();
		server.sendBytes("tail", 4);
		EXPECT_EQ(4, unsentBytes(descriptor));
	}
	EXPECT_EQ(0, unsentBytes(descriptor));
	EXPECT_EQ("tail", receive(client, 4));
}

TEST(SocketCork, WithoutATcpConnectionWritesGoOnAsBefore)
{
	SocketCork none(-1);
	EXPECT_FALSE(none.held());
	none.release();
	none.hold();
	EXPECT_FALSE(none.held());

	int pair[2];
	ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
	{
		SocketCork local(pair[0]);
		EXPECT_FALSE(local.held());
		ASSERT_EQ(3, ::write(pair[0], "abc", 3));
		char got[3];
		EXPECT_EQ(3, ::read(pair[1], got, 3));
	}
	::close(pair[0]);
	::close(pair[1]);
}

} // namespace
