#include "UI/VXAccountsController.h"

#include "UI/Alert.h"
#include "UI/Widgets.h"

#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Platform/SystemLog.h"

#include <gtk/gtk.h>

#include <set>

namespace Quillon {
namespace UI {

using Vornex::Tindral::Model::SharingConfiguration;

namespace {

enum
{
	ACCOUNT_NAME,
	ACCOUNT_PASSWORD,
	ACCOUNT_EDITABLE,
	ACCOUNT_COLUMNS
};

enum
{
	FOLDER_ALLOWED,
	FOLDER_NAME,
	FOLDER_COLUMNS
};

std::string lowerCase(const std::string& text)
{
	// As the server compares names.
	return Vornex::Foundation::String(text).toLowerCase();
}

void pack(GtkWidget* box, GtkWidget* widget)
{
	gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
}

} // namespace

VXAccountsController* VXAccountsController::controller()
{
	return new VXAccountsController;
}

VXAccountsController::VXAccountsController():
	_sharingConfiguration(nullptr),
	_updating(false)
{
	window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(window), "User Accounts");
	gtk_window_set_modal(GTK_WINDOW(window), TRUE);
	gtk_window_set_default_size(GTK_WINDOW(window), 520, 360);
	g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean
	{
		static_cast<VXAccountsController*>(self)->cancelClicked();
		return TRUE;
	}), this);
	GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_set_border_width(GTK_CONTAINER(page), 12);
	gtk_container_add(GTK_CONTAINER(window), page);
	GtkWidget* tables = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
	gtk_box_pack_start(GTK_BOX(page), tables, TRUE, TRUE, 0);

	accountsStore = gtk_list_store_new(ACCOUNT_COLUMNS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN);
	accountsTableView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(accountsStore));
	g_object_unref(accountsStore);
	GtkCellRenderer* nameCell = gtk_cell_renderer_text_new();
	g_signal_connect(nameCell, "edited", G_CALLBACK(+[](GtkCellRendererText*, gchar* path, gchar* text, gpointer self)
	{
		static_cast<VXAccountsController*>(self)->setUserName(std::atoi(path), text ? text : "");
	}), this);
	GtkTreeViewColumn* nameColumn = gtk_tree_view_column_new_with_attributes("Login",
		nameCell, "text", ACCOUNT_NAME, "editable", ACCOUNT_EDITABLE, nullptr);
	// The master account's name is grey unless its row is selected.
	gtk_tree_view_column_set_cell_data_func(nameColumn, nameCell, +[](GtkTreeViewColumn*, GtkCellRenderer* cell,
		GtkTreeModel* model, GtkTreeIter* iter, gpointer self)
	{
		gboolean editable = TRUE;
		gtk_tree_model_get(model, iter, ACCOUNT_EDITABLE, &editable, -1);
		VXAccountsController* controller = static_cast<VXAccountsController*>(self);
		const bool selected = gtk_tree_selection_iter_is_selected(
			gtk_tree_view_get_selection(GTK_TREE_VIEW(controller->accountsTableView)), iter);
		g_object_set(cell, "foreground", !editable && !selected ? "grey" : "black", nullptr);
	}, this, nullptr);
	gtk_tree_view_append_column(GTK_TREE_VIEW(accountsTableView), nameColumn);
	GtkCellRenderer* passwordCell = gtk_cell_renderer_text_new();
	g_object_set(passwordCell, "editable", TRUE, nullptr);
	g_signal_connect(passwordCell, "editing-started", G_CALLBACK(+[](GtkCellRenderer*, GtkCellEditable* editable, gchar*, gpointer)
	{
		// Editing starts empty and masked.
		if (GTK_IS_ENTRY(editable))
		{
			gtk_entry_set_text(GTK_ENTRY(editable), "");
			gtk_entry_set_visibility(GTK_ENTRY(editable), FALSE);
		}
	}), this);
	g_signal_connect(passwordCell, "edited", G_CALLBACK(+[](GtkCellRendererText*, gchar* path, gchar* text, gpointer self)
	{
		static_cast<VXAccountsController*>(self)->setPassword(std::atoi(path), text ? text : "");
	}), this);
	GtkTreeViewColumn* passwordColumn = gtk_tree_view_column_new_with_attributes("Password", passwordCell, "text",
		ACCOUNT_PASSWORD, nullptr);
	// "no password" stands out: yellow on a selected row, else red.
	gtk_tree_view_column_set_cell_data_func(passwordColumn, passwordCell, +[](GtkTreeViewColumn*, GtkCellRenderer* cell,
		GtkTreeModel* model, GtkTreeIter* iter, gpointer self)
	{
		gchar* text = nullptr;
		gtk_tree_model_get(model, iter, ACCOUNT_PASSWORD, &text, -1);
		VXAccountsController* controller = static_cast<VXAccountsController*>(self);
		const bool selected = gtk_tree_selection_iter_is_selected(
			gtk_tree_view_get_selection(GTK_TREE_VIEW(controller->accountsTableView)), iter);
		const bool none = text && std::string(text) == "no password";
		g_object_set(cell, "foreground", none ? (selected ? "yellow" : "red") : "black", nullptr);
		g_free(text);
	}, this, nullptr);
	gtk_tree_view_append_column(GTK_TREE_VIEW(accountsTableView), passwordColumn);
	g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(accountsTableView)), "changed",
		G_CALLBACK(+[](GtkTreeSelection*, gpointer self)
	{
		VXAccountsController* controller = static_cast<VXAccountsController*>(self);
		if (!controller->_updating)
			controller->userAccountSelectionChanged();
	}), this);
	GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
	gtk_container_add(GTK_CONTAINER(scroller), accountsTableView);
	gtk_box_pack_start(GTK_BOX(tables), scroller, TRUE, TRUE, 0);

	GtkWidget* rights = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
	foldersMatrix[0] = gtk_radio_button_new_with_label(nullptr, "All folders");
	foldersMatrix[1] = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(foldersMatrix[0]), "Chosen folders only");
	for (int tag = 0; tag < 2; ++tag)
	{
		GtkWidget* cell = foldersMatrix[tag];
		Widgets::onSignal(cell, "toggled", [this, cell, tag]
		{
			if (Widgets::active(cell) && !_updating)
				foldersMatrixSelector(tag);
		});
		pack(rights, cell);
	}
	foldersStore = gtk_list_store_new(FOLDER_COLUMNS, G_TYPE_BOOLEAN, G_TYPE_STRING);
	foldersTableView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(foldersStore));
	g_object_unref(foldersStore);
	GtkCellRenderer* allowedCell = gtk_cell_renderer_toggle_new();
	g_signal_connect(allowedCell, "toggled", G_CALLBACK(+[](GtkCellRendererToggle* cell, gchar* path, gpointer self)
	{
		static_cast<VXAccountsController*>(self)->setFolderAllowed(std::atoi(path), !gtk_cell_renderer_toggle_get_active(cell));
	}), this);
	gtk_tree_view_append_column(GTK_TREE_VIEW(foldersTableView),
		gtk_tree_view_column_new_with_attributes("", allowedCell, "active", FOLDER_ALLOWED, nullptr));
	gtk_tree_view_append_column(GTK_TREE_VIEW(foldersTableView),
		gtk_tree_view_column_new_with_attributes("Folder", gtk_cell_renderer_text_new(), "text", FOLDER_NAME, nullptr));
	gtk_box_pack_start(GTK_BOX(rights), foldersTableView, TRUE, TRUE, 0);
	gtk_box_pack_start(GTK_BOX(tables), rights, TRUE, TRUE, 0);

	GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
	pack(line, Widgets::button("Add", [this] { addAccount(); }));
	removeButton = Widgets::button("Remove", [this] { removeAccount(); });
	clearPasswordButton = Widgets::button("Clear Password", [this] { clearPassword(); });
	pack(line, removeButton);
	pack(line, clearPasswordButton);
	GtkWidget* save = Widgets::button("Save", [this] { saveAndCloseClicked(); });
	gtk_box_pack_end(GTK_BOX(line), save, FALSE, FALSE, 0);
	gtk_box_pack_end(GTK_BOX(line), Widgets::button("Cancel", [this] { cancelClicked(); }), FALSE, FALSE, 0);
	pack(page, line);
	gtk_widget_show_all(page);
}

