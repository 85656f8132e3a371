/*
 * Checks how InfoUtil keeps the XMPP server list and the tracker configuration in
 * Application.prefs from one start to the next. A fake retriever replaces the network: it is
 * seeded with the stored copy if there is one, polled, and its state afterwards is what the file
 * should hold. RemoteFile plays the host and counts polls and downloads, which tells a copy used
 * as it is from one that was checked or fetched. Each test works in its own application-support
 * folder.
 */
#include "SettingsTestSupport.h"

#include "Vornex/Tindral/Core/ITrackerConfigurationRetriever.h"
#include "Vornex/Tindral/Core/IXMPPServerAddressRetriever.h"
#include "Vornex/Tindral/Core/InfoUtil.h"

#include <gtest/gtest.h>

using QuillonTest::readFile;
using QuillonTest::writeFile;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;

namespace {

// A fixed text, not a clock reading. The fake compares times as text only, so a polling time equal
// to this one means "just polled" and any other means a poll is due.
const char NOW[] = " 5 Mar 2015 14:07:59";
const char EARLIER[] = " 1 Mar 2015 10:00:00";

struct RemoteFile
	/// The service host as the fake retrievers see it.
{
	bool reachable = true;
	std::string text = "server-a server-b";
	std::string modificationTime = " 4 Mar 2015 09:00:00";
	int pollingHours = 6;
	// Counts fetched files, while checks counts each poll that reached the host. An unchanged file
	// gives one check and no download.
	int downloads = 0;
	int checks = 0;
};

class FakeRetriever
	/// The polling rule of the real retrievers in small: a poll is due when
	/// nothing usable is held or the last poll is not "now"; the file is
	/// downloaded only when it is newer than the held copy.
{
public:
	explicit FakeRetriever(RemoteFile& remote): _remote(remote)
	{
	}

	bool setCopy(const String& text, const String& modificationTime, const String& pollingTime, const int& pollingHours)
	{
		++seeds;
		// Keeps the number as handed over, before 0 is turned into 24 below, so a test can see
		// that an absent interval arrives as 0.
		seededHours = pollingHours;
		_text = text;
		_modificationTime = modificationTime;
		_pollingTime = pollingTime;
		_pollingHours = pollingHours == 0 ? 24 : pollingHours;
		return !text.empty();
	}

	bool poll()
	{
		// Comes before the look at the host, so a fresh copy causes no check at all.
		if (!_text.empty() && _pollingTime == NOW)
			return false;
		if (!_remote.reachable)
			return false;
		++_remote.checks;
		// Any other modification time leads to a download, since the texts are compared for
		// equality and not for age.
		if (_text.empty() || _remote.modificationTime != _modificationTime)
		{
			++_remote.downloads;
			_text = _remote.text;
			_modificationTime = _remote.modificationTime;
			_pollingHours = _remote.pollingHours;
		}
		// Set even when nothing was downloaded. This is why a poll of an unchanged file still
		// leaves a new polling time to store.
		_pollingTime = NOW;
		return true;
	}

	bool getCopy(String& text, String& modificationTime, String& pollingTime, int& pollingHours)
	{
		text = _text;
		modificationTime = _modificationTime;
		pollingTime = _pollingTime;
		pollingHours = _pollingHours;
		// The arguments are overwritten even when the result is false, which means that no text is
		// held.
		return !text.empty();
	}

	List<String> servers()
	{
		List<String> result;
		std::istringstream words(_text);
		std::string word;
		while (words >> word)
			result.push_back(word);
		return result;
	}

	int seeds = 0;
	// -1 stands for never seeded, as 0 is a number that a seed can really carry.
	int seededHours = -1;

private:
	// Only a reference, so the RemoteFile must outlive the retriever. In the tests it is a member
	// of the fixture.
	RemoteFile& _remote;
	String _text;
	String _modificationTime;
	String _pollingTime;
	int _pollingHours = 24;
};

class FakeXMPPRetriever: public Vornex::Tindral::Core::IXMPPServerAddressRetriever, public FakeRetriever
{
public:
	using FakeRetriever::FakeRetriever;
	bool setServerList(const String& t, const String& m, const String& p, const int& h) override { return setCopy(t, m, p, h); }
	bool downloadServerList() override { return poll(); }
	bool getServerList(String& t, String& m, String& p, int& h) override { return getCopy(t, m, p, h); }
	List<String> getServerAddressCandidates(const String& id) override
	{
		lastId = id;
		return servers();
	}
	String lastId;
};

class FakeTrackerRetriever: public Vornex::Tindral::Core::ITrackerConfigurationRetriever, public FakeRetriever
{
public:
	using FakeRetriever::FakeRetriever;
	bool setConfiguration(const String& t, const String& m, const String& p, const int& h) override { return setCopy(t, m, p, h); }
	bool downloadConfiguration() override { return poll(); }
	bool getConfiguration(String& t, String& m, String& p, int& h) override { return getCopy(t, m, p, h); }
	List<String> getAddresses() override { return servers(); }
	bool isTrackerServiceAllowed() override { return allowed; }
	// False at first, so it differs from the true that InfoUtil answers without any retriever.
	bool allowed = false;
};

class ServiceConfigurationCacheTest: public ::testing::Test
{
protected:
	std::string prefsPath() const { return folder.file("Application.prefs"); }

