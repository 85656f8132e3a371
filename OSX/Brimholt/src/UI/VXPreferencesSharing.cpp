// The sharing half of the preferences window.

#include "UI/VXPreferencesController.h"

#include "UI/Alert.h"
#include "UI/VXAccountsController.h"
#include "UI/VXServerInterface.h"
#include "UI/Widgets.h"

#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Platform/Workspace.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace Quillon {
namespace UI {

using Vornex::Platform::Workspace;
using Vornex::Tindral::Model::SharingConfiguration;

namespace {

enum
{
	COLUMN_NAME,
	COLUMN_PATH,
	COLUMN_COUNT
};

// GTK hands these back as info in drag-data-received, to tell a dragged row from dropped folders.
enum
{
	TARGET_ROWS,
	TARGET_URIS
};

// Read permission is needed to list a folder and execute permission to enter it. stat follows
// links, so a link to a folder passes.
bool readableFolder(const std::string& path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

std::string pathOfURL(const std::string& url)
{
	gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
	std::string result = path ? path : url;
	g_free(path);
	return result;
}

void pack(GtkWidget* box, GtkWidget* widget)
{
	gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
}

// Gives the index of the selected row, or -1 with no selection. The list is flat, so the path has
// a single index, which is also the position in sharedFolders because reloadFolders() fills the
// store in that order.
int selectedRow(GtkWidget* tree)
{
	GtkTreeModel* model = nullptr;
	GtkTreeIter iter;
	if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), &model, &iter))
		return -1;
	GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
	const int row = gtk_tree_path_get_indices(path)[0];
	gtk_tree_path_free(path);
	return row;
}

} // namespace

