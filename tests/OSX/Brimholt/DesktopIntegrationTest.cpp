// The desktop application with the server core in this test process, on a
// display and bus of the test's own: the status icon and windows follow the
// server, and what the windows change reaches the server's files and its
// JSON calls.

#include "DesktopSession.h"

#include "Application.h"
#include "QuillonVersion.h"
#include "UI/Alert.h"
#include "UI/MainQueue.h"
#include "UI/StatusItem.h"
#include "UI/VXAboutController.h"
#include "UI/VXAccountsController.h"
#include "UI/VXPreferencesController.h"
#include "UI/VXServerInterface.h"
#include "UI/VXStartupController.h"
#include "UI/VXStatusController.h"
#include "UI/Widgets.h"

#include "Vornex/Platform/UserDefaults.h"
#include "Vornex/Platform/Workspace.h"
#include "Vornex/Tindral/Network/LocalServer.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace Quillon::UI;
using namespace QuillonProgramTest;
using DesktopTest::pumpFor;
using DesktopTest::pumpUntil;

// The arguments have static storage, so pointers to them stay valid beyond SetUp. The name is a
// writable array because argv is not const.
int argcValue = 1;
char programName[] = "DesktopIntegrationTests";
char* argvArray[] = {programName, nullptr};
char** argvValue = argvArray;

// Keeps the order of the reply, so callers can compare the sequence of folders too. A reply
// without a result is a null value with nothing to iterate, which gives an empty list.
std::vector<std::string> names(const Json::Value& items)
{
	std::vector<std::string> result;
	for (const Json::Value& item: items)
		result.push_back(item["properties"]["Name"].asString());
	return result;
}

// Runs the whole application anew for each test. The test itself occupies the thread marked as the
// main one, so effects that arrive through the GTK loop are awaited with pumpUntil or pumpFor, not
// with a plain sleep.
class DesktopCore: public ::testing::Test
{
protected:
	void SetUp() override
	{
		session.reset(new DesktopTest::DesktopSession);
		if (!session->ready())
			GTEST_SKIP() << "no Xvfb or dbus-daemon";
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		Poco::File(dataFolder).createDirectories();
		{
			// Written before the controller exists, because the server takes its port and service
			// host from this file when it starts. The inner block closes the stream, so the file
			// is complete by then.
			Poco::FileOutputStream out(dataFolder + "/Application.prefs");
			// Port mapping off: nothing goes to the host's gateway; the
			// service host is this machine (the stand-in "/verify").
			out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n"
				<< "\"PortMapping\" : false,\n\"ServiceHost\" : \"127.0.0.1\"\n";
		}
		MainQueue::markMainThread();
		ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
		// Alerts are recorded and answered at once instead of waiting for a click. The answer is
		// read from the member at the time of the alert, so a test chooses its button by setting
		// response beforehand.
		Alert::setResponder([this](const Alert& alert)
		{
			alerts.push_back(alert);
			return response;
		});
		controller.reset(new VXStartupController(argcValue, argvValue));
		controller->awakeFromNib();
		ASSERT_TRUE(pumpUntil([&] { return !controller->initializing() && controller->running(); }, 120000));
		// The port and the verification value are read after the server reports running; each JSON
		// call below needs both.
		localPort = Vornex::Tindral::Network::LocalServer::instance().getPort();
		verification = verificationValue(dataFolder);
		ASSERT_FALSE(verification.empty());
		// The first launch opens the preferences window by itself.
		ASSERT_TRUE(pumpUntil([&]
		{
			// The pointer is tested first because it may still be null while the window has not
			// been opened.
			return controller->preferencesController() && gtk_widget_get_visible(controller->preferencesController()->window);
		}, 20000));
		preferences = controller->preferencesController();
	}

	void TearDown() override
	{
		// After a skipped SetUp there is no controller. Otherwise terminate() comes before the
		// destruction, and the responder is removed last, so an alert raised while shutting down
		// is still answered.
		if (controller)
		{
			controller->terminate();
			controller.reset();
		}
		Alert::setResponder(Alert::Responder());
	}

