// The tracker's data forms: the encrypted state, the server state's JSON,
// the configuration and its version gate, the service host's replies, and
// the bounded random-input runs over every parser of outside bytes.

#include "QuillonTest/LogCapture.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include "Vornex/Tindral/Network/ExternalAddressResolver.h"
#include "Vornex/Tindral/Network/ExternalConnectionTester.h"
#include "Vornex/Tindral/Networking/TrackerService/CryptoHelper.h"
#include "Vornex/Tindral/Networking/TrackerService/SerializableObjects.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerConfigurationRetriever.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerMethodCall.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <random>

using namespace Vornex::Tindral::Networking::TrackerService;
using Vornex::Foundation::String;
using Vornex::Tindral::Network::ExternalAddressResolver;
using Vornex::Tindral::Network::ExternalConnectionTester;

namespace {

// Counts lines that equal the text in full; a line that merely contains it doesn't count.
int countLines(const std::vector<QuillonTest::LoggedLine>& lines, const std::string& text)
{
	int count = 0;
	for (const auto& line: lines)
		count += line.text == text ? 1 : 0;
	return count;
}

std::string hex(const std::string& bytes)
{
	std::string out;
	char buffer[3];
	// The bytes are taken as unsigned, because a negative char would be widened and print as
	// ffffff80 instead of 80. The buffer holds two digits and the closing zero.
	for (unsigned char c: bytes)
	{
		std::snprintf(buffer, sizeof(buffer), "%02x", c);
		out += buffer;
	}
	return out;
}

const char REMOTE_ID[] = "0123456789abcdef0123456789abcdef01234567";

} // namespace

TEST(CryptoHelperTest, KeysAndLengths)
{
	// Empties the capture, so that lines logged earlier don't enter the count below.
	QuillonTest::LogCapture::instance().take();
	// The key needs 16 characters and this one has 15. A key that is too short gives an empty
	// result and one log line for each of the three calls.
	EXPECT_EQ("", CryptoHelper::encryptString("x", "0123456789abcde"));
	EXPECT_EQ("", CryptoHelper::encryptJson(Json::Value(1), "0123456789abcde"));
	EXPECT_EQ("", CryptoHelper::encryptJson(Json::Value(1), ""));
	EXPECT_EQ(3, countLines(QuillonTest::LogCapture::instance().take("core.trackerService"), "key is invalid!"));

	EXPECT_NE("", CryptoHelper::encryptString("x", "0123456789abcdef"));
	// The first 16 characters alone form the key, so different tails give the same text.
	EXPECT_EQ(CryptoHelper::encryptString("same", "0123456789abcdefXXX"), CryptoHelper::encryptString("same", "0123456789abcdefYYY"));
	EXPECT_EQ(CryptoHelper::encryptString("same", REMOTE_ID), CryptoHelper::encryptString("same", REMOTE_ID));

	// Padding fills even an empty text up to one block of 16 bytes, which is 24 characters in
	// Base64, the last two being "==".
	const String empty = CryptoHelper::encryptString("", REMOTE_ID);
	EXPECT_EQ(24u, empty.size());
	EXPECT_EQ("==", empty.substr(22));
	// A text that fills its block exactly gets a whole block of padding: 32 bytes, or 44
	// characters.
	EXPECT_EQ(44u, CryptoHelper::encryptString(std::string(16, 'a'), REMOTE_ID).size());
	// "[1,2,3,4,5,6,7]" is 15 characters; with its line feed one block.
	Json::Value fifteen(Json::arrayValue);
	for (int i = 1; i <= 7; ++i)
		fifteen.append(i);
	// Without the line feed the 15 characters would fit into one block and give 24 characters, so
	// the length shows that the line feed is encrypted too.
	EXPECT_EQ(44u, CryptoHelper::encryptJson(fifteen, REMOTE_ID).size());
	// 500 characters become 512 bytes and 684 characters of Base64, long enough for an encoder
	// that wraps its lines to do so.
	const String longText = CryptoHelper::encryptString(std::string(500, 'z'), REMOTE_ID);
	EXPECT_EQ(std::string::npos, longText.find('\n'));
}