VXAccountsController::~VXAccountsController()
{
	gtk_widget_destroy(window);
	Vornex::Platform::SystemLog::write("VXAccountsController dealloc");
}

void VXAccountsController::setSharingConfiguration(SharingConfiguration* configuration)
{
	_sharingConfiguration = configuration;
	// Window load: the first account selected.
	reloadAccounts();
	selectAccount(_sharingConfiguration->userAccounts.empty() ? -1 : 0);
}

void VXAccountsController::setCloseBlock(const std::function<void(bool)>& block)
{
	_closeBlock = block;
}

std::string VXAccountsController::passwordCellText(int row) const
{
	return _sharingConfiguration->userAccounts[static_cast<std::size_t>(row)].password.empty() ? "no password" : "*************";
}

void VXAccountsController::reloadAccounts()
{
	_updating = true;
	gtk_list_store_clear(accountsStore);
	int row = 0;
	for (const SharingConfiguration::UserAccount& account: _sharingConfiguration->userAccounts)
	{
		GtkTreeIter iter;
		gtk_list_store_append(accountsStore, &iter);
		gtk_list_store_set(accountsStore, &iter, ACCOUNT_NAME, account.userName.c_str(), ACCOUNT_PASSWORD,
			passwordCellText(row++).c_str(), ACCOUNT_EDITABLE, account.id != SharingConfiguration::UserAccount::MASTER_ID, -1);
	}
	_updating = false;
}

