#ifndef QuillonProgramTest_TwoShareServer_INCLUDED
#define QuillonProgramTest_TwoShareServer_INCLUDED

// A fixture for tests of the built program over "/json-1.0": a temporary
// library of two shared folders, "Videos" (the guest account sees it too)
// and "Private" (the master only), fixed quiet ports, and the program
// started on them.

#include "QuillonProcess.h"

#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"

#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QuillonProgramTest {

class TwoShareServer: public ::testing::Test
{
protected:
	void prepareLibrary(const std::string& name)
		/// Skips the test when the program or ffmpeg is missing; callers
		/// check IsSkipped() after it.
	{
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP() << "ffmpeg is not installed";
		library.reset(new QuillonTest::TempDir(name));
		videos = library->path() + "/Videos";
		privateFolder = library->path() + "/Private";
		Poco::File(videos).createDirectories();
		Poco::File(privateFolder).createDirectories();
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		logFile = env("XDG_STATE_HOME") + "/Quillon/Logs/server.log";
		Poco::File(dataFolder).createDirectories();
		{
			Poco::FileOutputStream out(dataFolder + "/Application.prefs");
			out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
		}
		writeSharing();
	}

	void addSettings(const std::string& entries)
		/// More "Application.prefs" entries ("\"Key\" : value", comma
		/// separated), before start().
	{
		std::string text = readFile(dataFolder + "/Application.prefs");
		while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
			text.pop_back();
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		out << text << ",\n" << entries << "\n";
	}

	void TearDown() override
	{
		if (quillon)
			quillon->signal(SIGKILL);
		quillon.reset();
	}

	void writeSharing()
	{
		namespace Crypto = Vornex::Foundation::Crypto;
		using Vornex::Tindral::Model::SharingConfiguration;
		SharingConfiguration configuration;
		configuration.multiUserMode = true;
		configuration.userAccounts[0].password = Crypto::encryptPassword("masterpw");
		SharingConfiguration::SharedFolder videosShare;
		SharingConfiguration::SharedFolder privateShare;
		videosShare.displayName = "Videos";
		videosShare.bookmark = Vornex::Foundation::Bookmark::withPath(videos, "");
		privateShare.displayName = "Private";
		privateShare.bookmark = Vornex::Foundation::Bookmark::withPath(privateFolder, "");
		configuration.sharedFolders.push_back(videosShare);
		configuration.sharedFolders.push_back(privateShare);
		videosId = videosShare.id;
		privateId = privateShare.id;
		SharingConfiguration::UserAccount guest;
		guest.id = "guest-account";
		guest.userName = "guest";
		guest.password = Crypto::encryptPassword("guestpw");
		guest.accessAllFolders = false;
		guest.allowedFolders->insert(videosId);
		configuration.userAccounts.push_back(guest);
		configuration.save();
	}

	bool start(const std::string& name = "quillon")
		/// Starts the program, its output in HOME/<name>.out, and asks its
		/// local server for the server's id and password salt.
	{
		quillon.reset(new QuillonProcess);
		quillon->setFiles(name);
		if (!quillon->start() || !quillon->waitForOutput("Public server:", 90000))
		{
			ADD_FAILURE() << "Quillon did not start: " << quillon->output() << quillon->errors();
			return false;
		}
		// Restarts after a crash are the test's own.
		for (pid_t launcher: launchersOf(quillon->pid()))
			::kill(launcher, SIGKILL);
		publicPort = quillon->port("Public");
		localPort = quillon->port("Local");
		verification = verificationValue(dataFolder);
		const Json::Value state = jsonCall(localPort, "GetServerState", Json::Value(), verification, nullptr, "", "");
		serverId = state["serverInfo"]["id"].asString();
		salt = state["serverInfo"]["serverPasswordSalt"].asString();
		started();
		return publicPort > 0 && !verification.empty() && serverId.size() == 40;
	}

	virtual void started()
		/// Called once the program answers, before start() returns.
	{
	}

	Json::Value call(const std::string& method, const Json::Value& params, const char* user = "master",
		const std::string& password = "masterpw")
	{
		return jsonCall(publicPort, method, params, verification, user, password, salt);
	}

	std::string itemId(const std::string& share, const std::string& relativePath)
	{
		return "{\"loaderId\":\"FileSystemLoader\",\"properties\":{\"RelativePath\":\"" + relativePath
			+ "\",\"Share\":\"" + share + "\"},\"serverId\":\"" + serverId + "\"}";
	}

	std::unique_ptr<QuillonTest::TempDir> library;
	std::unique_ptr<QuillonProcess> quillon;
	std::string videos;
	std::string privateFolder;
	std::string dataFolder;
	std::string logFile;
	std::string videosId;
	std::string privateId;
	std::string verification;
	std::string serverId;
	std::string salt;
	int publicPort = -1;
	int localPort = -1;
};

} // namespace QuillonProgramTest

#endif