	Json::Value call(const std::string& method, const char* user = nullptr, const std::string& password = "")
	{
		// The password is sent with the server's current salt, so an anonymous state request
		// fetches it first. It is not kept between calls, because invalidating the passwords
		// changes it.
		const Json::Value state = jsonCall(localPort, "GetServerState", Json::Value(), verification, nullptr, "", "");
		const std::string salt = state["serverInfo"]["serverPasswordSalt"].asString();
		return jsonCall(localPort, method, Json::Value(), verification, user, password, salt);
	}

	std::string salt()
	{
		return jsonCall(localPort, "GetServerState", Json::Value(), verification, nullptr, "", "")["serverInfo"]
			["serverPasswordSalt"].asString();
	}

	// Asks the server repeatedly for up to 10 s, since a change made in a window reaches it with a
	// delay. Names and order must both match; on failure the last list received is printed.
	bool topLevelNamesBecome(const std::vector<std::string>& expected, const char* user = nullptr,
		const std::string& password = "")
	{
		std::vector<std::string> last;
		const bool ok = pumpUntil([&]
		{
			last = names(call("listTopLevelItems", user, password)["result"]);
			return last == expected;
		}, 10000);
		std::string text;
		for (const std::string& name: last)
			text += name + ",";
		EXPECT_TRUE(ok) << text;
		return ok;
	}

	std::string folder(const std::string& name)
	{
		const std::string path = env("HOME") + "/media/" + name;
		Poco::File(path).createDirectories();
		return path;
	}

	// Counts from the start of the test and never resets, so a second alert with the same title is
	// expected as 2.
	int alertsTitled(const std::string& title) const
	{
		int count = 0;
		for (const Alert& alert: alerts)
			count += alert.title == title ? 1 : 0;
		return count;
	}

	std::unique_ptr<DesktopTest::DesktopSession> session;
	std::unique_ptr<VXStartupController> controller;
	// Borrowed from the controller, so it is valid only until TearDown destroys that.
	VXPreferencesController* preferences = nullptr;
	std::vector<Alert> alerts;
	int response = 0;
	std::string dataFolder;
	std::string verification;
	int localPort = -1;
};

TEST_F(DesktopCore, TheIconAndTheStatusWindowFollowTheRunSwitch)
{
	EXPECT_TRUE(pumpUntil([] { return Vornex::Platform::UserDefaults::boolForKey("hasLaunchedBefore"); }, 5000));
	EXPECT_EQ("mac-menu-on", controller->statusItem()->iconName());
	controller->serverStatusSelected();
	VXStatusController* status = VXStatusController::controller();
	DesktopTest::snapshot(preferences->window, "preferences");

	// Element 1 of the control is off and element 0 is on. Setting the toggle emits the same
	// signal as a click, so the window's own handler does the switching.
	gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(preferences->serverRunningControl[1]), TRUE);
	EXPECT_TRUE(pumpUntil([&]
	{
		return controller->statusItem()->iconName() == "mac-menu-off"
			&& Widgets::text(status->statusMessage) == "Server Not Running";
	}, 5000)) << controller->statusItem()->iconName() << " / " << Widgets::text(status->statusMessage);
	EXPECT_EQ("Server Not Running", Widgets::text(preferences->portMappingStatusField));
	DesktopTest::snapshot(status->window, "status-stopped");

	gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(preferences->serverRunningControl[0]), TRUE);
	// The message after a restart depends on how far the port mapping has got, so the test asks
	// just that it no longer says the server is stopped.
	EXPECT_TRUE(pumpUntil([&]
	{
		return controller->statusItem()->iconName() == "mac-menu-on"
			&& Widgets::text(status->statusMessage) != "Server Not Running";
	}, 10000));
	EXPECT_EQ("Local Address:", Widgets::text(status->localAddressLabel).substr(0, 14));
}