TEST(CryptoHelperTest, RoundTripAndOpensslCommandAgree)
{
	Json::Value state(Json::objectValue);
	state["serverId"] = "abc";
	state["addresses"] = Json::Value(Json::arrayValue);
	const String text = CryptoHelper::encryptJson(state, REMOTE_ID);
	// The keys come out sorted, whatever order they were set in, and the text ends with the
	// writer's line feed.
	EXPECT_EQ("{\"addresses\":[],\"serverId\":\"abc\"}\n", CryptoHelper::decryptString(text, REMOTE_ID));
	// Failure to decrypt is told by an empty string, both for a wrong key and for a text that is
	// not Base64.
	EXPECT_EQ("", CryptoHelper::decryptString(text, "ffffffffffffffff"));
	EXPECT_EQ("", CryptoHelper::decryptString("not base64 !!", REMOTE_ID));

	QuillonTest::TempDir folder("crypto");
	QuillonTest::writeFile(folder.file("state.b64"), text);
	// The initialization vector is one byte repeated over the whole block of 16.
	const std::string iv = hex(std::string(16, static_cast<char>(CryptoHelper::ivByte())));
	// The openssl command serves as a second implementation. It takes the key as hex, so the first
	// 16 characters of the identifier become 32 digits, and -A lets it read the Base64 as a single
	// line.
	const auto result = QuillonTest::runCommand("openssl", {"enc", "-d", "-aes-128-cbc", "-base64", "-A", "-K",
		hex(std::string(REMOTE_ID, 16)), "-iv", iv, "-in", folder.file("state.b64")});
	ASSERT_EQ(0, result.exitCode);
	EXPECT_EQ("{\"addresses\":[],\"serverId\":\"abc\"}\n", result.out);
}

TEST(ServerStateTest, SerializesInByteOrderWithoutProperties)
{
	ServerState::Ptr state(new ServerState);
	state->serverPin = "1234";
	state->serverId = "public";
	state->remoteId = "remote";
	state->certificateHash = "hash";
	state->addresses.push_back(new AddressAndPort(Poco::Net::SocketAddress("192.168.1.5", 45633), true));
	// The brackets belong to the notation with a port; in the JSON the address stands without
	// them.
	state->addresses.push_back(new AddressAndPort(Poco::Net::SocketAddress("[2001:db8::5]:8080"), true));
	Json::Value out(Json::objectValue);
	ASSERT_TRUE(state->serialize(out));
	Json::FastWriter writer;
	// An addressesHash that was not set is written as an empty string, whereas publicProperties is
	// left out altogether while there are none.
	EXPECT_EQ("{\"addresses\":[{\"address\":\"192.168.1.5\",\"port\":45633,\"remote\":true},"
		"{\"address\":\"2001:db8::5\",\"port\":8080,\"remote\":true}],\"addressesHash\":\"\",\"certificateHash\":\"hash\","
		"\"remoteId\":\"remote\",\"serverId\":\"public\",\"serverPin\":\"1234\"}\n", writer.write(out));

	state->publicProperties = new CustomServerStateProperty<bool>("p", true);
	// Empties the addresses but keeps the public properties, so a caller who wants those gone must
	// reset them separately.
	state->clear();
	EXPECT_TRUE(state->addresses.empty());
	EXPECT_TRUE(state->publicProperties);
}

