// The built program Quillon started on damaged or unwritable state: sharing
// settings that do not parse or hold bad elements, a shared-data store with
// an overwritten page, and a data folder on a small file system that fills
// up. Each case starts the program in its own temporary HOME.

#include "QuillonProcess.h"

#include "Vornex/Foundation/Crypto.h"

#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace QuillonProgramTest;
namespace Crypto = Vornex::Foundation::Crypto;

// Fixture for the cases: SetUp() prepares a fresh data folder, a case damages files in it, then
// start() runs the program and fills in ports, verification and salt. call() needs those values,
// and logText() needs a live quillon, so both come after a start and before TearDown().
class DamagedState: public ::testing::Test
{
protected:
	void SetUp() override
	{
		// A skip here still runs TearDown(), with quillon null.
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		std::filesystem::remove_all(dataFolder);
		Poco::File(dataFolder).createDirectories();
		applicationSettings = "\"InitialPort\" : " + std::to_string(findQuietPorts(2)) + ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
		writeData("Application.prefs", applicationSettings);
	}

	void TearDown() override
	{
		// Null after a skip and after a case has called TearDown() itself to stop the program; the
		// reset() below makes a second call do nothing.
		if (quillon)
		{
			quillon->signal(SIGTERM);
			quillon->waitForExit(10000);
			quillon.reset();
		}
	}

	void writeData(const std::string& name, const std::string& content)
	{
		QuillonTest::writeFile(dataFolder + "/" + name, content);
	}

	bool start(const std::vector<std::string>& wrapper = std::vector<std::string>(), const std::string& root = "")
		/// Starts the program and learns its ports, certificate and salt;
		/// root is where its files are seen from (its mount namespace).
	{
		quillon.reset(new QuillonProcess);
		if (!quillon->start(wrapper) || !quillon->waitForOutput("Public server:", 60000))
			return false;
		localPort = quillon->port("Local");
		publicPort = quillon->port("Public");
		// Read from the data folder on disk, and needed by the request that follows. That request
		// goes out with an empty salt, because the salt is what it fetches.
		verification = verificationValue(root + dataFolder);
		const Json::Value state = jsonCall(localPort, "GetServerState", Json::Value(), verification, nullptr, "", "");
		salt = state["serverInfo"]["serverPasswordSalt"].asString();
		return localPort > 0 && publicPort > 0 && !verification.empty();
	}

	// A null user and an empty user name are different requests; the cases try both.
	Json::Value call(int port, const std::string& method, const Json::Value& params, const char* user = nullptr,
		const std::string& password = "")
	{
		return jsonCall(port, method, params, verification, user, password, salt);
	}

	// Gives the members without enclosing braces, the same form as applicationSettings. Both
	// arguments are pasted in as raw text, so a case can pass broken lists.
	std::string sharingWith(const std::string& sharedFolders, const std::string& accounts)
	{
		return "\"sharedFolders\" : " + sharedFolders + ",\n\"userAccounts\" : " + accounts
			+ ",\n\"multiUserMode\" : true,\n\"singleUserPassword\" : \"\"\n";
	}

	// Joins the log file with the error output of the current process, so a message is found in
	// either place.
	std::string logText() const
	{
		return readFile(env("XDG_STATE_HOME") + "/Quillon/Logs/server.log") + quillon->errors();
	}

	std::unique_ptr<QuillonProcess> quillon;
	std::string dataFolder;
	std::string applicationSettings;
	std::string verification;
	std::string salt;
	// Both ports stay -1 until the program has announced them; start() succeeds only if both are
	// above 0.
	int localPort = -1;
	int publicPort = -1;
};

TEST_F(DamagedState, SharingSettingsThatDoNotParseLetNobodyIn)
{
	const std::string kid = "{ \"id\" : \"kid-id\", \"userName\" : \"kid\", \"password\" : \""
		+ Crypto::encryptPassword("kidpw") + "\" }";
	const std::string damaged[] = {
		std::string("\x93\x01\xff garbage \0 {{", 16),
		sharingWith("[ ]", "[ " + kid).substr(0, 60),
	};
	for (const std::string& text: damaged)
	{
		SCOPED_TRACE(text);
		writeData("Sharing.prefs", text);
		ASSERT_TRUE(start()) << quillon->output() << quillon->errors();
		// No user, an empty name, a name that is not in the settings, and the account from the
		// cut-off text. The cast is needed because a bare nullptr has another type than the
		// strings, and the list's type could not be deduced.
		for (const char* user: {static_cast<const char*>(nullptr), "", "Master", "kid"})
		{
			const Json::Value answer = call(publicPort, "listTopLevelItems", Json::Value(), user, user ? "kidpw" : "");
			EXPECT_EQ(-666, answer["errorCode"].asInt()) << (user ? user : "(none)");
		}
		// The copy must hold the same bytes as the damaged text, so nothing the owner wrote is
		// lost.
		EXPECT_EQ(text, readFile(dataFolder + "/Sharing.prefs.unreadable"));
		EXPECT_NE(std::string::npos, logText().find("no share is served and every login is refused"));
		// Stops this program before the next text is written. The copy is removed too, so the next
		// round can only find one made by its own start.
		TearDown();
		std::remove((dataFolder + "/Sharing.prefs.unreadable").c_str());
	}
}