TEST_F(DesktopCore, FoldersReachTheSettingsFileAndTheServer)
{
	using Vornex::Platform::Workspace;
	// Position -1 appends, so the server must list Movies before Music.
	preferences->addFolder(Workspace::fileURL(folder("Movies")), -1);
	preferences->addFolder(Workspace::fileURL(folder("Music")), -1);
	topLevelNamesBecome({"Movies", "Music"});

	preferences->renameFolder(1, "Songs");
	preferences->renameFolder(1, ""); // an empty name keeps the old one
	topLevelNamesBecome({"Movies", "Songs"});

	// A row dragged below the last one.
	EXPECT_TRUE(preferences->validateDrop(VXPreferencesController::DROP_ROWS, {}, false));
	EXPECT_FALSE(preferences->validateDrop(VXPreferencesController::DROP_ROWS, {}, true));
	// The target counts rows before the move: with two rows, 2 means below the last one. Row 0,
	// Movies, therefore ends up behind Songs.
	EXPECT_TRUE(preferences->acceptDropRows({0}, 2));
	topLevelNamesBecome({"Songs", "Movies"});

	// Dropped paths: only readable folders count.
	const std::string file = env("HOME") + "/media/plain.txt";
	// The temporary stream is closed at the end of this statement, so the file exists in full
	// before its path is offered.
	Poco::FileOutputStream(file) << "x";
	EXPECT_FALSE(preferences->validateDrop(VXPreferencesController::DROP_PATHS, {file}, false));
	EXPECT_TRUE(preferences->validateDrop(VXPreferencesController::DROP_PATHS, {file, folder("Shows")}, false));
	// The plain file in the list is passed over without failing the drop, and the folder goes in
	// at row 0, ahead of Songs.
	EXPECT_TRUE(preferences->acceptDropPaths({file, folder("Shows")}, 0));
	topLevelNamesBecome({"Shows", "Songs", "Movies"});
	// A name already taken gets a number, so Movies becomes "Movies 2". The comparison respects
	// case: "movies" counts as free and comes back as it is.
	EXPECT_EQ("Movies 2", preferences->folderName("Movies"));
	EXPECT_EQ("movies", preferences->folderName("movies"));

	// The server's replies prove what it has loaded. The offsets of the names in the file prove
	// that the same order was also saved.
	const std::string settings = readFile(dataFolder + "/Sharing.prefs");
	const auto shows = settings.find("Shows");
	const auto songs = settings.find("Songs");
	const auto movies = settings.find("Movies");
	EXPECT_TRUE(shows != std::string::npos && shows < songs && songs < movies) << settings;

	GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
	gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(preferences->foldersTableView)), first);
	// Selecting copies nothing out of the caller's hands: the path still belongs to the test and
	// is freed here. The removal below works on the selected row.
	gtk_tree_path_free(first);
	preferences->removeFolderClicked();
	topLevelNamesBecome({"Songs", "Movies"});
}

