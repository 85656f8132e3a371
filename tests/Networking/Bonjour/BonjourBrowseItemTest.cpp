#include "Vornex/Tindral/Networking/Bonjour/BonjourImplMdns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using Vornex::Foundation::String;
using namespace Vornex::Tindral::Networking::Bonjour;

namespace {

std::vector<unsigned char> record(const std::vector<std::string>& entries)
{
	std::vector<unsigned char> bytes;
	for (const std::string& entry: entries)
	{
		bytes.push_back(static_cast<unsigned char>(entry.size()));
		bytes.insert(bytes.end(), entry.begin(), entry.end());
	}
	return bytes;
}

std::vector<std::string> entries(const String& computerName, const String& hash)
{
	TXTRecordRef txt;
	BonjourImplMdns::buildTxtRecord(txt, computerName, hash);
	const unsigned char* bytes = static_cast<const unsigned char*>(TXTRecordGetBytesPtr(&txt));
	std::vector<std::string> result;
	for (uint16_t i = 0; i < TXTRecordGetLength(&txt);)
	{
		const uint8_t length = bytes[i];
		result.emplace_back(reinterpret_cast<const char*>(bytes) + i + 1, length);
		i = static_cast<uint16_t>(i + 1 + length);
	}
	TXTRecordDeallocate(&txt);
	return result;
}

} // namespace

TEST(BonjourBrowseItemTest, TxtRecordOfTheAnnouncement)
{
	const std::string hash(40, 'a');
	EXPECT_EQ((std::vector<std::string>{"Name=Studio", "CHash=" + hash, "OS=M"}), entries("Studio", hash));
	EXPECT_EQ((std::vector<std::string>{"Name=", "CHash=invalid", "OS=M"}), entries("", "invalid"));
	// Cut to 255 bytes, the name still does not fit: the other two stay.
	EXPECT_EQ((std::vector<std::string>{"CHash=" + hash, "OS=M"}), entries(std::string(300, 'n'), hash));
	EXPECT_EQ(3u, entries(std::string(249, 'n'), hash).size());
	EXPECT_EQ(2u, entries(std::string(250, 'n'), hash).size());
}

TEST(BonjourBrowseItemTest, ParsingTxtRecords)
{
	BonjourBrowseItem::Ptr item(new BonjourBrowseItem("id", "_brimholt._tcp.", "local.", 0));
	EXPECT_EQ(-1, item->port);
	EXPECT_TRUE(item->address.isWildcard());
	(*item->txtRecord)["kept"] = "yes";
	std::vector<unsigned char> bytes = record({"a=1", "flag", "a=2", "OS=M"});
	item->parseTxtRecord(bytes.data(), static_cast<int>(bytes.size()));
	EXPECT_EQ("2", (*item->txtRecord)["a"]);
	EXPECT_EQ("", (*item->txtRecord)["flag"]);
	EXPECT_EQ("M", (*item->txtRecord)["OS"]);
	EXPECT_EQ("yes", (*item->txtRecord)["kept"]);

	item->parseTxtRecord(nullptr, 5);
	item->parseTxtRecord(bytes.data(), -1);
	item->parseTxtRecord(bytes.data(), 0);
	EXPECT_EQ(4u, item->txtRecord->size());
}

TEST(BonjourBrowseItemTest, TxtParserSurvivesRandomRecords)
{
	std::mt19937 random(1217);
	const std::vector<unsigned char> seed = record({"Name=Studio", "CHash=abc", "OS=M"});
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	for (int round = 0; round < 100000 && std::chrono::steady_clock::now() < deadline; ++round)
	{
		std::vector<unsigned char> bytes = seed;
		if (round % 3 == 0)
			bytes.resize(random() % 300);
		for (unsigned char& byte: bytes)
		{
			if (random() % 8 == 0)
				byte = static_cast<unsigned char>(random());
		}
		BonjourBrowseItem::Ptr item(new BonjourBrowseItem("id", "t", "d", 0));
		item->parseTxtRecord(bytes.data(), static_cast<int>(bytes.size()));
	}
}