TEST_F(DamagedState, BadElementsAreSkippedAndGoodAccountsStillLogIn)
{
	const std::string kid = "{ \"id\" : \"kid-id\", \"userName\" : \"kid\", \"password\" : \""
		+ Crypto::encryptPassword("kidpw") + "\" }";
	// Neither folder element is an object, and the number 42 stands before the valid account, so
	// the account is reached only if the bad element is skipped rather than ending the list.
	writeData("Sharing.prefs", sharingWith("[ 1, \"x\" ]", "[ 42, " + kid + " ]"));
	ASSERT_TRUE(start()) << quillon->output() << quillon->errors();
	const Json::Value good = call(publicPort, "listTopLevelItems", Json::Value(), "kid", "kidpw");
	EXPECT_EQ(0, good["errorCode"].asInt());
	EXPECT_TRUE(good["result"].isNull()) << "no folder was a folder";
	// Skipping elements must not loosen the login: without a user, or with an empty name, the
	// request is still refused.
	EXPECT_EQ(-666, call(publicPort, "listTopLevelItems", Json::Value())["errorCode"].asInt());
	EXPECT_EQ(-666, call(publicPort, "listTopLevelItems", Json::Value(), "", "")["errorCode"].asInt());
}

TEST_F(DamagedState, AStoreWithAnOverwrittenPageIsKeptAside)
{
	ASSERT_TRUE(start()) << quillon->output() << quillon->errors();
	const Json::Value entries = parse("{\"list\":[{\"userId\":\"master\",\"clientId\":\"phone\",\"timestamp\":1000,\"type\":1}]}")["list"];
	ASSERT_EQ(0, call(publicPort, "saveSharedDataEntries", entries, "", "")["errorCode"].asInt());
	// The program has to be down before its store is changed from outside.
	TearDown();

	const std::string store = dataFolder + "/Data/SharedData.db";
	{
		// Opening for both reading and writing keeps the existing content; out alone would
		// truncate the file. Bytes 4096 to 12287 are replaced and the first 4096 stay. The block
		// closes the file, so the bytes are written before the next start.
		std::fstream file(store, std::ios::in | std::ios::out | std::ios::binary);
		file.seekp(4096);
		const std::string page(8192, '\x5A');
		file.write(page.data(), static_cast<std::streamsize>(page.size()));
	}

	ASSERT_TRUE(start()) << quillon->output() << quillon->errors();
	Json::Value get;
	get["from"]["phone"] = 0;
	// The answer is not checked; the request makes the program use the damaged store before the
	// folder is searched.
	call(publicPort, "getSharedDataEntries", get, "", "");
	std::vector<std::string> aside;
	// The name's ending is not known here, so files are matched by prefix: rfind() from position 0
	// can only match at the start.
	for (const auto& entry: std::filesystem::directory_iterator(dataFolder + "/Data"))
		if (entry.path().filename().string().rfind("SharedData.db.damaged-", 0) == 0)
			aside.push_back(entry.path().string());
	ASSERT_EQ(1u, aside.size());
	// The overwritten bytes are still there, so the file was set aside as it was, not repaired.
	EXPECT_EQ(std::string(8192, '\x5A'), readFile(aside[0]).substr(4096, 8192));
	EXPECT_NE(std::string::npos, logText().find("is malformed :( Keeping it as " + aside[0])) << logText();

	// A new store took its place and works.
	ASSERT_EQ(0, call(publicPort, "saveSharedDataEntries", entries, "", "")["errorCode"].asInt());
	EXPECT_EQ(1u, call(publicPort, "getSharedDataEntries", get, "", "")["result"].size());
	EXPECT_TRUE(Poco::File(store).exists());
}

