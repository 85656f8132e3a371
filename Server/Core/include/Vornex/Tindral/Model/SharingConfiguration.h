#ifndef Vornex_Tindral_Model_SharingConfiguration_INCLUDED
#define Vornex_Tindral_Model_SharingConfiguration_INCLUDED

#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Logging.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class SharingConfiguration
	/// The sharing settings: the shared folders, the user accounts with
	/// their password hashes and folder rights, single- or multi-user mode,
	/// the single-user password and the conversion folder. They live in
	/// "Sharing.prefs" in the application-support folder (written with
	/// mode 0600, replaced in one step).
	///
	/// A plain value without a lock; each user makes its own instance,
	/// typically load() then apply() (the server) or load(), edit, save()
	/// (the preferences window).
	///
	///     SharingConfiguration configuration;
	///     configuration.load();
	///     configuration.apply();   // shares, credentials, conversion folder
{
	VXF_LOGGING_CATEGORY("core.sharingConfiguration")

public:
	class SharedFolder
		/// One shared folder. Its id is the share id of its share and the
		/// folder id that accounts list.
	{
	public:
		SharedFolder();
			/// A fresh UUID id, empty display name and bookmark.

		void setURL(const Vornex::Foundation::String& url);
			/// The bookmark of a file URL, without a last known path.

		Vornex::Foundation::String id;
		Vornex::Foundation::String displayName;
		Vornex::Foundation::Bookmark bookmark;
			/// Only the data is stored.
	};

	class UserAccount
		/// One login of multi-user mode.
	{
	public:
		static const Vornex::Foundation::String MASTER_ID;
			/// "master": the account that may reach every folder, and the
			/// user id of single-user mode.

		UserAccount();
			/// A fresh UUID id, no name and password, every folder allowed.

		bool canAccessFolder(const Vornex::Foundation::String& folderId) const;
			/// accessAllFolders, the master account, or a listed folder.

		Vornex::Foundation::String id;
		Vornex::Foundation::String userName;
		Vornex::Foundation::String password;
			/// Crypto::encryptPassword of what the user typed; empty for no
			/// password.
		bool accessAllFolders;
		Vornex::Foundation::Set<Vornex::Foundation::String> allowedFolders;
			/// Folder ids, used when accessAllFolders is false.
	};

	static const Vornex::Foundation::String CONVERSION_FOLDER_SHARE_ID;
		/// "ConvertedFilesShare", the share id under which conversion
		/// results are reached.

	SharingConfiguration();
		/// No folders, only the master account, single-user mode without
		/// password, the default conversion folder.

	void load();
		/// Replaces the content with that of "Sharing.prefs". A missing
		/// file gives no folders, no password and single-user mode, and
		/// keeps the accounts. A file that exists but cannot be read or
		/// parsed (or is empty) is kept aside and marks the settings
		/// unreadable, with the defaults as content. A malformed element (a
		/// folder or account that is no dictionary, an allowed folder that
		/// is no value) is skipped with a warning; the rest is read.

	bool save();
		/// Writes the content to "Sharing.prefs"; other top-level keys of
		/// the file survive. A successful write clears unreadable. False
		/// (logged) when the file could not be written.

	void apply();
		/// Rebuilds the share list (one share per folder, then the
		/// not-browsable "Converted Files" share, whose folder is created),
		/// and swaps the credentials into the authentication manager in one
		/// step. Calls never overlap.

	Vornex::Foundation::Bookmark conversionFolderBookmark() const;
		/// The conversion folder's bookmark; its last known path is the
		/// default folder "ConvertedFiles/" in the application-support
		/// folder (not created here).

	void setConversionFolderURL(const Vornex::Foundation::String& url);
		/// Stores the bookmark data of a file URL.

	bool multiUserMode;
	Vornex::Foundation::String singleUserPassword;
		/// The server password's hash in single-user mode; empty: none.
	Vornex::Foundation::Buffer conversionFolderBookmarkData;
		/// Empty: the default conversion folder.
	Vornex::Foundation::Vector<SharedFolder> sharedFolders;
	Vornex::Foundation::Vector<UserAccount> userAccounts;

	bool unreadable;
		/// The file could not be read: apply() serves no share and refuses
		/// every credential, until save() has written new settings.

private:
	void failClosed(const Vornex::Foundation::String& path);
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SharingConfiguration_INCLUDED