void VXAccountsController::reloadFolders()
{
	gtk_list_store_clear(foldersStore);
	const int selected = selectedAccount();
	for (const SharingConfiguration::SharedFolder& folder: _sharingConfiguration->sharedFolders)
	{
		const bool allowed = selected >= 0
			&& _sharingConfiguration->userAccounts[static_cast<std::size_t>(selected)].canAccessFolder(folder.id);
		GtkTreeIter iter;
		gtk_list_store_append(foldersStore, &iter);
		gtk_list_store_set(foldersStore, &iter, FOLDER_ALLOWED, allowed, FOLDER_NAME, folder.displayName.c_str(), -1);
	}
}

int VXAccountsController::selectedAccount() const
{
	GtkTreeModel* model = nullptr;
	GtkTreeIter iter;
	if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(accountsTableView)), &model, &iter))
		return -1;
	GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
	const int row = gtk_tree_path_get_indices(path)[0];
	gtk_tree_path_free(path);
	return row;
}

void VXAccountsController::selectAccount(int row)
{
	GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(accountsTableView));
	_updating = true;
	gtk_tree_selection_unselect_all(selection);
	if (row >= 0)
	{
		GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
		gtk_tree_selection_select_path(selection, path);
		gtk_tree_path_free(path);
	}
	_updating = false;
	userAccountSelectionChanged();
}

void VXAccountsController::userAccountSelectionChanged()
{
	reloadFolders();
	const int row = selectedAccount();
	const bool selected = row >= 0;
	_updating = true;
	gtk_widget_set_sensitive(foldersTableView, selected);
	for (GtkWidget* widget: {foldersMatrix[0], foldersMatrix[1], removeButton, clearPasswordButton})
		gtk_widget_set_sensitive(widget, selected);
	if (selected)
	{
		const SharingConfiguration::UserAccount& account = _sharingConfiguration->userAccounts[static_cast<std::size_t>(row)];
		const bool master = account.id == SharingConfiguration::UserAccount::MASTER_ID;
		const bool chosen = !account.accessAllFolders && !master;
		Widgets::setActive(foldersMatrix[chosen ? 1 : 0], true);
		gtk_widget_set_sensitive(foldersTableView, chosen);
		gtk_widget_set_sensitive(foldersMatrix[0], !master);
		gtk_widget_set_sensitive(foldersMatrix[1], !master);
		gtk_widget_set_sensitive(removeButton, !master);
		gtk_widget_set_sensitive(clearPasswordButton, !account.password.empty());
	}
	_updating = false;
}