TEST_F(DesktopCore, AccountsLogInNamesDifferingInCaseAreRefusedAndAFailedSaveSendsNothing)
{
	using Vornex::Platform::Workspace;
	preferences->addFolder(Workspace::fileURL(folder("Movies")), -1);
	gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(preferences->modeMatrix[1]), TRUE);
	EXPECT_TRUE(preferences->sharingConfiguration().multiUserMode);
	EXPECT_FALSE(gtk_widget_get_visible(preferences->serverPasswordButton));

	preferences->configureUserAccounts();
	VXAccountsController* accounts = preferences->accountsController();
	ASSERT_NE(nullptr, accounts);
	accounts->addAccount();
	const int row = accounts->selectedAccount();
	accounts->setUserName(row, "alice");
	accounts->setPassword(row, "secret");
	// The configuration already holds the 64-character hash in place of the typed text, before
	// anything is saved. It is kept to show that the empty edit below leaves it alone.
	const std::string hash = preferences->sharingConfiguration().userAccounts[static_cast<std::size_t>(row)].password;
	EXPECT_EQ(64u, hash.size());
	accounts->setPassword(row, ""); // an edit ended without typing changes nothing
	EXPECT_EQ(hash, preferences->sharingConfiguration().userAccounts[static_cast<std::size_t>(row)].password);
	// The cell shows a fixed row of stars, longer than the six characters of "secret", so it does
	// not reveal the password's length.
	EXPECT_EQ("*************", accounts->passwordCellText(row));
	pumpFor(300);
	DesktopTest::snapshot(accounts->window, "accounts");
	EXPECT_TRUE(accounts->saveAndCloseClicked());
	// Closing the sheet ends its controller, so the local pointer must not be used after this
	// wait; it is fetched again for the next sheet.
	pumpUntil([&] { return preferences->accountsController() == nullptr; }, 2000);
	EXPECT_EQ(std::string::npos, readFile(dataFolder + "/Sharing.prefs").find("secret"));

	topLevelNamesBecome({"Movies"}, "alice", "secret");
	EXPECT_EQ(-666, call("listTopLevelItems", "alice", "wrong")["errorCode"].asInt());

	// "Bob" beside "bob": refused, the sheet stays open.
	preferences->configureUserAccounts();
	accounts = preferences->accountsController();
	// The names differ in case alone. Logins are compared without regard to case, unlike the
	// folder names in the test before.
	for (const char* name: {"Bob", "bob"})
	{
		accounts->addAccount();
		accounts->setUserName(accounts->selectedAccount(), name);
	}
	EXPECT_FALSE(accounts->saveAndCloseClicked());
	ASSERT_EQ(1, alertsTitled("Validation Failed"));
	EXPECT_EQ("Login field must be unique. Two accounts can't have same login.", alerts.back().text);
	// The refused save left the sheet open with both accounts in it. Cancelling has to discard
	// them, so neither may turn up in the file.
	accounts->cancelClicked();
	pumpFor(200);
	EXPECT_EQ(std::string::npos, readFile(dataFolder + "/Sharing.prefs").find("Bob"));

	// Invalidation: a new password salt.
	const std::string before = salt();
	// 0 is the answer that confirms the question; the salt would stay as it is if the alert were
	// declined.
	response = 0;
	preferences->invalidatePasswordsClicked();
	EXPECT_EQ(1, alertsTitled("This will cause all devices to forget stored passwords. Are you sure?"));
	EXPECT_TRUE(pumpUntil([&] { return salt() != before; }, 10000));

	// A save that fails (no file may grow): an alert, and the server is
	// not told to reload (it would then serve the folder).
	std::signal(SIGXFSZ, SIG_IGN);
	rlimit previous;
	::getrlimit(RLIMIT_FSIZE, &previous);
	// Just the soft limit is lowered to one byte, so the old value can be set again without
	// privileges. With SIGXFSZ ignored, a write beyond the limit fails with an error instead of
	// ending the process. The limit holds for the whole process, the server core included, so it
	// is lifted right after the one save.
	rlimit tiny = previous;
	tiny.rlim_cur = 1;
	::setrlimit(RLIMIT_FSIZE, &tiny);
	preferences->addFolder(Workspace::fileURL(folder("Shows")), -1);
	::setrlimit(RLIMIT_FSIZE, &previous);
	EXPECT_EQ(1, alertsTitled("Unable to save the sharing settings"));
	// That nothing happens cannot be polled for, so a wrongly sent reload gets a second to take
	// effect before the server's list is compared.
	pumpFor(1000);
	EXPECT_EQ((std::vector<std::string>{"Movies"}), names(call("listTopLevelItems", "alice", "secret")["result"]));
	EXPECT_EQ(std::string::npos, readFile(dataFolder + "/Sharing.prefs").find("Shows"));
}

class VerifyStandIn: public Poco::Net::HTTPRequestHandler, public Poco::Net::HTTPRequestHandlerFactory
	/// "/verify" of the service host: answers as mode says.
{
public:
	// Atomic because the test thread changes it while the HTTP server's threads read it.
	std::atomic<int> mode{0}; // 0 reachable, 1 unreachable, 2 not JSON

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
	{
		// The server deletes a handler once its request is done, so the factory returns a new
		// object each time and never itself.
		return new Handler(*this);
	}

	void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&) override
	{
	}