// Runs from build() before the configuration is loaded, so the table, the password label and the
// conversion path start empty and are filled by reloadFolders() and updateUI().
void VXPreferencesController::buildSharingPage(GtkWidget* notebook)
{
	GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_set_border_width(GTK_CONTAINER(page), 12);

	foldersStore = gtk_list_store_new(COLUMN_COUNT, G_TYPE_STRING, G_TYPE_STRING);
	foldersTableView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(foldersStore));
	// The view holds its own reference, so this gives up ours; foldersStore is then kept alive by
	// foldersTableView.
	g_object_unref(foldersStore);
	GtkCellRenderer* nameCell = gtk_cell_renderer_text_new();
	g_object_set(nameCell, "editable", TRUE, nullptr);
	// GTK passes the row as a path string, which in a flat list is the plain index, 2 for the
	// third row. The cell does not store the new text itself; it appears once renameFolder() has
	// led to a refill of the store.
	g_signal_connect(nameCell, "edited", G_CALLBACK(+[](GtkCellRendererText*, gchar* path, gchar* text, gpointer self)
	{
		static_cast<VXPreferencesController*>(self)->renameFolder(std::atoi(path), text ? text : "");
	}), this);
	gtk_tree_view_append_column(GTK_TREE_VIEW(foldersTableView),
		gtk_tree_view_column_new_with_attributes("Name", nameCell, "text", COLUMN_NAME, nullptr));
	gtk_tree_view_append_column(GTK_TREE_VIEW(foldersTableView),
		gtk_tree_view_column_new_with_attributes("Folder", gtk_cell_renderer_text_new(), "text", COLUMN_PATH, nullptr));

	// Rows move within the table; folders come in as URI lists.
	GtkTargetEntry source[] = {{const_cast<gchar*>("QuillonRows"), GTK_TARGET_SAME_WIDGET, TARGET_ROWS}};
	GtkTargetEntry destination[] = {{const_cast<gchar*>("QuillonRows"), GTK_TARGET_SAME_WIDGET, TARGET_ROWS},
		{const_cast<gchar*>("text/uri-list"), 0, TARGET_URIS}};
	gtk_drag_source_set(foldersTableView, GDK_BUTTON1_MASK, source, 1, GDK_ACTION_MOVE);
	gtk_drag_dest_set(foldersTableView, GTK_DEST_DEFAULT_ALL, destination, 2, GdkDragAction(GDK_ACTION_MOVE | GDK_ACTION_COPY));
	// The payload is the row number as text. With nothing selected that is -1, which
	// acceptDropRows() refuses.
	g_signal_connect(foldersTableView, "drag-data-get", G_CALLBACK(+[](GtkWidget* tree, GdkDragContext*,
		GtkSelectionData* data, guint, guint, gpointer)
	{
		const std::string rows = std::to_string(selectedRow(tree));
		gtk_selection_data_set(data, gdk_atom_intern_static_string("QuillonRows"), 8,
			reinterpret_cast<const guchar*>(rows.c_str()), static_cast<gint>(rows.size()));
	}), this);
	g_signal_connect(foldersTableView, "drag-data-received", G_CALLBACK(+[](GtkWidget* tree, GdkDragContext* context,
		gint x, gint y, GtkSelectionData* data, guint info, guint time, gpointer self)
	{
		VXPreferencesController* controller = static_cast<VXPreferencesController*>(self);
		GtkTreePath* path = nullptr;
		GtkTreeViewDropPosition position = GTK_TREE_VIEW_DROP_AFTER;
		int dropRow = static_cast<int>(controller->sharingConfiguration().sharedFolders.size());
		bool ontoRow = false;
		if (gtk_tree_view_get_dest_row_at_pos(GTK_TREE_VIEW(tree), x, y, &path, &position))
		{
			const int row = gtk_tree_path_get_indices(path)[0];
			gtk_tree_path_free(path);
			ontoRow = position == GTK_TREE_VIEW_DROP_INTO_OR_BEFORE || position == GTK_TREE_VIEW_DROP_INTO_OR_AFTER;
			// dropRow is the index to insert before: a drop before row 2 gives 2, after row 2
			// gives 3. The two into positions also yield a number, but ontoRow makes
			// validateDrop() refuse them.
			dropRow = position == GTK_TREE_VIEW_DROP_BEFORE ? row : row + 1;
		}
		bool accepted = false;
		const guchar* bytes = gtk_selection_data_get_data(data);
		const int length = gtk_selection_data_get_length(data);
		if (info == TARGET_ROWS && bytes && length > 0)
		{
			std::vector<int> rows;
			std::istringstream text(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
			for (int value; text >> value;)
				rows.push_back(value);
			if (controller->validateDrop(DROP_ROWS, {}, ontoRow))
				accepted = controller->acceptDropRows(rows, dropRow);
		}
		else if (info == TARGET_URIS)
		{
			std::vector<std::string> paths;
			// Null when the data holds no URIs. The loop then does nothing, g_strfreev accepts the
			// null, and validateDrop() refuses the empty list.
			gchar** uris = gtk_selection_data_get_uris(data);
			for (gchar** uri = uris; uri && *uri; ++uri)
				paths.push_back(pathOfURL(*uri));
			g_strfreev(uris);
			if (controller->validateDrop(DROP_PATHS, paths, ontoRow))
				accepted = controller->acceptDropPaths(paths, dropRow);
		}
		gtk_drag_finish(context, accepted, FALSE, time);
		// Keeps the tree view's own handler, which runs after this one, from working on the same
		// drop.
		g_signal_stop_emission_by_name(tree, "drag-data-received");
	}), this);

	GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
	gtk_widget_set_size_request(scroller, -1, 160);
	gtk_container_add(GTK_CONTAINER(scroller), foldersTableView);
	gtk_box_pack_start(GTK_BOX(page), scroller, TRUE, TRUE, 0);

	GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
	pack(line, Widgets::button("Add Folder…", [this] { addFolderClicked(); }));
	pack(line, Widgets::button("Remove", [this] { removeFolderClicked(); }));
	pack(page, line);

	line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
	modeMatrix[0] = gtk_radio_button_new_with_label(nullptr, "One server password");
	modeMatrix[1] = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(modeMatrix[0]), "User accounts");
	for (int tag = 0; tag < 2; ++tag)
	{
		GtkWidget* cell = modeMatrix[tag];
		Widgets::onSignal(cell, "toggled", [this, cell, tag]
		{
			if (Widgets::active(cell))
				modeMatrixSelector(tag);
		});
		pack(line, cell);
	}
	pack(page, line);

	line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
	serverPasswordLabel = Widgets::label("");
	serverPasswordButton = Widgets::button("Change Password…", [this] { changePasswordClicked(); });
	userAccountsButton = Widgets::button("User Accounts…", [this] { configureUserAccounts(); });
	pack(line, serverPasswordLabel);
	pack(line, serverPasswordButton);
	pack(line, userAccountsButton);
	pack(line, Widgets::button("Invalidate Stored Passwords…", [this] { invalidatePasswordsClicked(); }));
	pack(page, line);

	line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
	pack(line, Widgets::label("Conversion folder:"));
	conversionPathField = Widgets::label("");
	gtk_label_set_ellipsize(GTK_LABEL(conversionPathField), PANGO_ELLIPSIZE_MIDDLE);
	pack(line, conversionPathField);
	pack(line, Widgets::button("Change…", [this] { changeConversionFolderClicked(); }));
	pack(line, Widgets::button("Show", [this] { showConversionFolderClicked(); }));
	pack(page, line);

	gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new("Sharing"));
}

