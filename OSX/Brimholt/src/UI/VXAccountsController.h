#ifndef Quillon_UI_VXAccountsController_INCLUDED
#define Quillon_UI_VXAccountsController_INCLUDED

#include "Vornex/Tindral/Model/SharingConfiguration.h"

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkListStore GtkListStore;

namespace Quillon {
namespace UI {

class VXAccountsController
	/// The user-accounts sheet of the preferences window: edits the opener's
	/// sharing settings in place (login names, password hashes, folder
	/// rights); saving and telling the server is the opener's close block.
{
public:
	static VXAccountsController* controller();
	~VXAccountsController();

	void setSharingConfiguration(Vornex::Tindral::Model::SharingConfiguration* configuration);
	void setCloseBlock(const std::function<void(bool saved)>& block);

	void addAccount();
	void removeAccount();
	void clearPassword();
	void foldersMatrixSelector(int tag);
	void cancelClicked();
	bool saveAndCloseClicked();
		/// False (alert shown, sheet stays) when a login name is empty or
		/// repeated (ignoring case, as the server matches names).
	static std::string validate(const Vornex::Tindral::Model::SharingConfiguration& configuration);
		/// The validation message, or empty.

	void selectAccount(int row);
	int selectedAccount() const;
	void setUserName(int row, const std::string& name);
	void setPassword(int row, const std::string& password);
		/// An empty entry changes nothing; else the hash is stored.
	void setFolderAllowed(int folderRow, bool allowed);
	void userAccountSelectionChanged();
	std::string passwordCellText(int row) const;

	GtkWidget* window;
	GtkWidget* accountsTableView;
	GtkListStore* accountsStore;
	GtkWidget* foldersTableView;
	GtkListStore* foldersStore;
	GtkWidget* foldersMatrix[2];
	GtkWidget* removeButton;
	GtkWidget* clearPasswordButton;

private:
	VXAccountsController();
	void reloadAccounts();
	void reloadFolders();

	Vornex::Tindral::Model::SharingConfiguration* _sharingConfiguration;
	std::function<void(bool)> _closeBlock;
	bool _updating;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_VXAccountsController_INCLUDED
