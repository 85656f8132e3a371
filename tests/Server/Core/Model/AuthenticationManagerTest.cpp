#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"

#include <gtest/gtest.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::AuthenticationManager;

namespace {

String storedHash(const std::string& password)
{
	return Vornex::Foundation::Crypto::encryptPassword(password);
}

String clientCredential(const std::string& password)
	/// What a client sends: the stored hash salted with the server's salt.
{
	return Vornex::Foundation::Crypto::applyServerSalt(storedHash(password), InfoUtil::instance()->serverPasswordSalt());
}

struct Check
{
	const char* userName;
	std::string password;
	bool accepted;
	const char* userId;
};

void expectChecks(const AuthenticationManager& manager, const std::vector<Check>& checks)
{
	for (const Check& check: checks)
	{
		String userId("untouched");
		EXPECT_EQ(check.accepted, manager.authenticate(check.userName, check.password, userId))
			<< "user '" << check.userName << "'";
		EXPECT_EQ(check.accepted ? String(check.userId) : String("untouched"), userId) << "user '" << check.userName << "'";
	}
}

} // namespace

TEST(AuthenticationManagerTest, NothingIsAcceptedBeforeCredentialsAreSetOrAfterReset)
{
	AuthenticationManager manager;
	std::vector<Check> refused = {{"", "", false, ""}, {"anyone", "anything", false, ""}};
	expectChecks(manager, refused);

	manager.setSingleUserCredentials("master", "");
	expectChecks(manager, {{"anyone", "anything", true, "master"}});

	manager.reset();
	EXPECT_FALSE(manager.multiUserMode());
	expectChecks(manager, refused);
}

TEST(AuthenticationManagerTest, SingleUserMode)
{
	AuthenticationManager manager;
	manager.setSingleUserCredentials("master", "");
	expectChecks(manager, {{"", "", true, "master"}, {"bob", "whatever", true, "master"}});

	manager.setSingleUserCredentials("master", storedHash("secret"));
	expectChecks(manager, {
		{"", clientCredential("secret"), true, "master"},
		{"master", clientCredential("secret"), false, ""},
		{"", clientCredential("wrong"), false, ""},
		{"", storedHash("secret"), false, ""},                   // the unsalted hash is not a credential
		{"", clientCredential("secret").toLowerCase(), false, ""} // hash texts compare exactly
	});
}

TEST(AuthenticationManagerTest, MultiUserMode)
{
	AuthenticationManager manager;
	manager.setMultiUserMode(true);
	expectChecks(manager, {{"", "", false, ""}}); // no accounts: nothing is accepted
	manager.setSingleUserCredentials("master", "");
	expectChecks(manager, {{"", "", false, ""}}); // the single-user password plays no part

	manager.setMultiUserCredentials("id-anna", "Anna", storedHash("anna-pw"));
	manager.setMultiUserCredentials("id-guest", "Guest", "");
	manager.setMultiUserCredentials("id-anna2", "ANNA", storedHash("other-pw"));
	EXPECT_TRUE(manager.multiUserMode());
	expectChecks(manager, {
		{"anna", clientCredential("anna-pw"), true, "id-anna"},
		{"aNNa", clientCredential("other-pw"), true, "id-anna2"}, // same name, next account in order
		{"Anna", clientCredential("nope"), false, ""},
		{"guest", "anything", true, "id-guest"},
		{"nobody", "", false, ""},
	});
}

TEST(AuthenticationManagerTest, ReplacingAnAccountMovesItToTheEnd)
{
	AuthenticationManager manager;
	manager.setMultiUserMode(true);
	manager.setMultiUserCredentials("first", "Same", "");
	manager.setMultiUserCredentials("second", "same", "");
	expectChecks(manager, {{"SAME", "x", true, "first"}});

	manager.setMultiUserCredentials("first", "Same", "");
	expectChecks(manager, {{"SAME", "x", true, "second"}});

	manager.removeMultiUserCredentials("second");
	manager.removeMultiUserCredentials("unknown");
	expectChecks(manager, {{"SAME", "x", true, "first"}});
}

TEST(AuthenticationManagerTest, ANewSaltInvalidatesClientCredentials)
{
	AuthenticationManager manager;
	manager.setSingleUserCredentials("master", storedHash("secret"));
	String oldCredential = clientCredential("secret");
	expectChecks(manager, {{"", oldCredential, true, "master"}});

	InfoUtil::instance()->regenerateServerPasswordSalt();
	expectChecks(manager, {{"", oldCredential, false, ""}, {"", clientCredential("secret"), true, "master"}});
}

TEST(AuthenticationManagerTest, ReplaceCredentialsSwapsACompleteSet)
{
	AuthenticationManager manager;
	manager.setSingleUserCredentials("master", "");

	AuthenticationManager::Credentials credentials;
	credentials.setMultiUserMode(true);
	credentials.setSingleUserCredentials("master", storedHash("secret"));
	credentials.setMultiUserCredentials("id-1", "Carol", storedHash("carol-pw"));
	manager.replaceCredentials(credentials);

	EXPECT_TRUE(manager.multiUserMode());
	expectChecks(manager, {{"carol", clientCredential("carol-pw"), true, "id-1"}, {"", "", false, ""}});

	// The set handed in stays the caller's.
	credentials.setMultiUserCredentials("id-2", "Dave", "");
	expectChecks(manager, {{"dave", "", false, ""}});
}