	void install(InfoUtil& info, FakeXMPPRetriever& xmpp)
	{
		// The provider refers to the test's local object and is of use only while that object
		// lives.
		info.setXMPPServerAddressRetrieverProvider([&xmpp] { return &xmpp; });
	}

	SettingsTest::AppSupportFolder folder;
	RemoteFile remote;
};

List<String> list(std::initializer_list<const char*> items)
{
	List<String> result;
	for (const char* item : items)
		result.push_back(item);
	return result;
}

} // namespace

TEST_F(ServiceConfigurationCacheTest, FirstStartDownloadsAndStoresAllFourKeys)
{
	InfoUtil info;
	FakeXMPPRetriever xmpp(remote);
	install(info, xmpp);
	EXPECT_EQ(list({"server-a", "server-b"}), info.xmppServerAddresses("node"));
	EXPECT_EQ("node", xmpp.lastId);
	// With no preferences file there is no stored copy to hand over, so the retriever starts empty
	// and has to download.
	EXPECT_EQ(0, xmpp.seeds);
	EXPECT_EQ(1, remote.downloads);
	EXPECT_EQ(
		"\"XMPPServerList\" : \"server-a server-b\",\n"
		"\"XMPPServerListPollingInterval\" : 6.0,\n"
		"\"XMPPServerListPollingTimestamp\" : \" 5 Mar 2015 14:07:59\",\n"
		"\"XMPPServerListTimestamp\" : \" 4 Mar 2015 09:00:00\"\n",
		readFile(prefsPath()));
}

TEST_F(ServiceConfigurationCacheTest, RestartWithinTheIntervalUsesTheStoredCopy)
{
	const std::string stored =
		"\"XMPPServerList\" : \"stored-a stored-b\",\n"
		"\"XMPPServerListPollingInterval\" : 6.0,\n"
		"\"XMPPServerListPollingTimestamp\" : \" 5 Mar 2015 14:07:59\",\n"
		"\"XMPPServerListTimestamp\" : \" 4 Mar 2015 09:00:00\"\n";
	writeFile(prefsPath(), stored);
	InfoUtil info;
	FakeXMPPRetriever xmpp(remote);
	install(info, xmpp);
	EXPECT_EQ(list({"stored-a", "stored-b"}), info.xmppServerAddresses("node"));
	EXPECT_EQ(1, xmpp.seeds);
	EXPECT_EQ(6, xmpp.seededHours);
	// The stored polling time equals NOW, so the poll ends before it reaches the host, and the
	// file keeps its text byte for byte.
	EXPECT_EQ(0, remote.checks);
	EXPECT_EQ(stored, readFile(prefsPath()));
}

