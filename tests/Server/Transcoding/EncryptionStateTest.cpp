// Session keys: fresh per state, stable per call, segments padded as
// PKCS#7 does.
#include "Vornex/Tindral/Transcoding/EncryptionState.h"

#include <Poco/Crypto/CryptoStream.h>

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Transcoding::EncryptionState;

namespace {

// The ciphertext is read while out still exists, so close() has to come first: it writes the final
// padded block, without which the sizes would fall short.
std::string encrypt(const EncryptionState& state, const std::string& plain)
{
	std::ostringstream sink;
	Poco::Crypto::CryptoOutputStream out(sink, state.createCryptoTransform());
	out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
	out.close();
	return sink.str();
}

} // namespace

TEST(EncryptionStateTest, FreshKeyVectorAndPathPerState)
{
	AutoPtr<EncryptionState> first(new EncryptionState);
	AutoPtr<EncryptionState> second(new EncryptionState);
	EXPECT_NE(first->key().data(), second->key().data());
	EXPECT_NE(first->inititalizationVector().data(), second->inititalizationVector().data());
	EXPECT_NE(first->keyPath(), second->keyPath());
	EXPECT_NE(first->key().data(), first->inititalizationVector().data());

	for (const AutoPtr<EncryptionState>& state : {first, second})
	{
		EXPECT_EQ(16u, state->key().size());
		EXPECT_EQ(16u, state->inititalizationVector().size());
		// A getter that drew new bytes on each call would fail here.
		EXPECT_EQ(state->key().data(), state->key().data());
		EXPECT_EQ(state->inititalizationVector().data(), state->inititalizationVector().data());
		// 16 bytes make 24 base64 characters, the last two being padding, and 32 hex digits.
		EXPECT_EQ(24u, state->key().base64().size());
		EXPECT_EQ(32u, state->inititalizationVector().hex().size());

		const std::string path = state->keyPath();
		// Ends the test on a wrong length, as the checks below index fixed positions up to 23.
		ASSERT_EQ(36u, path.size());
		for (std::size_t i = 0; i < path.size(); ++i)
		{
			if (i == 8 || i == 13 || i == 18 || i == 23)
				EXPECT_EQ('-', path[i]) << path;
			else
				EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(path[i])) && !std::isupper(path[i])) << path;
		}
		// A random UUID: version 4, RFC 4122 variant.
		EXPECT_EQ('4', path[14]) << path;
		// The variant is the top two bits of this digit, binary 10, which leaves 8, 9, a or b.
		EXPECT_NE(std::string::npos, std::string("89ab").find(path[19])) << path;
	}
}

TEST(EncryptionStateTest, SegmentsGrowByPadding)
{
	AutoPtr<EncryptionState> state(new EncryptionState);
	// Padding adds 1 to 16 bytes, so a whole number of blocks gains a full one: 16 becomes 32,
	// while 188, which is 11 blocks and 12 bytes, gains 4 and becomes 192.
	const struct
	{
		std::size_t plain;
		std::size_t cipher;
	} cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {188, 192}, {4096, 4112}};
	for (const auto& c : cases)
		EXPECT_EQ(c.cipher, encrypt(*state, std::string(c.plain, 'x')).size()) << c.plain;

	// Every transform starts again from the vector.
	const std::string segment(376, 'G');
	EXPECT_EQ(encrypt(*state, segment), encrypt(*state, segment));
}
