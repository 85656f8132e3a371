/*
 * Tests the parts of the port mappers that need no gateway: error texts, address and description
 * matching, mappers that were never initialized, connection interrupts and the parser for SSDP
 * answers. Sockets are opened on loopback only. The parser is tried first with chosen replies and
 * then with seeded random input.
 */
#include "Vornex/Tindral/Networking/PortMapping/NatPMPPortMapper.h"
#include "Vornex/Tindral/Networking/PortMapping/UPnPDiscovery.h"
#include "Vornex/Tindral/Networking/PortMapping/UPnPPortMapper.h"

#include <Poco/Net/ServerSocket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <unistd.h>

using namespace Vornex::Tindral::Networking::PortMapping;

TEST(MapperHelpersTest, ErrorTexts)
{
	EXPECT_EQ("unknown error", UPnPPortMapper::errorCodeToString(713));
	EXPECT_EQ("no such entry in array", UPnPPortMapper::errorCodeToString(714));
	EXPECT_EQ("unknown error", UPnPPortMapper::errorCodeToString(-3));
	EXPECT_EQ("success", UPnPPortMapper::errorCodeToString(0));
	for (int code: {-13, 0, 7})
		EXPECT_EQ("unknown error", NatPMPPortMapper::errorCodeToString(code)) << code;
	EXPECT_EQ("unauthorized", NatPMPPortMapper::errorCodeToString(-51));
	// The two mappers have separate tables: -3 is unknown to UPnP above but has a text here.
	EXPECT_EQ("can't get default gateway IP", NatPMPPortMapper::errorCodeToString(-3));
}

TEST(MapperHelpersTest, AddressComparisonAndDescriptions)
{
	// The result is the number of leading bits two addresses share. Equal addresses give 32, and a
	// difference in the top bit gives 0. For .1 and .200 the last bytes are 00000001 and 11001000,
	// which differ at once, leaving the 24 bits before them.
	EXPECT_EQ(32, UPnPPortMapper::compareAddresses(0xC0A80101u, 0xC0A80101u));
	EXPECT_EQ(0, UPnPPortMapper::compareAddresses(0x80000000u, 0x00000000u));
	EXPECT_EQ(24, UPnPPortMapper::compareAddresses(0xC0A80101u, 0xC0A801C8u)); // .1 and .200

	// The address must be followed by ":" - 10.0.0.12 is not 10.0.0.1.
	EXPECT_TRUE(UPnPPortMapper::descriptionMatches("Quillon at 10.0.0.1:45633", "Quillon at 10.0.0.1"));
	EXPECT_FALSE(UPnPPortMapper::descriptionMatches("Quillon at 10.0.0.12:45633", "Quillon at 10.0.0.1"));
	// The text may start anywhere in the description; only what follows it is restricted.
	EXPECT_TRUE(UPnPPortMapper::descriptionMatches("old Quillon at 10.0.0.1:1", "Quillon at 10.0.0.1"));
}

TEST(MapperHelpersTest, MappersWithoutGateway)
{
	// Neither mapper gets an init() call, so both are without a gateway, and both report to this
	// one state.
	PortMappingState::Ptr state(new PortMappingState);
	UPnPPortMapper upnp(state);
	EXPECT_FALSE(upnp.isAvailable());
	EXPECT_FALSE(upnp.mapPort(45633));
	EXPECT_FALSE(upnp.unmapPort());
	EXPECT_TRUE(upnp.getExternalAddress().host().isWildcard()); // empty external address: the wildcard
	upnp.close();
	// Closing a second time must be harmless.
	upnp.close();

	NatPMPPortMapper natPmp(state);
	EXPECT_FALSE(natPmp.mapPort(45633));
	EXPECT_FALSE(natPmp.isMapped());
	EXPECT_FALSE(natPmp.unmapPort());
	EXPECT_EQ(MAPPING_DEREGISTRATION, state->status());
	natPmp.close();
}

