// Rules of the desktop windows that need no display: durations, PIN groups,
// the custom port's range, version comparison, account-name validation.

#include "UI/VXAccountsController.h"
#include "UI/VXPreferencesController.h"
#include "UI/VXStartupController.h"
#include "UI/VXStatusController.h"

#include <gtest/gtest.h>

namespace {

using namespace Quillon::UI;
using Vornex::Tindral::Model::SharingConfiguration;

TEST(DesktopRules, Durations)
{
	EXPECT_EQ("00:59", VXStatusController::stringWithDuration(59.4, false));
	EXPECT_EQ("1:00:00", VXStatusController::stringWithDuration(3599.6, false));
	EXPECT_EQ("1:02:05", VXStatusController::stringWithDuration(3725, false));
	EXPECT_EQ("00:00", VXStatusController::stringWithDuration(0, false));
	EXPECT_EQ("0:01:30", VXStatusController::stringWithDuration(90, true));
}

TEST(DesktopRules, PinGroupsAndPorts)
{
	EXPECT_EQ("123 456 789", VXPreferencesController::formatServerPin("123456789"));
	for (const char* unchanged: {"", "12345678", "1234567890"})
		EXPECT_EQ(unchanged, VXPreferencesController::formatServerPin(unchanged));

	struct Case
	{
		const char* text;
		bool accepted;
	};
	for (const Case& c: {Case{"55000", true}, Case{"1024", true}, Case{"55001", false}, Case{"1023", false},
		Case{"1000", false}, Case{"port", false}, Case{"", false}})
	{
		int port = -1;
		std::string error;
		EXPECT_EQ(c.accepted, VXPreferencesController::validateCustomPort(c.text, port, error)) << c.text;
		if (!c.accepted)
		{
			EXPECT_EQ("Port must be an integer value in range from 1024 to 55000", error);
		}
	}
}

TEST(DesktopRules, VersionsCompareByTheirLeadingNumber)
{
	EXPECT_EQ(1, VXStartupController::compareVersions("2.4", "2.10"));
	EXPECT_EQ(0, VXStartupController::compareVersions("2.4.1", "2.4.2"));
	EXPECT_EQ(-1, VXStartupController::compareVersions("1.9", "2"));
}

TEST(DesktopRules, LoginNamesMustBeGivenAndDifferIgnoringCase)
{
	auto configuration = [](const std::vector<std::string>& names)
	{
		SharingConfiguration result;
		for (const std::string& name: names)
		{
			SharingConfiguration::UserAccount account;
			account.userName = name;
			result.userAccounts.push_back(account);
		}
		return result;
	};
	// The built-in master account is named "Master".
	EXPECT_EQ("", VXAccountsController::validate(configuration({"alice", "bob"})));
	EXPECT_EQ("Login field must be unique. Two accounts can't have same login.",
		VXAccountsController::validate(configuration({"bob", "bob"})));
	EXPECT_EQ("Login field must be unique. Two accounts can't have same login.",
		VXAccountsController::validate(configuration({"Bob", "bob"})));
	EXPECT_EQ("Login field may not be empty.", VXAccountsController::validate(configuration({"", "bob", "bob"})));
	EXPECT_EQ("Login field may not be empty.", VXAccountsController::validate(configuration({"bob", "bob", ""})));
}

} // namespace