TEST_F(DamagedState, AFullDiskIsReportedAndWhatReadsBackIsWhatIsStored)
{
	if (::geteuid() != 0)
		GTEST_SKIP() << "mounting a small file system needs root";
	if (::system("command -v unshare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "unshare is not installed";

	// The data folder on a 4 MiB tmpfs of the program's own mount namespace,
	// gone with the program; the settings are copied in after mounting.
	QuillonTest::TempDir staging("staging");
	QuillonTest::writeFile(staging.file("Application.prefs"), applicationSettings);
	// After "sh" as $0, the data folder is $1, the settings file $2, and $3 is the program path,
	// which start() has to append. The mount hides the settings SetUp() wrote, hence the copy from
	// staging. With exec, the program keeps the process id of the wrapper, which the /proc path
	// below relies on.
	const std::vector<std::string> wrapper = {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
		"mount -t tmpfs -o size=4m,mode=0700 quillon-test \"$1\" || exit 97; cp \"$2\" \"$1/\" && exec \"$3\"", "sh",
		dataFolder, staging.file("Application.prefs")};
	quillon.reset(new QuillonProcess);
	ASSERT_TRUE(quillon->start(wrapper));
	// Also ends when the process exits, so a failed mount leads to the skip at once instead of
	// after 60 seconds.
	ASSERT_TRUE(NetworkTest::waitFor([&] { return quillon->exited() || quillon->output().find("Public server:") != std::string::npos; }, 60000));
	if (quillon->exited())
		GTEST_SKIP() << "the test file system could not be mounted: " << quillon->errors();
	// The tmpfs is visible only in the program's mount namespace; from here its files are reached
	// through the process's root link. The plain dataFolder path would show the folder beneath the
	// mount.
	const std::string root = "/proc/" + std::to_string(quillon->pid()) + "/root";
	localPort = quillon->port("Local");
	publicPort = quillon->port("Public");
	verification = verificationValue(root + dataFolder);
	ASSERT_FALSE(verification.empty());
	salt = jsonCall(localPort, "GetServerState", Json::Value(), verification, nullptr, "", "")["serverInfo"]["serverPasswordSalt"].asString();

	const Json::Value entries = parse("{\"list\":[{\"userId\":\"master\",\"clientId\":\"phone\",\"timestamp\":1000,\"type\":1}]}")["list"];
	ASSERT_EQ(0, call(localPort, "saveSharedDataEntries", entries, "", "")["errorCode"].asInt());
	// (The public server moves to the new port; the calls go to the local one.)
	const int stored = findQuietPorts(2);
	ASSERT_EQ(0, call(localPort, "SetCustomInitialPort", Json::Value(stored))["errorCode"].asInt());

	// Fill the file system (bounded by its size).
	const std::string filler = root + dataFolder + "/filler";
	{
		std::FILE* file = std::fopen(filler.c_str(), "wb");
		ASSERT_TRUE(file);
		const std::string block(65536, 'f');
		// At most 128 blocks of 64 KiB, 8 MiB or twice the file system's size; the first short
		// write ends the loop earlier.
		for (int i = 0; i < 128 && std::fwrite(block.data(), 1, block.size(), file) == block.size(); ++i)
			;
		std::fclose(file);
	}

	// A value other than stored, so a refused change that still stuck in memory would show up when
	// the port is read back.
	const Json::Value port = call(localPort, "SetCustomInitialPort", Json::Value(stored + 1));
	EXPECT_NE(0, port["errorCode"].asInt()) << port.toStyledString();
	EXPECT_FALSE(port["errorMessage"].asString().empty());
	// Another client than the first entry, so the two can be told apart afterwards.
	const Json::Value more = parse("{\"list\":[{\"userId\":\"master\",\"clientId\":\"pad\",\"timestamp\":2000,\"type\":2}]}")["list"];
	const Json::Value saved = call(localPort, "saveSharedDataEntries", more, "", "");
	EXPECT_NE(0, saved["errorCode"].asInt()) << saved.toStyledString();
	EXPECT_FALSE(saved["errorMessage"].asString().empty());

	// Space again: what reads back is what the files hold.
	ASSERT_EQ(0, ::unlink(filler.c_str()));
	// Asks the running program, while the next check reads the file; both must give the port saved
	// before the disk was full.
	EXPECT_EQ(stored, call(localPort, "GetCustomInitialPort", Json::Value())["result"].asInt());
	EXPECT_NE(std::string::npos, readFile(root + dataFolder + "/Application.prefs").find(std::to_string(stored)));
	Json::Value get;
	get["from"]["phone"] = 0;
	// Asking for "pad" as well makes the count of one meaningful: a refused entry that had been
	// kept would be returned here.
	get["from"]["pad"] = 0;
	const Json::Value read = call(localPort, "getSharedDataEntries", get, "", "");
	ASSERT_EQ(1u, read["result"].size()) << read.toStyledString();
	EXPECT_EQ("phone", read["result"][0]["clientId"].asString());
}

} // namespace