// Callers change _sharingConfiguration first and then call this. The table is refilled whether or
// not the save worked, so it shows what is held in memory; the labels and buttons are left to
// updateUI().
bool VXPreferencesController::sharingConfigurationDidChange()
{
	if (!_sharingConfiguration.save())
	{
		// The server would read the old file: tell the user, send nothing.
		Alert{"Unable to save the sharing settings",
			"Your change could not be written to the settings file and is not in effect.", {"Continue"}}.run(GTK_WINDOW(window));
		reloadFolders();
		return false;
	}
	reloadFolders();
	VXServerInterface::instance()->reloadSharingConfiguration();
	return true;
}

// Refilling the whole list keeps row numbers equal to indexes in sharedFolders. The temporary path
// string lives until the call ends, by which time the store has copied it; -1 closes the column
// list.
void VXPreferencesController::reloadFolders()
{
	gtk_list_store_clear(foldersStore);
	for (const SharingConfiguration::SharedFolder& folder: _sharingConfiguration.sharedFolders)
	{
		GtkTreeIter iter;
		gtk_list_store_append(foldersStore, &iter);
		gtk_list_store_set(foldersStore, &iter, COLUMN_NAME, folder.displayName.c_str(), COLUMN_PATH,
			folder.bookmark.resolvePath(false).c_str(), -1);
	}
}

// An empty name leaves the old one in place, though the save and the refill still run. A row
// outside the list is ignored.
void VXPreferencesController::renameFolder(int row, const std::string& name)
{
	if (row < 0 || row >= static_cast<int>(_sharingConfiguration.sharedFolders.size()))
		return;
	if (!name.empty())
		_sharingConfiguration.sharedFolders[static_cast<std::size_t>(row)].displayName = name;
	sharingConfigurationDidChange();
}

// Tries the plain name and then the numbers 2 to 19: with Movies and Movies 2 taken, the result is
// Movies 3. The comparison is exact, so movies and Movies count as different. When all nineteen
// are taken, the last candidate is returned.
std::string VXPreferencesController::folderName(const std::string& baseName) const
{
	std::string candidate;
	for (int i = 1; i <= 19; ++i)
	{
		candidate = i == 1 ? baseName : baseName + " " + std::to_string(i);
		bool taken = false;
		for (const SharingConfiguration::SharedFolder& folder: _sharingConfiguration.sharedFolders)
			taken = taken || folder.displayName == candidate;
		if (!taken)
			return candidate;
	}
	return candidate;
}

// The name is chosen before the folder joins the list, so it is not compared with itself. An index
// of -1 or past the last entry appends; one from 0 to size - 1 inserts before that entry. Each
// call saves and notifies the server, so adding three folders does so three times.
void VXPreferencesController::addFolder(const std::string& url, int index)
{
	SharingConfiguration::SharedFolder folder;
	gchar* base = g_path_get_basename(pathOfURL(url).c_str());
	folder.displayName = folderName(base);
	g_free(base);
	folder.setURL(url);
	auto& folders = _sharingConfiguration.sharedFolders;
	if (index < 0 || index >= static_cast<int>(folders.size()))
		folders.push_back(folder);
	else
		folders->insert(folders->begin() + index, folder);
	sharingConfigurationDidChange();
}