private:
	struct Handler: public Poco::Net::HTTPRequestHandler
	{
		explicit Handler(VerifyStandIn& owner): owner(owner) {}

		void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& reply) override
		{
			std::string body;
			Poco::StreamCopier::copyToString(request.stream(), body);
			// Read once, so the content type and the body agree even if the test changes the mode
			// in between.
			const int mode = owner.mode;
			reply.setContentType(mode == 2 ? "text/html" : "application/json");
			reply.send() << (mode == 2 ? "<html/>" : (mode == 0 ? "{\"result\": true}" : "{\"result\": false}"));
		}

		VerifyStandIn& owner;
	};
};

TEST_F(DesktopCore, SwitchesCodecAlertConnectionTestLinksAndLoginItem)
{
	// Hardware-acceleration switches reach Transcoding.prefs.
	const std::string before = readFile(dataFolder + "/Transcoding.prefs");
	const bool decoding = preferences->enableHardwareAcceleratedDecoding();
	// The setting is flipped from whatever it is at the start, so the test does not depend on the
	// default. If decoding was on, the file must afterwards contain ": false".
	gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(preferences->decodingSwitch), !decoding);
	EXPECT_EQ(!decoding, preferences->enableHardwareAcceleratedDecoding());
	const std::string afterDecoding = readFile(dataFolder + "/Transcoding.prefs");
	EXPECT_NE(before, afterDecoding);
	EXPECT_NE(std::string::npos, afterDecoding.find(std::string(": ") + (decoding ? "false" : "true"))) << afterDecoding;
	const bool encoding = preferences->enableHardwareAcceleratedEncoding();
	gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(preferences->encodingSwitch), !encoding);
	EXPECT_EQ(!encoding, preferences->enableHardwareAcceleratedEncoding());
	EXPECT_NE(afterDecoding, readFile(dataFolder + "/Transcoding.prefs"));

	// "codecMissing" turning true opens the alert once.
	response = 1; // "Not Now"
	// A copy of the real state with one value changed, so the other items the windows show keep
	// their values.
	Json::Value state = VXServerInterface::instance()->currentState();
	state["codecMissing"] = true;
	VXServerInterface::instance()->stateDidChange(state);
	// The alert belongs to the change from false to true, not to the value. Repeating true adds no
	// alert, while going back to false and then to true brings the count to 2.
	VXServerInterface::instance()->stateDidChange(state);
	pumpFor(500);
	EXPECT_EQ(1, alertsTitled("Missing Codec"));
	state["codecMissing"] = false;
	VXServerInterface::instance()->stateDidChange(state);
	state["codecMissing"] = true;
	VXServerInterface::instance()->stateDidChange(state);
	pumpFor(500);
	EXPECT_EQ(2, alertsTitled("Missing Codec"));

	// The connection test's four outcomes.
	std::string title;
	std::string message;
	// A state without a server entry means that the server is not listening, and this is reported
	// without asking the service host.
	VXServerInterface::testOutcome(Json::Value(Json::objectValue), title, message);
	EXPECT_EQ("Something on your computer seems to be preventing Quillon from listening.", message);
	VXServerInterface::testOutcome(state, title, message);
	EXPECT_EQ("Connection Test Failed", title);
	EXPECT_EQ("Couldn't perform server accessibility check.", message); // nothing on the service port yet
	std::unique_ptr<Poco::Net::HTTPServer> standIn;
	// A plain pointer, because the HTTP server takes the factory over. If port 1112 is in use on
	// this machine, the socket throws before that happens; the factory is then deleted by hand and
	// the checks that need it are left out.
	VerifyStandIn* verify = new VerifyStandIn;
	try
	{
		Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 1112));
		standIn.reset(new Poco::Net::HTTPServer(verify, socket, new Poco::Net::HTTPServerParams));
		standIn->start();
	}
	catch (Poco::Exception&)
	{
		delete verify;
		verify = nullptr;
	}
	if (verify)
	{
		verify->mode = 0;
		VXServerInterface::testOutcome(state, title, message);
		EXPECT_EQ("Connection Test Passed", title);
		EXPECT_EQ("Congratulations! Your computer seems to be accessible from internet.", message);
		verify->mode = 1;
		VXServerInterface::testOutcome(state, title, message);
		EXPECT_EQ("Sorry, your computer does not seem to be accessible from internet.", message);
		verify->mode = 2;
		VXServerInterface::testOutcome(state, title, message);
		EXPECT_EQ("Couldn't perform server accessibility check.", message);
		// Through the button: disabled while the test runs, the alert after.
		verify->mode = 0;
		preferences->testConnectionClicked();
		// The button must be insensitive as soon as the click returns, so a second test cannot
		// start beside the first. The direct testOutcome calls raised no alert, so the count
		// awaited below is 1.
		EXPECT_FALSE(gtk_widget_get_sensitive(preferences->testConnectionButton));
		EXPECT_TRUE(pumpUntil([&] { return alertsTitled("Connection Test Passed") == 1; }, 10000));
		EXPECT_TRUE(gtk_widget_get_sensitive(preferences->testConnectionButton));
		standIn->stop();
	}

	// Links reach xdg-open as one argument each.
	const std::string bin = env("HOME") + "/bin";
	const std::string record = env("HOME") + "/opened.txt";
	Poco::File(bin).createDirectories();
	{
		Poco::FileOutputStream script(bin + "/xdg-open");
		script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record << "'\n";
	}
	::chmod((bin + "/xdg-open").c_str(), 0700);
	::setenv("PATH", (bin + ":" + env("PATH")).c_str(), 1);
	VXAboutController* about = VXAboutController::controller();
	about->showWindow();
	EXPECT_EQ(about, VXAboutController::controller());
	EXPECT_EQ(std::string(QUILLON_VERSION), Widgets::text(about->versionLabel));
	pumpFor(300);
	DesktopTest::snapshot(about->window, "about");
	about->showHomePage();
	about->showOpenSource();
	preferences->VLCHintClicked();
	// Each run of the script appends one line. The three are separate processes and may finish in
	// any order, so the test counts lines and then searches for each link.
	EXPECT_TRUE(pumpUntil([&]
	{
		const std::string text = readFile(record);
		return std::count(text.begin(), text.end(), '\n') >= 3;
	}, 10000));
	const std::string opened = readFile(record);
	EXPECT_NE(std::string::npos, opened.find("1|https://www.quillon.invalid/\n")) << opened;
	EXPECT_NE(std::string::npos, opened.find("1|" + std::string(QUILLON_BINARY_DIR) + "/bin/Resources/OpenSource.txt\n")) << opened;
	EXPECT_NE(std::string::npos, opened.find("1|https://help.quillon.invalid/codecs\n")) << opened;

	// The login switch writes the autostart entry and follows its removal.
	const std::string entry = env("XDG_CONFIG_HOME") + "/autostart/Quillon.desktop";
	gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(preferences->startAtLoginSwitch), TRUE);
	ASSERT_TRUE(Poco::File(entry).exists());
	struct stat info;
	ASSERT_EQ(0, ::stat(entry.c_str(), &info));
	// The mask leaves the permission bits: the owner may read and write the entry, and nobody else
	// has access.
	EXPECT_EQ(0600u, info.st_mode & 0777);
	EXPECT_NE(std::string::npos, readFile(entry).find("Exec=\"")) << readFile(entry);
	// Removed from outside, as another program might do it. The switch has to turn itself off
	// without a click, which is why the test waits.
	Poco::File(entry).remove();
	EXPECT_TRUE(pumpUntil([&] { return !Widgets::active(preferences->startAtLoginSwitch); }, 5000));
}

} // namespace

