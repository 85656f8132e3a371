#include "SettingsTestSupport.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Core/InfoUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <Poco/Exception.h>

#include <sys/stat.h>
#include <unistd.h>

using QuillonTest::readFile;
using QuillonTest::writeFile;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;

namespace {

bool isLowerHex40(const std::string& text)
{
	return std::regex_match(text, std::regex("[0-9a-f]{40}"));
}

bool isUUID(const std::string& text)
{
	return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
}

std::string sha1(const std::string& text)
{
	return Buffer(text.begin(), text.end()).SHA1();
}

class InfoUtilTest: public ::testing::Test
{
protected:
	std::string prefsPath() const { return folder.file("Application.prefs"); }
	std::string prefsText() const { return readFile(prefsPath()); }

	SettingsTest::AppSupportFolder folder;
};

} // namespace

TEST_F(InfoUtilTest, DefaultsWithoutAFileWriteNothing)
{
	InfoUtil info;
	EXPECT_TRUE(info.isExternalAccessAllowed());
	EXPECT_TRUE(info.isPortMappingEnabled());
	EXPECT_FALSE(info.useCustomInitialPort());
	EXPECT_EQ(45633, info.getCustomInitialPort());
	EXPECT_EQ(45633, info.getInitialPort());
	EXPECT_EQ("", info.serverPin());
	EXPECT_FALSE(info.disableMissingCodecReport());
	info.enableExternalAccess(true);
	info.enablePortMapping(true);
	info.setUseCustomInitialPort(false);
	info.setCustomInitialPort(45633);
	EXPECT_FALSE(SettingsTest::fileExists(prefsPath()));

	const String id = info.privateServerId();
	EXPECT_TRUE(isUUID(id)) << id;
	EXPECT_EQ("\"ServerId\" : \"" + id + "\"\n", prefsText());
	EXPECT_EQ(0600u, SettingsTest::fileMode(prefsPath()));
}

TEST_F(InfoUtilTest, GoldenApplicationPrefs)
{
	{
		InfoUtil info;
		info.enableExternalAccess(false);
		info.setUseCustomInitialPort(true);
		info.setCustomInitialPort(50000);
		info.setServerPin("123456789");
		info.setDisableMissingCodecReport(false);
	}
	EXPECT_EQ(
		"\"DisableMissingCodecReport\" : false,\n"
		"\"ExternalAccess\" : false,\n"
		"\"InitialPort\" : 50000.0,\n"
		"\"ServerPin\" : \"123456789\",\n"
		"\"UseCustomInitialPort\" : true\n",
		prefsText());

	InfoUtil again;
	EXPECT_FALSE(again.isExternalAccessAllowed());
	EXPECT_EQ(50000, again.getInitialPort());
	EXPECT_EQ("123456789", again.serverPin());
}

TEST_F(InfoUtilTest, CustomInitialPort)
{
	writeFile(prefsPath(), "\"InitialPort\" : 50000.0,\n\"UseCustomInitialPort\" : false\n");
	InfoUtil info;
	EXPECT_EQ(45633, info.getInitialPort());
	EXPECT_EQ(50000, info.getCustomInitialPort());
	info.setCustomInitialPort(45633); // equals the effective port: nothing changes
	EXPECT_EQ(50000, info.getCustomInitialPort());
	info.setCustomInitialPort(50001);
	EXPECT_EQ(50001, info.getCustomInitialPort());
	EXPECT_EQ(45633, info.getInitialPort());
	info.setUseCustomInitialPort(true);
	EXPECT_EQ(50001, info.getInitialPort());
}

TEST_F(InfoUtilTest, StoredValuesAreTakenWithoutConversion)
{
	const struct
	{
		const char* text;
		bool externalAccess;
		int port;
	} cases[] = {
		{"\"ExternalAccess\" : \"false\",\n\"InitialPort\" : 50000.5\n", false, 50001},
		{"\"ExternalAccess\" : \"true\",\n\"InitialPort\" : -2.5\n", false, -3},
		{"\"ExternalAccess\" : 1.0,\n\"InitialPort\" : \"50000\"\n", false, 0},
		{"\"ExternalAccess\" : null\n", true, 45633},
	};
	for (const auto& c : cases)
	{
		writeFile(prefsPath(), c.text);
		InfoUtil info;
		EXPECT_EQ(c.externalAccess, info.isExternalAccessAllowed()) << c.text;
		EXPECT_EQ(c.port, info.getCustomInitialPort()) << c.text;
	}
}

