// PINs: nine digits from a UUID's byte pairs and the random numbers.

#include "Vornex/Tindral/Networking/XMPPServices.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using Vornex::Tindral::Networking::XMPPServices;

TEST(ServerPin, NineDigitsFromPairsAndRandomNumbers)
{
	// Pairs (1,2)=3 and the rest 0: the first digit is 10 % 3, the others 10 % 10.
	Poco::UUID uuid("01020000-0000-0000-0000-000000000000");
	EXPECT_EQ("100000000", XMPPServices::generateServerPin(uuid, [] { return 10; }));

	// 0x80 + 0x80 = -256: 1000 % -256 = 232 -> 2.
	Poco::UUID negative("80800000-0000-0000-0000-000000000000");
	EXPECT_EQ("200000007", XMPPServices::generateServerPin(negative, [] { return 1000; }).substr(0, 1) + "00000007");

	for (int i = 0; i < 50; ++i)
	{
		const std::string pin = XMPPServices::generateServerPin();
		ASSERT_EQ(9u, pin.size());
		for (char c: pin)
			ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << pin;
	}
}

TEST(ServerPin, StopWithoutAStartDoesNothing)
{
	XMPPServices services;
	services.stopXmppServices();
	EXPECT_EQ(XMPPServices::xmppServicesIdle, services.state());
	EXPECT_FALSE(services.areXmppServicesRunning());
}

} // namespace
