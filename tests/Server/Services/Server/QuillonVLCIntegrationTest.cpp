// The built program Quillon and VLC: with Debian's VLC it registers the VLC
// elements and "HasPluginVLC" answers 1; with VLC's folders replaced by an
// empty one or by a fake VLC 4.0 it says why in its log, answers 0 and
// serves its library as before.

#include "QuillonProcess.h"

#include "../../Transcoding/VLC/VLCTestSupport.h"

#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace QuillonProgramTest;

// The order in a test is startProgram(), then call() and log(), then stopProgram(). A test that
// redirects the VLC folders must set QUILLON_VLC_LIBRARY_PATH before startProgram(), because a
// later change here no longer reaches a running process.
class QuillonVLC: public ::testing::Test
{
protected:
	void SetUp() override
	{
		// GTEST_SKIP returns from SetUp() and also keeps the test body from running, so no
		// preferences are written when there is no program to start.
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		logsFolder = env("XDG_STATE_HOME") + "/Quillon/Logs";
		Poco::File(dataFolder).createDirectories();
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		// Port mapping off: no NAT-PMP or SSDP to the host's gateway.
		out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
	}

	// The variable belongs to the whole test process: left set, it would redirect the VLC folders
	// for the next test too. TearDown() also runs after a failed assertion.
	void TearDown() override { ::unsetenv("QUILLON_VLC_LIBRARY_PATH"); }

	void startProgram()
	{
		ASSERT_TRUE(quillon.start());
		// Ports and verification value are read only once this line has appeared; call() depends
		// on both.
		ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000)) << quillon.output() << quillon.errors();
		localPort = quillon.port("Local");
		publicPort = quillon.port("Public");
		ASSERT_GT(localPort, 0) << quillon.output();
		verification = verificationValue(dataFolder);
	}

	void stopProgram()
	{
		quillon.signal(SIGINT);
		ASSERT_TRUE(quillon.waitForExit(20000));
		EXPECT_EQ(0, quillon.exitCode());
	}

	Json::Value call(int port, const std::string& method)
	{
		// A null user with empty password and salt: the request identifies itself by the
		// verification value alone.
		return jsonCall(port, method, Json::Value(), verification, nullptr, "", "");
	}

	std::string log() { return readFile(logsFolder + "/server.log"); }

	std::string dataFolder;
	std::string logsFolder;
	std::string verification;
	int localPort = 0;
	int publicPort = 0;
	QuillonProcess quillon;
};

TEST_F(QuillonVLC, DebiansVLCIsFoundAndUsed)
{
	startProgram();
	EXPECT_EQ(1, call(localPort, "HasPluginVLC")["result"].asInt());
	const std::string text = log();
	// The last number is left open, so any 3.0.x release passes.
	EXPECT_NE(std::string::npos, text.find("VLC 3.0.")) << text;
	EXPECT_NE(std::string::npos, text.find("registering the VLC decoders and encoders"));
	EXPECT_NE(std::string::npos, text.find("vlc_components_register: registered plug-in vlccomponents"));
	stopProgram();
}

TEST_F(QuillonVLC, WithoutVLCTheServerSaysWhyAndRunsOn)
{
	QuillonTest::TempDir empty("novlc");
	::setenv("QUILLON_VLC_LIBRARY_PATH", empty.path().c_str(), 1);
	startProgram();
	EXPECT_EQ(0, call(localPort, "HasPluginVLC")["result"].asInt());
	EXPECT_NE(std::string::npos, log().find("No usable VLC (libvlc could not be found, loaded or started)")) << log();
	// Asked on the public port, unlike HasPluginVLC, to show that the library is still served
	// without VLC.
	const Json::Value items = call(publicPort, "listTopLevelItems");
	EXPECT_EQ(0, items["errorCode"].asInt()) << items;
	stopProgram();
}

TEST_F(QuillonVLC, AFakeVLC4IsNotUsed)
{
	QuillonTest::TempDir folder("fakevlc");
	// The folder must be filled before the program starts and looks into it.
	QuillonTest::makeFakeVLC(folder.path(), "4.0.0");
	::setenv("QUILLON_VLC_LIBRARY_PATH", folder.path().c_str(), 1);
	startProgram();
	EXPECT_EQ(0, call(localPort, "HasPluginVLC")["result"].asInt());
	EXPECT_NE(std::string::npos, log().find("No usable VLC (version 4.0.0 is not supported)")) << log();
	EXPECT_NE(std::string::npos, log().find("Unsupported VLC version 4.0.0")) << log();
	stopProgram();
}

} // namespace
