/*
 * Exercises state shared between threads: credentials that are replaced while another thread logs
 * in, and a state item that four writers update while a reader collects changes. Both tests join
 * their threads before the final checks, which therefore see settled values.
 */
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Network::ServerStateItem;

TEST(StateConcurrencyTest, ReplacingCredentialsNeverOpensTheDoor)
{
	// Every replacement goes from one protected set to another; a check in
	// between must never see a set that accepts a stranger.
	Vornex::Tindral::Core::InfoUtil::instance()->serverPasswordSalt();
	AuthenticationManager manager;
	AuthenticationManager::Credentials single;
	single.setSingleUserCredentials("master", Vornex::Foundation::Crypto::encryptPassword("a"));
	AuthenticationManager::Credentials multi;
	multi.setMultiUserMode(true);
	// The single-user password is empty here. A check that saw this password together with the old
	// single-user mode would accept anybody, which is how a half-done replacement would show.
	multi.setSingleUserCredentials("master", "");
	multi.setMultiUserCredentials("id-1", "Eve", Vornex::Foundation::Crypto::encryptPassword("b"));
	// Set before the checker starts, so that it never meets a manager without credentials.
	manager.replaceCredentials(single);

	std::atomic<bool> done(false);
	std::atomic<int> accepted(0);
	std::thread checker([&] {
		while (!done)
		{
			String userId;
			if (manager.authenticate("", "stranger", userId))
				++accepted;
		}
	});
	// Starts with multi at i = 0 and alternates from there, so every step changes the mode.
	for (int i = 0; i < 500; ++i)
		manager.replaceCredentials(i % 2 ? single : multi);
	done = true;
	checker.join();
	EXPECT_EQ(0, accepted);
}

TEST(StateConcurrencyTest, StoreEndsWithTheLatestPublicationOfAnItem)
{
	AutoPtr<ServerStateItem> item(new ServerStateItem);
	std::vector<std::thread> writers;
	for (int t = 0; t < 4; ++t)
	{
		// Each writer uses its own range of numbers, such as 2000 to 2199 for t = 2, so no two
		// updates are alike.
		writers.emplace_back([&, t] {
			for (int i = 0; i < 200; ++i)
				item->updateState(Vornex::Tindral::Network::eServerRunning, t * 1000 + i, "pin", false, false);
		});
	}
	std::atomic<bool> done(false);
	std::thread reader([&] {
		ManagerState::SentCounters sent;
		while (!done)
			ManagerState::instance().collectUpdate(sent, false, 0, 1);
	});
	for (std::thread& writer: writers)
		writer.join();
	done = true;
	reader.join();

	ManagerState::SentCounters fresh;
	Json::Value update = ManagerState::instance().collectUpdate(fresh, false, 0, 0);
	// Which writer finishes last is open, so the stored state is compared with the item itself and
	// not with a fixed number.
	EXPECT_EQ(item->toJson(), update["ServerStateItem"]);
}