TEST(ServerStateTest, PropertiesRoundTrip)
{
	ServerStatePropertyVector elements;
	// Elements of a vector are written without their names, so this name is lost in the JSON.
	elements.push_back(new CustomServerStateProperty<double>("ignored", 1));
	elements.push_back(new CustomServerStateProperty<std::string>("", "x"));
	ServerStatePropertyMap map;
	map["b"] = new CustomServerStateProperty<bool>("b", true);
	map["a"] = new CustomServerStateProperty<ServerStatePropertyVector>("a", elements);
	ServerState state;
	state.publicProperties = new CustomServerStateProperty<ServerStatePropertyMap>("publicProperties", map);
	Json::Value out(Json::objectValue);
	ASSERT_TRUE(state.serialize(out));
	Json::FastWriter writer;
	// The double is written as 1.0, not 1, which lets it be read back as a double.
	EXPECT_EQ("{\"a\":[1.0,\"x\"],\"b\":true}\n", writer.write(out["publicProperties"]));

	ServerState back;
	ASSERT_TRUE(back.deserialize(out));
	// Reading chooses the property type from the kind of JSON value, so the casts check the types
	// and not just the values.
	auto* readMap = dynamic_cast<CustomServerStateProperty<ServerStatePropertyMap>*>(back.publicProperties.get());
	ASSERT_NE(nullptr, readMap);
	auto* array = dynamic_cast<CustomServerStateProperty<ServerStatePropertyVector>*>(readMap->value["a"].get());
	ASSERT_NE(nullptr, array);
	ASSERT_EQ(2u, array->value.size());
	EXPECT_NE(nullptr, dynamic_cast<CustomServerStateProperty<double>*>(array->value[0].get()));
	EXPECT_EQ("", array->value[1]->name);
	EXPECT_NE(nullptr, dynamic_cast<CustomServerStateProperty<bool>*>(readMap->value["b"].get()));

	// The first address is complete and the second lacks all its fields. Reading fails at the
	// second but keeps the first, so a false result doesn't mean that the object is unchanged.
	Json::Value bad = out;
	bad["addresses"] = Json::Value(Json::arrayValue);
	Json::Value good(Json::objectValue);
	good["address"] = "10.0.0.1";
	good["port"] = 1;
	good["remote"] = true;
	bad["addresses"].append(good);
	bad["addresses"].append(Json::Value(Json::objectValue));
	ServerState partial;
	EXPECT_FALSE(partial.deserialize(bad));
	EXPECT_EQ(1u, partial.addresses.size());
}

TEST(TrackerMethodCallTest, LoggedBodiesHideSecrets)
{
	// The body has secrets at the top level and inside a nested object, and one PIN as a number,
	// so that masking by text values at one level alone would not do.
	const String masked = TrackerMethodCall::maskedBody(
		"{\"encryptedState\":\"SECRETSTATE\",\"serverId\":\"SECRETPUBLIC\",\"state\":{\"remoteId\":\"SECRETID\",\"serverPin\":\"4711\"},\"serverPin\":7}");
	EXPECT_EQ(std::string::npos, masked.find("SECRET"));
	EXPECT_EQ(std::string::npos, masked.find("4711"));
	EXPECT_NE(std::string::npos, masked.find("<hidden>"));
	// A body that is not JSON can't be masked by field, yet its digits must not show either.
	EXPECT_EQ(std::string::npos, TrackerMethodCall::maskedBody("serverPin 4711").find("4711"));
}

TEST(TrackerConfigurationTest, VersionPatterns)
{
	// Bounds are inclusive and may be open on one side: "200-" and "-201" both take 201. Numbers
	// are compared with a small tolerance, so 201.00000005 still matches while 201.000001 doesn't.
	// An empty pattern, a lone dash or a bound that is no number accepts nothing.
	struct Case
	{
		const char* pattern;
		bool accepted;
	} cases[] = {{"201", true}, {"200-", true}, {"100-300", true}, {"-200", false}, {"201.5-", false}, {"abc", false},
		{"abc-", false}, {"200-abc", false}, {"201.00000005", true}, {"201.000001", false}, {"-", false}, {"-201", true},
		{"", false}, {"201-201", true}};
	for (const Case& c: cases)
		EXPECT_EQ(c.accepted, TrackerConfigurationRetriever::isVersionAccepted(201.0, c.pattern)) << c.pattern;
}

