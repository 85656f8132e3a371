#include "Vornex/Tindral/Model/ResourceHash.h"

#include "QuillonTest/TempDir.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA1Engine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vornex::Tindral::Model::ResourceHash;

namespace {

std::string patterned(std::size_t size)
{
	std::string bytes(size, '\0');
	for (std::size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
	return bytes;
}

std::string expectedHash(const std::string& content, const std::vector<std::pair<long long, long long> >& pieces)
	/// SHA-1 of the little-endian length and the given (offset, size) pieces.
{
	Poco::SHA1Engine sha1;
	const unsigned long long length = content.size();
	unsigned char bytes[8];
	for (int i = 0; i < 8; ++i)
		bytes[i] = static_cast<unsigned char>(length >> (8 * i));
	sha1.update(bytes, 8);
	for (const auto& piece: pieces)
		sha1.update(content.data() + piece.first, static_cast<std::size_t>(piece.second));
	return Poco::DigestEngine::digestToHex(sha1.digest());
}

class ResourceHashTest: public ::testing::Test
{
protected:
	std::string write(const std::string& name, const std::string& content)
	{
		const std::string path = dir.path() + "/" + name;
		QuillonTest::writeFile(path, content);
		return path;
	}

	QuillonTest::TempDir dir{"hash"};
};

TEST_F(ResourceHashTest, SmallFilesAreHashedWhole)
{
	for (std::size_t size: {std::size_t(0), std::size_t(1), std::size_t(327679)})
	{
		const std::string content = patterned(size);
		EXPECT_EQ(expectedHash(content, {{0, static_cast<long long>(size)}}), ResourceHash::forFile(write("f", content))) << size;
	}
}

TEST_F(ResourceHashTest, LargeFilesAreSampled)
{
	const struct
	{
		std::size_t size;
		long long step;
		long long tail;
	} cases[] = {{327680, 65536, 0}, {600000, 120000, 54464}, {655360, 131072, 65536}, {3000000, 600000, 65536}};
	for (const auto& c: cases)
	{
		const std::string content = patterned(c.size);
		std::vector<std::pair<long long, long long> > pieces;
		for (long long k = 0; k < 5; ++k)
			pieces.push_back({k * c.step, 65536});
		if (c.tail > 0)
			pieces.push_back({static_cast<long long>(c.size) - c.tail, c.tail});
		const std::string hash = ResourceHash::forFile(write("f", content));
		EXPECT_EQ(expectedHash(content, pieces), hash) << c.size;
		EXPECT_EQ(40u, hash.size());
		EXPECT_EQ(std::string::npos, hash.find_first_not_of("0123456789abcdef"));
	}
}

TEST_F(ResourceHashTest, BytesOutsideTheSamplesDoNotCount)
{
	std::string content = patterned(3000000);
	const std::string before = ResourceHash::forFile(write("a", content));
	content[100000] ^= 0x55; // between the first and second sample
	EXPECT_EQ(before, ResourceHash::forFile(write("b", content)));
	content[600001] ^= 0x55; // inside the second sample
	EXPECT_NE(before, ResourceHash::forFile(write("c", content)));
}

TEST_F(ResourceHashTest, UnreadableFileGivesEmptyText)
{
	EXPECT_EQ("", ResourceHash::forFile(dir.path() + "/missing"));
	EXPECT_EQ("", ResourceHash::forFile(""));
}

} // namespace