namespace {

int rows(GtkListStore* store)
{
	return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
}

// Works for text columns only, because the value is fetched into a gchar pointer. GTK returns a
// copy that the caller must free. A missing row and an empty cell both read as "".
std::string cell(GtkListStore* store, int row, int column)
{
	GtkTreeIter iter;
	if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, row))
		return "";
	gchar* text = nullptr;
	gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, column, &text, -1);
	std::string result = text ? text : "";
	g_free(text);
	return result;
}

// The parser's result is ignored: a mistake in a literal shows up as failed expectations in the
// test that uses it.
Json::Value parseState(const std::string& text)
{
	Json::Value value;
	Json::Reader().parse(text, value);
	return value;
}

TEST(StatusWindow, ShowsAddressesClientsPlaybacksAndConversions)
{
	DesktopTest::DesktopSession session;
	if (!session.ready())
		GTEST_SKIP() << "no Xvfb or dbus-daemon";
	MainQueue::markMainThread();
	ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
	VXStatusController* status = VXStatusController::controller();
	status->showWindow();
	EXPECT_EQ(status, VXStatusController::controller());
	// No state has arrived yet, so these are the values the window opens with.
	EXPECT_TRUE(gtk_widget_get_visible(status->conversionsInactiveBox));
	EXPECT_EQ("n/a", Widgets::text(status->localAddress));

	status->stateChanged(parseState(R"({
		"ServerStateItem": {"class": "ServerStateItem", "State": "eServerRunning", "LocalPort": 45633,
			"LocalInterfaces": ["192.168.1.2", "10.0.0.2"], "RemoteInterface": "203.0.113.9"},
		"PortMappingState": {"class": "PortMappingState", "Status": "MAPPING_SUCCEEDED_DOUBLE_NAT",
			"Description": "Mapped twice", "RemotePort": 50001, "Interfaces": ["203.0.113.9", "198.51.100.1"]},
		"ManagerStateSessions": {"class": "ManagerStateSessions", "sessions": [
			{"sessionId": 2, "userName": "bob", "deviceName": "pad", "address": "10.0.0.5"},
			{"sessionId": 1, "userName": "amy", "deviceName": "phone", "address": "10.0.0.4"}]},
		"LiveTranscodingSessions": {"class": "LiveTranscodingSessions", "sessions": [
			{"sessionId": "b", "path": "/m/b.mkv", "userName": "amy", "deviceName": "phone", "address": "x", "active": true},
			{"sessionId": "a", "path": "/m/a.mkv", "userName": "amy", "deviceName": "phone", "address": "x", "active": true},
			{"sessionId": "c", "path": "/m/c.mkv", "userName": "amy", "deviceName": "phone", "address": "x", "active": false}]},
		"ItemMappings": {"class": "ItemMappings", "mappings": [
			{"mappingId": "m", "path": "/m/d.mp4", "userName": "bob", "deviceName": "pad", "address": "y", "active": true}]},
		"ConversionState.state": {"paused": true, "progress": 0.5, "secondsRemaining": 3725,
			"currentItem": {"name": "Holiday"}},
		"ConversionState.queue": [{"name": "Next"}, {"name": "Later"}]
	})"));
	EXPECT_EQ("Local Addresses:", Widgets::text(status->localAddressLabel));
	EXPECT_EQ("192.168.1.2, 10.0.0.2", Widgets::text(status->localAddress));
	EXPECT_EQ("45633", Widgets::text(status->localPort));
	// Under double NAT both addresses are shown: the first interface is the one seen from the
	// internet, the second the one on the router.
	EXPECT_EQ("203.0.113.9 (actual), 198.51.100.1 (on router)", Widgets::text(status->externalAddress));
	EXPECT_EQ("50001", Widgets::text(status->externalPort));
	EXPECT_EQ("Mapped twice", Widgets::text(status->statusMessage));
	EXPECT_TRUE(gtk_widget_get_visible(status->doubleNatHelpButton));
	ASSERT_EQ(2, rows(status->connectedUsersStore));
	// The state lists bob first, so amy in row 0 shows that the window sorts the sessions.
	EXPECT_EQ("amy", cell(status->connectedUsersStore, 0, 0));
	// Three rows from four entries: transcodings a and b, sorted although b came first, then the
	// direct mapping. Transcoding c is left out because it is not active.
	ASSERT_EQ(3, rows(status->playbackStore));
	EXPECT_EQ("/m/a.mkv", cell(status->playbackStore, 0, 1));
	EXPECT_EQ("transcode", cell(status->playbackStore, 1, 0));
	EXPECT_EQ("direct", cell(status->playbackStore, 2, 0));
	EXPECT_TRUE(gtk_widget_get_visible(status->conversionsActiveBox));
	EXPECT_EQ("Holiday", Widgets::text(status->conversionFileName));
	EXPECT_TRUE(gtk_widget_get_visible(status->conversionPaused));
	// 3725 s are 1 hour, 2 minutes and 5 seconds; minutes and seconds are padded to two digits.
	EXPECT_EQ("1:02:05", Widgets::text(status->conversionTimeRemaining));
	EXPECT_EQ(2, rows(status->conversionQueueStore));
	DesktopTest::snapshot(status->window, "status-busy");

	// Stopped, no mapping, no conversion: the plain forms.
	status->stateChanged(parseState(R"({
		"ServerStateItem": {"class": "ServerStateItem", "State": "eServerStopped", "LocalPort": 45633,
			"LocalInterfaces": ["192.168.1.2"], "RemoteInterface": "203.0.113.9"},
		"ConversionState.state": {"paused": false, "progress": 0, "secondsRemaining": -1, "currentItem": null},
		"ConversionState.queue": []
	})"));
	EXPECT_EQ("Local Address:", Widgets::text(status->localAddressLabel));
	// Without a port mapping entry the external address is the plain RemoteInterface, and the
	// external port is the local one, 45633.
	EXPECT_EQ("203.0.113.9", Widgets::text(status->externalAddress));
	EXPECT_EQ("45633", Widgets::text(status->externalPort));
	EXPECT_EQ("Server Not Running", Widgets::text(status->statusMessage));
	EXPECT_FALSE(gtk_widget_get_visible(status->doubleNatHelpButton));
	// The new state has no session lists at all. It replaces the former one instead of being
	// merged into it, so the old rows must go.
	EXPECT_EQ(0, rows(status->playbackStore));
	EXPECT_TRUE(gtk_widget_get_visible(status->conversionsInactiveBox));

	// Both shared objects are closed while the session's display and bus still exist; the session
	// is destroyed when the test returns.
	VXStatusController::closeOpen();
	VXServerInterface::close();
}

