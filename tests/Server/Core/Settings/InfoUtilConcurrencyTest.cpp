#include "SettingsTestSupport.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using QuillonTest::readFile;
using QuillonTest::writeFile;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;

TEST(InfoUtilConcurrencyTest, IdentityAndCertificateAreMadeOnce)
{
	SettingsTest::AppSupportFolder folder;
	InfoUtil info;
	std::atomic<int> generatorCalls(0);
	info.setCertificateGenerator([&](const String& certificate, const String& key)
	{
		++generatorCalls;
		writeFile(certificate, std::string(200, 'c'));
		writeFile(key, std::string(200, 'k'));
		return true;
	});

	const int threads = 8;
	std::vector<String> ids(threads);
	std::vector<String> salts(threads);
	std::vector<String> certificates(threads);
	std::vector<std::thread> workers;
	for (int i = 0; i < threads; ++i)
	{
		workers.emplace_back([&, i]
		{
			ids[i] = info.privateServerId();
			salts[i] = info.serverPasswordSalt();
			String key;
			info.getCredentialsLocation(certificates[i], key);
			info.enablePortMapping(i % 2 == 0);
			info.getCertificateHash2();
		});
	}
	for (std::thread& worker : workers)
		worker.join();

	EXPECT_EQ(1u, std::set<String>(ids.begin(), ids.end()).size());
	EXPECT_EQ(1u, std::set<String>(salts.begin(), salts.end()).size());
	EXPECT_EQ(1u, std::set<String>(certificates.begin(), certificates.end()).size());
	EXPECT_EQ(1, generatorCalls.load());

	const std::string text = readFile(folder.file("Application.prefs"));
	EXPECT_NE(std::string::npos, text.find("\"ServerId\" : \"" + ids[0] + "\""));
	EXPECT_NE(std::string::npos, text.find("\"ServerPasswordSalt\" : \"" + salts[0] + "\""));
	EXPECT_EQ("invalid", info.getCertificateHash()); // the fake files hold no certificate
}
