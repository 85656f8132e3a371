#ifndef Quillon_UI_VXPreferencesController_INCLUDED
#define Quillon_UI_VXPreferencesController_INCLUDED

#include "Vornex/Tindral/Model/SharingConfiguration.h"

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkListStore GtkListStore;

namespace Quillon {
namespace UI {

class VXAccountsController;
class VXLoginItems;

class VXPreferencesController
	/// The preferences window: the server switches, status line and PIN,
	/// the custom port, the connection test, the codec hints, hardware
	/// acceleration and logs ("Server" and "Advanced"), and the sharing
	/// settings ("Sharing"): folders, access mode, server password, user
	/// accounts, conversion folder, invalidation of stored passwords. Every
	/// sharing change is saved to "Sharing.prefs" and the server told to
	/// reload it. Main thread only.
{
public:
	static VXPreferencesController* controller();
		/// A new controller; its window is built at once.

	~VXPreferencesController();

	void showControllerWindow(bool missingCodec);
	void setCloseBlock(const std::function<void()>& block);

	// Server half.
	void serverRunningSelector();
	void enableAccessFromInternetSelected();
	void enableAutomaticPortMappigSelected();
	void listenOnCustomPortChanged();
	void testConnectionClicked();
	void doubleNATInfoClicked();
	void VLCHintClicked();
	void hardwareAccelerationInfoClicked();
	void createArchiveClicked();
	void showLogsInFinderClicked();
	void showServerStatus();
	void missingCodec();
	void updateStatusForServerState(const Json::Value& state);
	void updateCustomPort();
	void setCustomPort(int port);
	int customPort() const;
	static bool validateCustomPort(const std::string& text, int& port, std::string& error);
		/// Accepts 1024 to 55000; else the error text names the range.
	static std::string formatServerPin(const std::string& pin);
	bool hardwareAccelerationAvailable() const;
	bool enableHardwareAcceleratedDecoding() const;
	void setEnableHardwareAcceleratedDecoding(bool on);
	bool enableHardwareAcceleratedEncoding() const;
	void setEnableHardwareAcceleratedEncoding(bool on);

	// Sharing half.
	bool sharingConfigurationDidChange();
		/// Saves and tells the server; a failed save shows an alert and
		/// sends nothing (false).
	void updateUI();
	void reloadFolders();
	void addFolder(const std::string& url, int index);
	std::string folderName(const std::string& baseName) const;
	void addFolderClicked();
	void removeFolderClicked();
	void renameFolder(int row, const std::string& name);
	void modeMatrixSelector(int tag);
	void changePasswordClicked();
	void confirmPasswordChange(const std::string& password);
	void configureUserAccounts();
	void invalidatePasswordsClicked();
	void changeConversionFolder(const std::string& url);
	void changeConversionFolderClicked();
	void showConversionFolderClicked();

	enum DropType
	{
		DROP_ROWS,
		DROP_PATHS
	};
	bool validateDrop(DropType type, const std::vector<std::string>& paths, bool ontoRow) const;
	bool acceptDropRows(const std::vector<int>& rows, int dropRow);
		/// Moves the first dragged row before dropRow.
	bool acceptDropPaths(const std::vector<std::string>& paths, int dropRow);

	Vornex::Tindral::Model::SharingConfiguration& sharingConfiguration();
	VXAccountsController* accountsController() const;

	GtkWidget* window;
	GtkWidget* serverRunningControl[2];
	GtkWidget* portMappingStatusField;
	GtkWidget* doubleNATInfoButton;
	GtkWidget* enableAccessFromInternet;
	GtkWidget* enableAutomaticPortMapping;
	GtkWidget* serverPinLabel;
	GtkWidget* serverPinField;
	GtkWidget* testConnectionButton;
	GtkWidget* listenOnCustomPort;
	GtkWidget* customPortField;
	GtkWidget* customPortError;
	GtkWidget* vlcTipContainer;
	GtkWidget* vlcTipLabel;
	GtkWidget* decodingSwitch;
	GtkWidget* encodingSwitch;
	GtkWidget* startAtLoginSwitch;
	GtkWidget* foldersTableView;
	GtkListStore* foldersStore;
	GtkWidget* modeMatrix[2];
	GtkWidget* serverPasswordLabel;
	GtkWidget* serverPasswordButton;
	GtkWidget* userAccountsButton;
	GtkWidget* conversionPathField;

private:
	VXPreferencesController();
	void build();
	void buildServerPage(GtkWidget* notebook);
	void buildSharingPage(GtkWidget* notebook);
	void buildAdvancedPage(GtkWidget* notebook);
	void windowWillClose();
	void showVLCHint(int status);

	std::function<void()> _closeBlock;
	unsigned _token;
	int _customPort;
	bool _updating;
	Vornex::Tindral::Model::SharingConfiguration _sharingConfiguration;
	std::unique_ptr<VXAccountsController> _accountsController;
	std::unique_ptr<VXLoginItems> _loginItems;
	std::shared_ptr<bool> _alive;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_VXPreferencesController_INCLUDED
