/*
 * Checks key derivation by PBKDF2 with HMAC-SHA-256 and the two password functions built around
 * it. Fixed vectors first establish the raw derivation; the test for encryptPassword then uses
 * that derivation, through the local helper, to compute its expected results. Both password
 * functions return text of 64 upper-case hex digits, and the text from the client step is what the
 * server step takes as its input.
 */
#include "Vornex/Foundation/Crypto.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

using namespace Vornex::Foundation;

namespace {

// Expected values computed independently with Python's
// hashlib.pbkdf2_hmac("sha256", ...).

std::string toHex(const std::vector<unsigned char>& bytes)
{
	std::string result;
	// Two digits and the terminating NUL that snprintf writes.
	char digits[3];
	for (unsigned char b: bytes)
	{
		// The zero padding keeps two digits per byte: 10 becomes "0a", not "a".
		std::snprintf(digits, sizeof(digits), "%02x", b);
		result += digits;
	}
	return result;
}

// Sizes are passed explicitly, so NUL bytes in the password or salt take part. The result is
// lower-case hex, two characters per byte, so 40 bytes give 80.
std::string pbkdf2(const std::string& password, const std::string& salt, unsigned int iterations, std::size_t length)
{
	std::vector<unsigned char> out(length);
	Crypto::PKCS5_PBKDF2_HMAC(reinterpret_cast<const unsigned char*>(password.data()), password.size(),
		reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), out.data(), length, iterations);
	return toHex(out);
}

bool isHashText(const std::string& text)
{
	// 32 bytes written as two hex digits each.
	if (text.size() != 64)
		return false;
	for (char c: text)
	{
		// The cast is needed because isdigit is undefined for negative char values. Lower-case
		// letters are refused.
		if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F'))
			return false;
	}
	return true;
}

}

TEST(CryptoTest, PBKDF2MatchesKnownVectors)
{
	struct Case
	{
		std::string password;
		std::string salt;
		unsigned int iterations;
		std::size_t length;
		const char* expected;
	};
	// Strings that contain a NUL state their length; otherwise they would be cut at it and the
	// case would test something else.
	const Case cases[] =
	{
		{"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
		{"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
		{"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
		// 40 bytes: all of block 1 and 8 bytes of block 2.
		{"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
			"348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
		{std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "89b69d0516f829893c696226650a8687"},
		// A key longer than the HMAC block is hashed first.
		{std::string(100, 'k'), "salt", 3, 32, "219c68bb88f1010f4a763b7c8fd58639c2280baf6820814c6d404891fcd85c3d"},
	};
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, pbkdf2(c.password, c.salt, c.iterations, c.length)) << c.password << " / " << c.iterations;

	// Zero iterations count as one.
	EXPECT_EQ(pbkdf2("password", "salt", 1, 32), pbkdf2("password", "salt", 0, 32));
}

TEST(CryptoTest, PBKDF2WithZeroLengthLeavesOutputAlone)
{
	unsigned char out[4] = {0xAA, 0xBB, 0xCC, 0xDD};
	Crypto::PKCS5_PBKDF2_HMAC(reinterpret_cast<const unsigned char*>("pw"), 2,
		reinterpret_cast<const unsigned char*>("s"), 1, out, 0, 10);
	// With a length of 0 the buffer must not be written at all, so the first and last bytes keep
	// their values.
	EXPECT_EQ(0xAA, out[0]);
	EXPECT_EQ(0xDD, out[3]);
}

TEST(CryptoTest, EncryptPasswordUsesClientSaltAndTenThousandRounds)
{
	const String salt(QUILLON_CLIENT_PASSWORD_SALT);
	for (const char* password: {"secret", "", "p\xC3\xA4sswort"})
	{
		String hash = Crypto::encryptPassword(password);
		EXPECT_TRUE(isHashText(hash)) << hash;
		// Recomputes the hash with 10000 iterations and 32 bytes of output. The helper writes
		// lower case, hence the conversion.
		EXPECT_EQ(String(pbkdf2(password, salt, 10000, 32)).toUpperCase(), hash);
		EXPECT_EQ(hash, Crypto::encryptPassword(password));
	}

	// The fixed hashes below hold for this one salt only. A build with another salt skips them and
	// relies on the computed comparison above.
	if (salt == "6ma58dq1qbz5lhotk240zu38mqnh2wx61phikp7kc28")
	{
		EXPECT_EQ("7AE1831EAA30FC39F024E64BEB2335D9ADE36F0A8F79CB0473BB9B5FD4A87F54", Crypto::encryptPassword("secret"));
		EXPECT_EQ("468014A3269468F4615121833434F08FB7D1612C82E3D1354B84CCAD3824B2A8", Crypto::encryptPassword(""));
		EXPECT_EQ("F24B31A98BB3163AB08843031CF2FC922BF4ACAE20797A374E1A809A128FF45F",
			Crypto::encryptPassword("p\xC3\xA4ssw\xC3\xB6rd"));
	}
}

TEST(CryptoTest, ApplyServerSaltTakesTheHashTextAsPassword)
{
	const String stored = "7AE1831EAA30FC39F024E64BEB2335D9ADE36F0A8F79CB0473BB9B5FD4A87F54";
	// The hash goes in as its 64 characters, not as the 32 bytes they encode. Decoding it first
	// would give another result.
	EXPECT_EQ("344B71A2A4C87827C408D1495EA52382350C98895DF51ECAB0B41298002835B0",
		Crypto::applyServerSalt(stored, "serversalt-1234"));
	EXPECT_EQ("9A5ADDA0577AB52858E02D4AF503167B8597787DF1F2004D9B1664D4511CFCC7",
		Crypto::applyServerSalt(stored, ""));

	// One changed byte in either argument changes the result.
	String otherHash(stored);
	// Index 63 is the last character and was 'A', so the text really changes.
	otherHash[63] = 'B';
	EXPECT_NE(Crypto::applyServerSalt(stored, "serversalt-1234"), Crypto::applyServerSalt(otherHash, "serversalt-1234"));
	EXPECT_NE(Crypto::applyServerSalt(stored, "serversalt-1234"), Crypto::applyServerSalt(stored, "serversalt-1235"));
	// Empty input is accepted and still gives a hash of full length.
	EXPECT_TRUE(isHashText(Crypto::applyServerSalt("", "")));
}