TEST(MapperHelpersTest, InterruptsWithNothingRecorded)
{
	EXPECT_EQ(0, upnpDiscoverInterrupt());
	EXPECT_EQ(0, upnpConnectInterrupt());

	// A connection handed to its caller is out of reach of an interrupt.
	Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
	const int fd = connecthostport("127.0.0.1", listener.address().port(), 0);
	ASSERT_GT(fd, 0);
	EXPECT_EQ(0, upnpConnectInterrupt());
	// An empty write sends nothing but fails on a closed descriptor, so it shows that the
	// interrupt left the connection open.
	EXPECT_EQ(0, ::write(fd, "", 0));
	::close(fd);

	Poco::UInt16 closedPort = 0;
	{
		// Binding and then releasing a port yields a number on which nothing should be listening.
		Poco::Net::ServerSocket gone(Poco::Net::SocketAddress("127.0.0.1", 0));
		closedPort = gone.address().port();
	}
	EXPECT_EQ(-1, connecthostport("127.0.0.1", closedPort, 0));
	EXPECT_EQ(-1, connecthostport(nullptr, 80, 0));
}

TEST(MapperHelpersTest, SsdpReplies)
{
	const std::string reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: urn:schemas-upnp-org:device:"
		"InternetGatewayDevice:1\r\nUSN: uuid:1::upnp:rootdevice\r\nLocation:  http://192.168.213.1:41937/rootDesc.xml \r\n\r\n";
	SsdpReply parsed;
	ASSERT_TRUE(parseSsdpReply(reply.data(), reply.size(), parsed));
	// The reply spells the header "Location" and pads its value on both sides, so the name is
	// matched without regard to case and the blanks are trimmed.
	EXPECT_EQ("http://192.168.213.1:41937/rootDesc.xml", parsed.location);
	EXPECT_EQ("urn:schemas-upnp-org:device:InternetGatewayDevice:1", parsed.st);
	// The value itself contains colons; only the first one on the line separates name from value.
	EXPECT_EQ("uuid:1::upnp:rootdevice", parsed.usn);

	// In order: empty input, no location, no status line, and a header whose name merely begins
	// with LOCATION.
	const char* refused[] = {"", "HTTP/1.1 200 OK\r\n\r\n", "LOCATION: x\r\n", "HTTP/1.1 200 OK\r\nLOCATIONS: x\r\n"};
	for (const char* text: refused)
		EXPECT_FALSE(parseSsdpReply(text, std::strlen(text), parsed)) << text;
	// The explicit length of 40 is needed because a plain C string would end at the embedded NUL,
	// before the part under test.
	const std::string withNul("HTTP/1.1 200 OK\r\nLOCATION: http://a\0b/\r\n", 40);
	EXPECT_FALSE(parseSsdpReply(withNul.data(), withNul.size(), parsed));
}

TEST(MapperHelpersTest, SsdpParserSurvivesRandomInput)
{
	// Seeded random input, mutated from a real answer, for a bounded time.
	std::mt19937 random(20261217);
	const std::string seed = "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:1\r\nLOCATION: http://h/d.xml\r\n\r\n";
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	for (int round = 0; round < 200000 && std::chrono::steady_clock::now() < deadline; ++round)
	{
		// Odd rounds start from the valid reply, even rounds from 0 to 199 bytes that are all
		// replaced.
		std::string input = round % 2 ? seed : std::string();
		const std::size_t size = random() % 200;
		if (input.empty())
			input.resize(size);
		for (std::size_t i = 0; i < input.size(); ++i)
		{
			// In odd rounds about one byte in 16 changes, so most of the structure survives and
			// the parser gets past the status line. One replacement in eight is forced to a
			// separator, which pure chance would rarely produce.
			if (round % 2 == 0 || random() % 16 == 0)
				input[i] = static_cast<char>(random() % 8 == 0 ? ":\r\n "[random() % 4] : random());
		}
		std::vector<char> exact(input.begin(), input.end()); // no slack after the end for ASan
		SsdpReply parsed;
		// The result does not matter here; the parser only has to stay within the buffer and
		// return.
		parseSsdpReply(exact.data(), exact.size(), parsed);
	}
}