void VXPreferencesController::addFolderClicked()
{
	GtkWidget* chooser = gtk_file_chooser_dialog_new("Add Shared Folder", GTK_WINDOW(window),
		GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Cancel", GTK_RESPONSE_CANCEL, "Add", GTK_RESPONSE_ACCEPT, nullptr);
	gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
	if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
	{
		GSList* uris = gtk_file_chooser_get_uris(GTK_FILE_CHOOSER(chooser));
		for (GSList* uri = uris; uri; uri = uri->next)
			addFolder(static_cast<const char*>(uri->data), -1);
		g_slist_free_full(uris, g_free);
	}
	gtk_widget_destroy(chooser);
}

void VXPreferencesController::removeFolderClicked()
{
	const int row = selectedRow(foldersTableView);
	if (row < 0 || row >= static_cast<int>(_sharingConfiguration.sharedFolders.size()))
		return;
	auto& folders = _sharingConfiguration.sharedFolders;
	folders->erase(folders->begin() + row);
	gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(foldersTableView)));
	sharingConfigurationDidChange();
}

// One readable folder is enough to accept a drop of paths, since acceptDropPaths() skips the rest.
// An empty list is refused, and so is a drop onto a row, whatever its type.
bool VXPreferencesController::validateDrop(DropType type, const std::vector<std::string>& paths, bool ontoRow) const
{
	if (ontoRow)
		return false;
	if (type == DROP_ROWS)
		return true;
	for (const std::string& path: paths)
	{
		if (readableFolder(path))
			return true;
	}
	return false;
}

// dropRow counts positions in the list as it was before the move. Taking the dragged row out
// shifts the rows behind it up by one, so a target further down is lowered by one: in A B C D E,
// moving row 1 to 4 inserts B at 3 and gives A C D B E. Moving row 3 to 1 needs no correction and
// gives A D B C E.
bool VXPreferencesController::acceptDropRows(const std::vector<int>& rows, int dropRow)
{
	auto& folders = _sharingConfiguration.sharedFolders;
	const int count = static_cast<int>(folders.size());
	// The table drags one row at a time; further numbers are ignored.
	if (rows.empty() || rows[0] < 0 || rows[0] >= count)
		return false;
	const int from = rows[0];
	int to = std::max(0, std::min(dropRow, count));
	SharingConfiguration::SharedFolder moved = folders[static_cast<std::size_t>(from)];
	folders->erase(folders->begin() + from);
	if (from < to)
		--to;
	folders->insert(folders->begin() + to, moved);
	gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(foldersTableView)));
	sharingConfigurationDidChange();
	return true;
}

// Files and unreadable folders in a mixed drop are skipped without a message. addFolder() takes a
// URL, so the path is turned back into one.
bool VXPreferencesController::acceptDropPaths(const std::vector<std::string>& paths, int dropRow)
{
	for (const std::string& path: paths)
	{
		if (readableFolder(path))
			addFolder(Workspace::fileURL(path), dropRow);
	}
	gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(foldersTableView)));
	return true;
}

// Shows either the password controls or the accounts button, depending on the mode. It neither
// saves nor refills the folder table. The label tells only whether a password hash is stored.
void VXPreferencesController::updateUI()
{
	const bool multi = _sharingConfiguration.multiUserMode;
	Widgets::setActive(modeMatrix[multi ? 1 : 0], true);
	gtk_widget_set_visible(serverPasswordLabel, !multi);
	gtk_widget_set_visible(serverPasswordButton, !multi);
	gtk_widget_set_visible(userAccountsButton, multi);
	gtk_label_set_text(GTK_LABEL(serverPasswordLabel), _sharingConfiguration.singleUserPassword.empty()
		? "Server password is not set" : "Server password is set");
	gtk_label_set_text(GTK_LABEL(conversionPathField),
		_sharingConfiguration.conversionFolderBookmark().resolvePath(false).c_str());
}

// The flag is set first because updateUI() reads it. Nothing else in the configuration changes, so
// the server password stays stored while accounts are in use.
void VXPreferencesController::modeMatrixSelector(int tag)
{
	_sharingConfiguration.multiUserMode = tag != 0;
	updateUI();
	sharingConfigurationDidChange();
}