TEST(PreferencesWindow, ALongMappingMessageWrapsInsteadOfWideningTheWindow)
{
	DesktopTest::DesktopSession session;
	if (!session.ready())
		GTEST_SKIP() << "no Xvfb or dbus-daemon";
	MainQueue::markMainThread();
	ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
	std::unique_ptr<VXPreferencesController> preferences(VXPreferencesController::controller());
	preferences->showControllerWindow(false);
	pumpFor(300);
	// Measured after the loop has run for a while, since GTK allocates a width only once the
	// window has been laid out.
	const int before = gtk_widget_get_allocated_width(preferences->window);
	// The longest messages the mapping publishes, with the double-NAT button beside them.
	for (const char* description: {"UPnP port mapping not possible. The server is not reachable directly from the internet.",
		"NAT-PMP not authorized. Please enable NAT-PMP in Airport Utility."})
	{
		// The description is spliced into the JSON text unescaped, which works because neither
		// message contains a quote or a backslash.
		preferences->updateStatusForServerState(parseState(std::string(R"({
			"ServerStateItem": {"class": "ServerStateItem", "State": "eServerRunning", "LocalPort": 45633},
			"PortMappingState": {"class": "PortMappingState", "Status": "MAPPING_SUCCEEDED_DOUBLE_NAT",
				"Description": ")") + description + R"(", "RemotePort": 0, "Interfaces": []}})"));
		EXPECT_EQ(description, Widgets::text(preferences->portMappingStatusField));
		pumpFor(300);
		// The window may be as wide as before, or up to 600 pixels if it was narrower; a message
		// that did not wrap would push it beyond that.
		EXPECT_LE(gtk_widget_get_allocated_width(preferences->window), std::max(before, 600)) << description;
	}
	DesktopTest::snapshot(preferences->window, "preferences-long-mapping-message");
	// The window has to go before the server interface is closed and the session's display ends.
	preferences.reset();
	VXServerInterface::close();
}

} // namespace
