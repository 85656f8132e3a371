// Segments encrypted with a session's state, decrypted by the openssl
// command with the state's key and vector.
#include "Vornex/Tindral/Transcoding/EncryptionState.h"

#include "QuillonTest/Command.h"

#include <Poco/Crypto/CryptoStream.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Transcoding::EncryptionState;

// One state serves all three sizes, so a transform that carried its chaining over from the
// previous segment would garble the start of the next one. Size 0 still encrypts to one block of
// padding, which openssl strips to nothing.
TEST(EncryptionStatePeerTest, OpensslRestoresSegments)
{
	AutoPtr<EncryptionState> state(new EncryptionState);
	std::mt19937 random(7);
	for (std::size_t size : {std::size_t(0), std::size_t(188), std::size_t(4096)})
	{
		std::string plain(size, '\0');
		for (char& byte : plain)
			byte = static_cast<char>(random());
		std::ostringstream sink;
		{
			Poco::Crypto::CryptoOutputStream out(sink, state->createCryptoTransform());
			out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
			// Writes the final padded block, which sink must hold before its contents go to
			// openssl.
			out.close();
		}
		const QuillonTest::CommandResult result = QuillonTest::runCommand("openssl",
			{"enc", "-d", "-aes-128-cbc", "-K", state->key().hex(), "-iv", state->inititalizationVector().hex()},
			sink.str());
		ASSERT_EQ(0, result.exitCode) << result.err;
		EXPECT_EQ(plain, result.out) << size;
	}
}