TEST_F(InfoUtilTest, IdentifiersFollowTheirFormulas)
{
	InfoUtil info;
	const String privateId = info.privateServerId();
	EXPECT_EQ(privateId, info.privateServerId());
	EXPECT_EQ(36u, privateId.size());

	const String publicId = info.publicServerId();
	const String remoteId = info.remoteServerId();
	EXPECT_TRUE(isLowerHex40(publicId));
	EXPECT_TRUE(isLowerHex40(remoteId));
	EXPECT_EQ(sha1(privateId + "-public"), publicId);
	EXPECT_EQ(sha1(privateId + "-private"), remoteId);
	EXPECT_NE(publicId, remoteId);

	info.regenerateRemoteServerId();
	const String regenerated = info.remoteServerId();
	EXPECT_TRUE(isLowerHex40(regenerated));
	EXPECT_NE(remoteId, regenerated);
	EXPECT_EQ(publicId, info.publicServerId());
	EXPECT_NE(std::string::npos, prefsText().find("\"RegeneratedRemoteServerId\" : \"" + regenerated + "\""));

	// A second object on the same file sees the same identity.
	InfoUtil other;
	EXPECT_EQ(privateId, other.privateServerId());
	EXPECT_EQ(regenerated, other.remoteServerId());
}

TEST_F(InfoUtilTest, PinChangeTellsTheServerOnlyWhenItChanges)
{
	InfoUtil info;
	int notifications = 0;
	info.setServerStateChangedHandler([&]
	{
		++notifications;
		EXPECT_EQ("987654321", info.serverPin()); // stored before the server hears of it
	});
	info.setServerPin("");
	EXPECT_EQ(0, notifications);
	EXPECT_FALSE(SettingsTest::fileExists(prefsPath()));
	info.setServerPin("987654321");
	EXPECT_EQ(1, notifications);
	info.setServerPin("987654321");
	EXPECT_EQ(1, notifications);
}

TEST_F(InfoUtilTest, PasswordSalt)
{
	InfoUtil info;
	const String salt = info.serverPasswordSalt();
	EXPECT_TRUE(isUUID(salt));
	EXPECT_EQ(salt, info.serverPasswordSalt());
	info.regenerateServerPasswordSalt();
	EXPECT_EQ(std::string::npos, prefsText().find("ServerPasswordSalt"));
	const String fresh = info.serverPasswordSalt();
	EXPECT_TRUE(isUUID(fresh));
	EXPECT_NE(salt, fresh);
	EXPECT_NE(std::string::npos, prefsText().find(fresh));

	writeFile(prefsPath(), "\"ServerPasswordSalt\" : \"\"\n");
	InfoUtil emptySalt;
	EXPECT_EQ("", emptySalt.serverPasswordSalt());
	EXPECT_EQ("\"ServerPasswordSalt\" : \"\"\n", prefsText());
}

TEST_F(InfoUtilTest, OneShotSettings)
{
	// Taking a one-shot setting writes the file back at once, so an old key
	// is never moved a second time over a newer value.
	writeFile(prefsPath(), "\"DisableCellularStream\" : true,\n\"PortMapping\" : false\n");
	InfoUtil info;
	bool present = false;
	EXPECT_TRUE(info.getAndClearDisableCellularStream(present));
	EXPECT_TRUE(present);
	EXPECT_EQ("\"PortMapping\" : false\n", prefsText());
	EXPECT_FALSE(info.getAndClearDisableCellularStream(present));
	EXPECT_FALSE(present);

	// Placed in the file by another program while running.
	writeFile(prefsPath(), "\"x264SettingsOverride\" : \"--preset fast\"\n");
	EXPECT_EQ("--preset fast", info.getAndClearX264SettingsOverride(present));
	EXPECT_TRUE(present);
	EXPECT_EQ(std::string::npos, prefsText().find("x264SettingsOverride"));
	EXPECT_EQ("", info.getAndClearX264SettingsOverride(present));
	EXPECT_FALSE(present);

	// Without the key nothing is written.
	writeFile(prefsPath(), "\"PortMapping\" : true\n");
	info.getAndClearX264SettingsOverride(present);
	EXPECT_FALSE(present);
	EXPECT_EQ("\"PortMapping\" : true\n", prefsText());
}