void VXAccountsController::setFolderAllowed(int folderRow, bool allowed)
{
	const int row = selectedAccount();
	if (row < 0 || folderRow < 0 || folderRow >= static_cast<int>(_sharingConfiguration->sharedFolders.size()))
		return;
	SharingConfiguration::UserAccount& account = _sharingConfiguration->userAccounts[static_cast<std::size_t>(row)];
	const auto& id = _sharingConfiguration->sharedFolders[static_cast<std::size_t>(folderRow)].id;
	if (allowed)
		account.allowedFolders->insert(id);
	else
		account.allowedFolders->erase(id);
	reloadFolders();
}

void VXAccountsController::setUserName(int row, const std::string& name)
{
	if (row < 0 || row >= static_cast<int>(_sharingConfiguration->userAccounts.size()))
		return;
	SharingConfiguration::UserAccount& account = _sharingConfiguration->userAccounts[static_cast<std::size_t>(row)];
	if (account.id == SharingConfiguration::UserAccount::MASTER_ID)
		return;
	account.userName = name;
	reloadAccounts();
	selectAccount(row);
}

void VXAccountsController::setPassword(int row, const std::string& password)
{
	if (row < 0 || row >= static_cast<int>(_sharingConfiguration->userAccounts.size()))
		return;
	// An edit ended without typing keeps the password; "Clear Password"
	// removes it.
	if (password.empty())
		return;
	_sharingConfiguration->userAccounts[static_cast<std::size_t>(row)].password = Vornex::Foundation::Crypto::encryptPassword(password);
	reloadAccounts();
	selectAccount(row);
}

void VXAccountsController::foldersMatrixSelector(int tag)
{
	const int row = selectedAccount();
	if (row < 0)
		return;
	_sharingConfiguration->userAccounts[static_cast<std::size_t>(row)].accessAllFolders = tag == 0;
	userAccountSelectionChanged();
}

void VXAccountsController::addAccount()
{
	_sharingConfiguration->userAccounts.push_back(SharingConfiguration::UserAccount());
	reloadAccounts();
	const int row = static_cast<int>(_sharingConfiguration->userAccounts.size()) - 1;
	selectAccount(row);
	if (gtk_widget_get_realized(accountsTableView))
	{
		GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
		gtk_tree_view_set_cursor(GTK_TREE_VIEW(accountsTableView), path,
			gtk_tree_view_get_column(GTK_TREE_VIEW(accountsTableView), 0), TRUE);
		gtk_tree_path_free(path);
	}
}

void VXAccountsController::removeAccount()
{
	const int row = selectedAccount();
	if (row < 0)
		return;
	auto& accounts = _sharingConfiguration->userAccounts;
	if (accounts[static_cast<std::size_t>(row)].id == SharingConfiguration::UserAccount::MASTER_ID)
		return;
	accounts->erase(accounts->begin() + row);
	reloadAccounts();
	selectAccount(-1);
}

void VXAccountsController::clearPassword()
{
	const int row = selectedAccount();
	if (row < 0)
		return;
	_sharingConfiguration->userAccounts[static_cast<std::size_t>(row)].password.clear();
	reloadAccounts();
	selectAccount(row);
}

std::string VXAccountsController::validate(const SharingConfiguration& configuration)
{
	std::string message;
	std::set<std::string> seen;
	for (const SharingConfiguration::UserAccount& account: configuration.userAccounts)
	{
		if (account.userName.empty())
			return "Login field may not be empty.";
		// The server finds accounts by name ignoring case: names that
		// differ only in case would shadow each other.
		if (!seen.insert(lowerCase(account.userName)).second)
			message = "Login field must be unique. Two accounts can't have same login.";
	}
	return message;
}

bool VXAccountsController::saveAndCloseClicked()
{
	const std::string message = validate(*_sharingConfiguration);
	if (!message.empty())
	{
		Alert{"Validation Failed", message, {"Continue"}}.run(GTK_WINDOW(window));
		return false;
	}
	if (_closeBlock)
		_closeBlock(true);
	return true;
}

void VXAccountsController::cancelClicked()
{
	_sharingConfiguration->load();
	if (_closeBlock)
		_closeBlock(false);
}

} } // namespace Quillon::UI