void VXPreferencesController::changePasswordClicked()
{
	GtkWidget* dialog = gtk_dialog_new_with_buttons("Server Password", GTK_WINDOW(window), GTK_DIALOG_MODAL,
		"Cancel", GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_OK, nullptr);
	GtkWidget* passwordTextField = gtk_entry_new();
	gtk_entry_set_visibility(GTK_ENTRY(passwordTextField), FALSE);
	gtk_entry_set_activates_default(GTK_ENTRY(passwordTextField), TRUE);
	gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
	gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), passwordTextField);
	gtk_widget_show_all(dialog);
	const int response = gtk_dialog_run(GTK_DIALOG(dialog));
	// Read before the dialog is destroyed, since the entry goes with it.
	const std::string password = Widgets::text(passwordTextField);
	gtk_widget_destroy(dialog);
	if (response == GTK_RESPONSE_OK)
		confirmPasswordChange(password);
}

// An empty password clears the stored hash, and the label then says that none is set. updateUI()
// is needed because saving refills only the folder table.
void VXPreferencesController::confirmPasswordChange(const std::string& password)
{
	// Only the hash is kept.
	_sharingConfiguration.singleUserPassword = password.empty() ? std::string() : Vornex::Foundation::Crypto::encryptPassword(password);
	sharingConfigurationDidChange();
	updateUI();
}

// The sheet works on _sharingConfiguration itself through a pointer, so when it closes with saved
// true, all that is left is to write the settings out and tell the server. With false, neither
// happens here.
void VXPreferencesController::configureUserAccounts()
{
	_accountsController.reset(VXAccountsController::controller());
	_accountsController->setSharingConfiguration(&_sharingConfiguration);
	std::shared_ptr<bool> alive = _alive;
	_accountsController->setCloseBlock([this, alive](bool saved)
	{
		if (!*alive)
			return;
		gtk_widget_hide(_accountsController->window);
		if (saved)
			sharingConfigurationDidChange();
		// Released once its own handler has returned.
		VXAccountsController* closing = _accountsController.release();
		// The running block is held by the controller being closed, so deleting that here would
		// destroy the block in mid-call. After release() the idle callback owns the pointer, and
		// returning G_SOURCE_REMOVE makes it run once.
		g_idle_add(+[](gpointer data) -> gboolean
		{
			delete static_cast<VXAccountsController*>(data);
			return G_SOURCE_REMOVE;
		}, closing);
	});
	gtk_window_set_transient_for(GTK_WINDOW(_accountsController->window), GTK_WINDOW(window));
	gtk_window_present(GTK_WINDOW(_accountsController->window));
}

void VXPreferencesController::invalidatePasswordsClicked()
{
	const int choice = Alert{"This will cause all devices to forget stored passwords. Are you sure?", "",
		{"Invalidate", "Cancel"}}.run(GTK_WINDOW(window));
	if (choice == 0)
		VXServerInterface::instance()->invalidatePasswords();
}

// updateUI() is called for the path label, which the save does not redraw.
void VXPreferencesController::changeConversionFolder(const std::string& url)
{
	_sharingConfiguration.setConversionFolderURL(url);
	updateUI();
	sharingConfigurationDidChange();
}

// The dialog starts in the current conversion folder. gtk_file_chooser_get_uri can return null,
// and then nothing changes; the string is ours to free, and g_free accepts null.
void VXPreferencesController::changeConversionFolderClicked()
{
	GtkWidget* chooser = gtk_file_chooser_dialog_new("Conversion Folder", GTK_WINDOW(window),
		GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Cancel", GTK_RESPONSE_CANCEL, "Choose", GTK_RESPONSE_ACCEPT, nullptr);
	gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
		_sharingConfiguration.conversionFolderBookmark().resolvePath(false).c_str());
	if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
	{
		gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser));
		if (uri)
			changeConversionFolder(uri);
		g_free(uri);
	}
	gtk_widget_destroy(chooser);
}

void VXPreferencesController::showConversionFolderClicked()
{
	Workspace::open(_sharingConfiguration.conversionFolderBookmark().resolvePath(false));
}

} } // namespace Quillon::UI
