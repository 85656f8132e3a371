#ifndef Quillon_UI_VXStartupController_INCLUDED
#define Quillon_UI_VXStartupController_INCLUDED

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

typedef struct _GtkWidget GtkWidget;

namespace Quillon {
namespace UI {

class StatusItem;
class VXPreferencesController;

class VXStartupController
	/// The application's controller on the main thread: the status item and
	/// its menu, one running copy, the server start on a background thread,
	/// the icon that follows the server state, the menu's actions and the
	/// two occasions on which the preferences window opens by itself (the
	/// first launch, a codec reported missing), and the orderly end.
{
public:
	VXStartupController(int& argc, char**& argv);
	~VXStartupController();

	void awakeFromNib();
		/// Start-up: status item, single-instance check, background start.

	void initApplication();
		/// The background start (its own thread).

	void willTerminate();
		/// Closes the server interface and stops the core (or, for a refused
		/// copy, only the relauncher).

	void terminate();
		/// willTerminate() once, then the application loop ends.

	void stateChanged(const Json::Value& state);
		/// The state block: the icon, then the missing-codec reaction.

	void updateIcon();

	void showPreferencesController(bool missingCodec);
	void preferencesSelected();
	void conversionFolderSelected();
	void serverStatusSelected();
	void aboutSelected();

	bool initializing() const;
	bool running() const;
	bool aborted() const;
	int exitStatus() const;
	StatusItem* statusItem() const;
	VXPreferencesController* preferencesController() const;
	GtkWidget* statusMenu() const;

	static int compareVersions(const std::string& first, const std::string& second);
		/// -1, 0 or 1 by the leading numbers of the two texts.

	static bool alreadyRunning();
		/// Another copy holds the single-instance lock.

private:
	VXStartupController(const VXStartupController&) = delete;
	VXStartupController& operator=(const VXStartupController&) = delete;

	void addStatusMenu();
	void startFailed();

	int& _argc;
	char**& _argv;
	GtkWidget* _statusMenu;
	std::unique_ptr<StatusItem> _statusItem;
	std::unique_ptr<VXPreferencesController> _preferencesController;
	unsigned _token;
	bool _initializing;
	bool _running;
	bool _lastIconRunning;
	bool _aborted;
	bool _lastMissingCodec;
	bool _terminated;
	bool _stopped;
	std::thread _stopper;
	int _exitStatus;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_VXStartupController_INCLUDED