namespace {

std::string plist(const std::string& body)
{
	return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

// Takes patterns separated by single spaces; an empty text gives an empty array. A host is always
// included, because a configuration without one is refused.
std::string versions(const std::string& white, const std::string& black)
{
	auto array = [](const std::string& items)
	{
		std::string out = "<array>";
		std::string::size_type start = 0;
		while (start < items.size())
		{
			std::string::size_type end = items.find(' ', start);
			if (end == std::string::npos)
				end = items.size();
			out += "<string>" + items.substr(start, end - start) + "</string>";
			// Skips the space. For "100 200-" the starts are 0 and 4, then 9, which is past the
			// end and stops the loop.
			start = end + 1;
		}
		return out + "</array>";
	};
	return "<key>serverAddresses</key><array><string>127.0.0.1</string></array><key>server</key><dict><key>whiteList</key>"
		+ array(white) + "<key>blackList</key>" + array(black) + "</dict>";
}

} // namespace

TEST(TrackerConfigurationTest, VersionGate)
{
	struct Case
	{
		const char* white;
		const char* black;
		bool allowed;
		const char* message;
	} cases[] = {
		{"100-200", "", false, "Our server version (201.000000) is not in the (non empty) whitelist. Tracker service will NOT be activated!"},
		{"100-200", "150-", false, "Our server version (201.000000) is not in the (non empty) whitelist. Tracker service will NOT be activated!"},
		{"201", "200-202", false, "Our server version (201.000000) is in the blacklist. Tracker service will NOT be activated!"},
		{"", "-1000", false, "Our server version (201.000000) is in the blacklist. Tracker service will NOT be activated!"},
		{"", "202-", true, "Tracker service is activated."},
		{"200-", "", true, "Our server version (201.000000) is in the whitelist. Tracker service will be activated."},
	};
	// The whitelist is checked first, so a version that fails both lists gets the whitelist's
	// message. The blacklist wins over a match in the whitelist, as with "201" and "200-202", and
	// an empty whitelist lets every version through to the blacklist.
	TrackerConfigurationRetriever retriever;
	for (const Case& c: cases)
	{
		ASSERT_TRUE(retriever.parseConfiguration(plist(versions(c.white, c.black))));
		// Taken after parsing, so that the count covers what the check itself logs.
		QuillonTest::LogCapture::instance().take();
		EXPECT_EQ(c.allowed, retriever.isTrackerServiceAllowed()) << c.white << " / " << c.black;
		EXPECT_EQ(1, countLines(QuillonTest::LogCapture::instance().take("core.trackerService.retriever"), c.message)) << c.white;
	}
	// A configuration without any lists allows the service.
	ASSERT_TRUE(retriever.parseConfiguration(plist("<key>serverAddresses</key><array><string>h</string></array>")));
	EXPECT_TRUE(retriever.isTrackerServiceAllowed());
}

TEST(TrackerConfigurationTest, ParsesHostsAndInterval)
{
	TrackerConfigurationRetriever::Parsed parsed;
	// Unknown keys are skipped together with their values, whatever their type and depth, and the
	// keys after them are still read.
	EXPECT_TRUE(TrackerConfigurationRetriever::parseText(plist("<key>unknown</key><dict><key>x</key><array><date>2014-01-01T00:00:00Z</date>"
		"<data>AA==</data><real>1.5</real><true/></array></dict><key>serverAddresses</key><array><string>b</string><string>a</string>"
		"<string>b</string></array><key>server</key><dict><key>whiteList</key><array><string>1</string><string>1</string></array></dict>"
		"<key>later</key><integer>3</integer>"), parsed));
	// Hosts keep their order and their duplicates, while equal version patterns are kept once.
	// Without an interval in the text it is 24.
	ASSERT_EQ(3u, parsed.serverAddresses.size());
	EXPECT_EQ("b", *parsed.serverAddresses.begin());
	EXPECT_EQ(1u, parsed.whiteList.size());
	EXPECT_EQ(24, parsed.pollingInterval);

	EXPECT_TRUE(TrackerConfigurationRetriever::parseText(plist("<key>pollingInterval</key><integer>0</integer>"
		"<key>serverAddresses</key><array><string>a</string></array>"), parsed));
	// An explicit zero is kept here and not replaced by the default of 24.
	EXPECT_EQ(0, parsed.pollingInterval);
	// There are two ways to fail: a missing host or a text that is no property list returns false,
	// but an unknown element throws, so callers must be ready for both.
	EXPECT_FALSE(TrackerConfigurationRetriever::parseText(plist("<key>serverAddresses</key><array/>"), parsed));
	EXPECT_FALSE(TrackerConfigurationRetriever::parseText("not a property list", parsed));
	EXPECT_THROW(TrackerConfigurationRetriever::parseText(plist("<key>x</key><bogus>1</bogus>"), parsed), Poco::Exception);

	// A text without hosts changes nothing held.
	TrackerConfigurationRetriever retriever;
	ASSERT_TRUE(retriever.parseConfiguration(plist("<key>serverAddresses</key><array><string>h1</string></array>")));
	EXPECT_FALSE(retriever.parseConfiguration(plist("<key>serverAddresses</key><array/>")));
	EXPECT_EQ(1u, retriever.getAddresses().size());
	EXPECT_TRUE(retriever.isConfigurationValid());
}

TEST(TrackerConfigurationTest, StoredCopyHandOver)
{
	TrackerConfigurationRetriever retriever;
	String text, modified, polled;
	int hours = 0;
	// With nothing held the result is false, yet the dates and the interval are still filled with
	// usable defaults.
	EXPECT_FALSE(retriever.getConfiguration(text, modified, polled, hours));
	EXPECT_EQ("1 Jan 1970 00:00:00", modified);
	EXPECT_EQ(24, hours);

	const std::string good = plist("<key>serverAddresses</key><array><string>h1</string></array>");
	// The stored dates begin with a space, which is gone when they are handed out again.
	EXPECT_TRUE(retriever.setConfiguration(good, " 5 Mar 2014 09:07:03", " 6 Mar 2014 10:00:00", 0));
	ASSERT_TRUE(retriever.getConfiguration(text, modified, polled, hours));
	EXPECT_EQ("5 Mar 2014 09:07:03", modified);
	EXPECT_EQ("6 Mar 2014 10:00:00", polled);
	// An interval of 0 was handed in, and the default of 24 hours comes out.
	EXPECT_EQ(24, hours);

	// An unreadable date reads as the epoch, so the next check downloads.
	EXPECT_TRUE(retriever.setConfiguration(good, " 5 Xyz 2014 09:07:03", "", 0));
	retriever.getConfiguration(text, modified, polled, hours);
	EXPECT_EQ("1 Jan 1970 00:00:00", modified);

	// A stored copy that does not parse is ignored, never thrown.
	QuillonTest::LogCapture::instance().take();
	EXPECT_FALSE(retriever.setConfiguration(plist("<key>x</key><bogus/>"), "", "", 0));
	EXPECT_FALSE(retriever.setConfiguration("<plist version=\"2.0\"></plist>", "", "", 0));
	// The host from the last good copy is still held after both failures.
	EXPECT_EQ(1u, retriever.getAddresses().size());
}

TEST(ExternalServiceRepliesTest, ResolveBodies)
{
	// The whole body must be one address with a port: a trailing line feed, a letter after the
	// port or a port above 65535 is refused, while port 0 passes. An IPv6 address needs brackets,
	// since otherwise its port can't be told from its last group.
	struct Case
	{
		const char* body;
		bool ok;
		const char* address;
	} cases[] = {{"203.0.113.7:45633", true, "203.0.113.7:45633"}, {"203.0.113.7:45633\n", false, ""},
		{"[2001:db8::5]:8080", true, "[2001:db8::5]:8080"}, {"2001:db8::5", false, ""}, {"", false, ""}, {"1.2.3.4", false, ""},
		{"[2001:db8::5:80", false, ""}, {"1.2.3.4:0", true, "1.2.3.4:0"}, {"1.2.3.4:99999", false, ""}, {"1.2.3.4:80x", false, ""}};
	for (const Case& c: cases)
	{
		// A preset value, to show that a failed parse leaves the caller's address as it was.
		Poco::Net::SocketAddress address("9.9.9.9", 9);
		EXPECT_EQ(c.ok, ExternalAddressResolver::parseAddress(c.body, address)) << c.body;
		EXPECT_EQ(c.ok ? std::string(c.address) : "9.9.9.9:9", address.toString()) << c.body;
	}
}

TEST(ExternalServiceRepliesTest, VerifyBodies)
{
	// The server ID is sent as its SHA-1 in hex and not as plain text; this is the digest of
	// "abc".
	EXPECT_EQ("{\"port\":45633,\"serverId\":\"a9993e364706816aba3e25717850c26c9cd0d89d\"}\n",
		ExternalConnectionTester::requestBody("abc", 45633));
	// A number or null as the result is taken as a truth value, but a string or an array is
	// refused. The body null passes like an empty object, whereas a bare true or an array is an
	// error.
	struct Case
	{
		const char* body;
		bool ok;
		bool reachable;
	} cases[] = {{"{\"result\":true}", true, true}, {"{}", true, false}, {"null", true, false}, {"{\"result\":\"yes\"}", false, false},
		{"[true]", false, false}, {"{\"result\":1}", true, true}, {"{\"result\":0}", true, false}, {"{\"result\":null}", true, false},
		{"{\"result\":[1]}", false, false}, {"<html>", false, false}, {"", false, false}, {"true", false, false}};
	for (const Case& c: cases)
	{
		// Starts as true, so the cases that expect false prove that it is written even when the
		// body is refused.
		bool reachable = true;
		EXPECT_EQ(c.ok, ExternalConnectionTester::parseVerdict(c.body, reachable)) << c.body;
		EXPECT_EQ(c.reachable, reachable) << c.body;
	}
}

TEST(TrackerRandomInputTest, ParsersNeverCrash)
{
	// Seeded and bounded: mutations of valid inputs and plain noise.
	std::mt19937 random(20261217);
	// Valid inputs for the different parsers. Every parser gets every input, so each also meets
	// the formats of the others.
	const std::vector<std::string> seeds = {plist(versions("200-", "-100")), "203.0.113.7:45633", "[::1]:1", "{\"result\":true}",
		"{\"serverPin\":\"1\",\"state\":{\"a\":[1,2,{\"b\":null}]}}", "{\"errorCode\":7,\"description\":\"x\"}", "<plist version=\"1.0\"><array><dict/></array></plist>"};
	for (int round = 0; round < 3000; ++round)
	{
		std::string input = seeds[random() % seeds.size()];
		const int edits = 1 + random() % 8;
		// Erasing can use up the input, and a remainder by its size of zero would be undefined, so
		// the loop stops then.
		for (int i = 0; i < edits && !input.empty(); ++i)
		{
			const std::size_t at = random() % input.size();
			switch (random() % 4)
			{
			case 0: input[at] = static_cast<char>(random()); break;
			case 1: input.erase(at, 1 + random() % 4); break;
			// Copies up to 15 characters from elsewhere in the input, which produces repeated and
			// wrongly nested parts.
			case 2: input.insert(at, input.substr(random() % input.size(), random() % 16)); break;
			// The string has ten characters that carry structure in the formats, so the index runs
			// from 0 to 9 and doesn't reach the closing zero.
			default: input.insert(at, 1, "<>{}[]\":-,"[random() % 10]); break;
			}
		}
		// Every tenth round drops the edited text for 0 to 255 random bytes, which may include
		// zero bytes.
		if (round % 10 == 0)
		{
			input.resize(random() % 256);
			for (char& c: input)
				c = static_cast<char>(random());
		}
		TrackerConfigurationRetriever::Parsed parsed;
		// A Poco exception is an accepted answer to a broken property list. The calls after this
		// block stand outside it, so an exception from one of them fails the test.
		try
		{
			TrackerConfigurationRetriever::parseText(input, parsed);
		}
		catch (Poco::Exception&)
		{
		}
		Poco::Net::SocketAddress address;
		ExternalAddressResolver::parseAddress(input, address);
		bool reachable = false;
		ExternalConnectionTester::parseVerdict(input, reachable);
		TrackerMethodCall::maskedBody(input);
		Json::Value result;
		TrackerMethodCall::readReply(input, result);
	}
	// The results are not compared with anything; getting here without a crash or a stray
	// exception is the whole check.
	SUCCEED();
}