TEST_F(ServiceConfigurationCacheTest, UnchangedRemoteFileStoresOnlyANewPollingTime)
{
	// The earlier polling time makes a poll due, while the modification time matches the host's
	// file, so the host is asked but nothing is fetched.
	writeFile(prefsPath(),
		"\"XMPPServerList\" : \"stored-a\",\n"
		"\"XMPPServerListPollingInterval\" : 6.0,\n"
		"\"XMPPServerListPollingTimestamp\" : \"" + std::string(EARLIER) + "\",\n"
		"\"XMPPServerListTimestamp\" : \" 4 Mar 2015 09:00:00\"\n");
	InfoUtil info;
	FakeXMPPRetriever xmpp(remote);
	install(info, xmpp);
	EXPECT_EQ(list({"stored-a"}), info.xmppServerAddresses("node"));
	EXPECT_EQ(1, remote.checks);
	EXPECT_EQ(0, remote.downloads);
	EXPECT_EQ(
		"\"XMPPServerList\" : \"stored-a\",\n"
		"\"XMPPServerListPollingInterval\" : 6.0,\n"
		"\"XMPPServerListPollingTimestamp\" : \" 5 Mar 2015 14:07:59\",\n"
		"\"XMPPServerListTimestamp\" : \" 4 Mar 2015 09:00:00\"\n",
		readFile(prefsPath()));
}

TEST_F(ServiceConfigurationCacheTest, UnreachableHost)
{
	remote.reachable = false;
	{
		InfoUtil info;
		FakeXMPPRetriever xmpp(remote);
		install(info, xmpp);
		// No copy and no host: the list is empty, and no preferences file is created to record the
		// failure.
		EXPECT_TRUE(info.xmppServerAddresses("node").empty());
		EXPECT_FALSE(SettingsTest::fileExists(prefsPath()));
	}

	const std::string stored =
		"\"XMPPServerList\" : \"stored-a\",\n"
		"\"XMPPServerListPollingTimestamp\" : \"" + std::string(EARLIER) + "\"\n";
	writeFile(prefsPath(), stored);
	InfoUtil info;
	FakeXMPPRetriever xmpp(remote);
	install(info, xmpp);
	// A stored list stays in use although the poll fails. The file is not touched either: no new
	// polling time, and no interval added.
	EXPECT_EQ(list({"stored-a"}), info.xmppServerAddresses("node"));
	EXPECT_EQ(0, xmpp.seededHours); // absent interval: 0, which the retriever takes as 24
	EXPECT_EQ(stored, readFile(prefsPath()));
}

TEST_F(ServiceConfigurationCacheTest, TrackerConfiguration)
{
	InfoUtil info;
	// No provider is set yet. The three calls fall back to fixed answers and write nothing.
	EXPECT_TRUE(info.isTrackerServiceAllowed()); // no configuration: allowed
	EXPECT_TRUE(info.trackerServerAddresses().empty());
	EXPECT_TRUE(info.xmppServerAddresses("node").empty());
	EXPECT_FALSE(SettingsTest::fileExists(prefsPath()));

	remote.text = "tracker-1";
	FakeTrackerRetriever tracker(remote);
	info.setTrackerConfigurationRetrieverProvider([&tracker] { return &tracker; });
	EXPECT_FALSE(info.isTrackerServiceAllowed());
	tracker.allowed = true;
	EXPECT_TRUE(info.isTrackerServiceAllowed());
	EXPECT_EQ(list({"tracker-1"}), info.trackerServerAddresses());
	// Three calls but one download: the first poll sets the polling time to NOW, so the later ones
	// are not due.
	EXPECT_EQ(1, remote.downloads);

	const std::string text = readFile(prefsPath());
	EXPECT_NE(std::string::npos, text.find("\"trackerConfiguration\" : \"tracker-1\""));
	EXPECT_NE(std::string::npos, text.find("\"trackerConfigurationPollingInterval\" : 6.0"));
	EXPECT_NE(std::string::npos, text.find("\"trackerConfigurationTimestamp\""));
	EXPECT_NE(std::string::npos, text.find("\"trackerConfigurationPollingTimestamp\""));
}