TEST_F(InfoUtilTest, NamesAndVersions)
{
	InfoUtil info;
	EXPECT_EQ("Quillon", info.applicationName);
	EXPECT_EQ("Quillon", info.applicationFolderName);
	EXPECT_EQ("", info.logFilePrefix());
	EXPECT_EQ(201.0, info.serverVersionInternal());
	EXPECT_EQ("2.1.0", info.serverVersionPublic());
	EXPECT_TRUE(info.areSecureConnectionsSupported());
	info.setAreSecureConnectionsSupported(false);
	EXPECT_FALSE(info.areSecureConnectionsSupported());

	char host[128] = {0};
	::gethostname(host, sizeof(host) - 1);
	EXPECT_EQ(host, info.computerName());

	std::ifstream osRelease("/etc/os-release");
	if (osRelease)
	{
		EXPECT_NE("OS X", info.operatingSystemName());
		EXPECT_NE("?", info.operatingSystemVersion());
	}
	EXPECT_EQ("fallback", Vornex::Tindral::Core::getVersionString("NoSuchKey", "fallback"));
}

TEST_F(InfoUtilTest, MissingFolderKeepsChangesInMemory)
{
	SettingsTest::AppSupportFolder gone;
	const std::string folderPath = gone.path();
	InfoUtil info;
	info.enablePortMapping(false);
	::unlink((folderPath + "Application.prefs").c_str());
	::rmdir(folderPath.c_str());
	info.enableExternalAccess(false);
	EXPECT_FALSE(info.isExternalAccessAllowed());
	EXPECT_FALSE(info.isPortMappingEnabled());
	EXPECT_FALSE(SettingsTest::fileExists(folderPath + "Application.prefs"));
}

TEST_F(InfoUtilTest, CustomPortOutsideTheUsableRangeIsRefused)
{
	InfoUtil info;
	info.setCustomInitialPort(50001);
	for (int port: {70000, 65536, -1, 0, 80, 1023})
	{
		EXPECT_THROW(info.setCustomInitialPort(port), Poco::InvalidArgumentException) << port;
		EXPECT_EQ(50001, info.getCustomInitialPort()) << port;
	}
	for (int port: {1024, 65535})
	{
		info.setCustomInitialPort(port);
		EXPECT_EQ(port, info.getCustomInitialPort());
	}
}

TEST_F(InfoUtilTest, AFailedWriteIsReportedAndMemoryKeepsWhatIsOnDisk)
{
	InfoUtil info;
	info.setCustomInitialPort(50001);
	info.setUseCustomInitialPort(true);
	ASSERT_NE(std::string::npos, prefsText().find("50001"));

	// A folder in the file's place: the new file cannot replace it.
	ASSERT_EQ(0, ::unlink(prefsPath().c_str()));
	ASSERT_EQ(0, ::mkdir(prefsPath().c_str(), 0700));
	writeFile(prefsPath() + "/keep", "x");
	EXPECT_THROW(info.setCustomInitialPort(50002), Poco::WriteFileException);
	EXPECT_EQ(50001, info.getCustomInitialPort());
	EXPECT_THROW(info.setUseCustomInitialPort(false), Poco::WriteFileException);
	EXPECT_TRUE(info.useCustomInitialPort());
	EXPECT_THROW(info.enablePortMapping(false), Poco::WriteFileException);
	EXPECT_TRUE(info.isPortMappingEnabled());

	// Once the file can be written, what is read back is what is stored.
	::unlink((prefsPath() + "/keep").c_str());
	ASSERT_EQ(0, ::rmdir(prefsPath().c_str()));
	info.setCustomInitialPort(50002);
	EXPECT_EQ(50002, info.getCustomInitialPort());
	InfoUtil reread;
	EXPECT_EQ(50002, reread.getCustomInitialPort());
	EXPECT_TRUE(reread.useCustomInitialPort());
}

TEST_F(InfoUtilTest, AnEmptyFileIsKeptAsideBeforeANewIdentityIsMade)
{
	writeFile(prefsPath(), "");
	InfoUtil info;
	const String id = info.privateServerId();
	EXPECT_EQ(36u, id.size());
	EXPECT_TRUE(SettingsTest::fileExists(prefsPath() + ".unreadable"));
	EXPECT_EQ("", readFile(prefsPath() + ".unreadable"));
	EXPECT_NE(std::string::npos, prefsText().find(id));
}
