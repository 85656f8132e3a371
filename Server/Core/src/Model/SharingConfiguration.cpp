#include "Vornex/Tindral/Model/SharingConfiguration.h"

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Core/Preferences.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/FileSystemShare.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Model/Value.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Mutex.h>
#include <Poco/UUIDGenerator.h>

#include <memory>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Bookmark;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::Preferences;

namespace Vornex {
namespace Tindral {
namespace Model {

const String SharingConfiguration::UserAccount::MASTER_ID("master");
const String SharingConfiguration::CONVERSION_FOLDER_SHARE_ID("ConvertedFilesShare");

namespace {

const char* const SHARING_FILE = "Sharing.prefs";
const char* const CONVERSION_FOLDER = "ConvertedFiles/";
const char* const CONVERSION_SHARE_NAME = "Converted Files";

const char* const KEY_SHARED_FOLDERS = "sharedFolders";
const char* const KEY_ID = "id";
const char* const KEY_DISPLAY_NAME = "displayName";
const char* const KEY_BOOKMARK_DATA = "bookmarkData";
const char* const KEY_USER_ACCOUNTS = "userAccounts";
const char* const KEY_USER_NAME = "userName";
const char* const KEY_PASSWORD = "password";
const char* const KEY_ACCESS_ALL_FOLDERS = "accessAllFolders";
const char* const KEY_ALLOWED_FOLDERS = "allowedFolders";
const char* const KEY_MULTI_USER_MODE = "multiUserMode";
const char* const KEY_SINGLE_USER_PASSWORD = "singleUserPassword";
const char* const KEY_CONVERSION_FOLDER_BOOKMARK_DATA = "conversionFolderBookmarkData";

Poco::FastMutex& fileMutex()
	/// Serialises this process's reads and writes of the file.
{
	static Poco::FastMutex mutex;
	return mutex;
}

Poco::FastMutex& applyMutex()
	/// Keeps two applies from interleaving their shares and credentials.
{
	static Poco::FastMutex mutex;
	return mutex;
}

String newId()
{
	return String(Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
}

std::unique_ptr<Preferences> sharingPreferences()
{
	return std::unique_ptr<Preferences>(new Preferences(
		PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, SHARING_FILE, false)));
}

String readString(const Preferences::DictionaryItem& dictionary, const char* key)
{
	const Value value = dictionary.getValue(key, Value::emptyValue());
	return value.type() == Value::TYPE_STRING ? value.stringValue() : String();
}

bool readBool(const Preferences::DictionaryItem& dictionary, const char* key)
{
	const Value value = dictionary.getValue(key, Value::emptyValue());
	return value.type() == Value::TYPE_BOOLEAN && value.boolValue();
}

Buffer readBuffer(const Preferences::DictionaryItem& dictionary, const char* key)
{
	const Value value = dictionary.getValue(key, Value::emptyValue());
	return value.type() == Value::TYPE_BUFFER ? value.bufferValue() : Buffer();
}

Value bufferValue(const Buffer& data)
{
	return Value(data, String());
}

} // namespace

//
// SharedFolder
//

SharingConfiguration::SharedFolder::SharedFolder():
	id(newId()),
	bookmark(Buffer(), String())
{
}

void SharingConfiguration::SharedFolder::setURL(const String& url)
{
	bookmark = Bookmark::withURL(url, String());
}

//
// UserAccount
//

SharingConfiguration::UserAccount::UserAccount():
	id(newId()),
	accessAllFolders(true)
{
}

bool SharingConfiguration::UserAccount::canAccessFolder(const String& folderId) const
{
	return accessAllFolders || id == MASTER_ID || allowedFolders.contains(folderId);
}

//
// SharingConfiguration
//

SharingConfiguration::SharingConfiguration():
	multiUserMode(false),
	unreadable(false)
{
	UserAccount master;
	master.id = UserAccount::MASTER_ID;
	master.userName = "Master";
	userAccounts.push_back(master);
}

void SharingConfiguration::load()
{
	Poco::FastMutex::ScopedLock fileLock(fileMutex());
	unreadable = false;
	try
	{
		std::unique_ptr<Preferences> preferences = sharingPreferences();
		// Saved settings always hold their keys: a file without any text
		// is as damaged as one that does not parse.
		if (preferences->fileState() == Preferences::FILE_EMPTY)
			preferences->keepEmptyFileAside();
		if (preferences->fileState() == Preferences::FILE_UNREADABLE || preferences->fileState() == Preferences::FILE_EMPTY)
		{
			failClosed(preferences->path());
			return;
		}
		AutoPtr<Preferences::DictionaryItem> root = preferences->root();

		sharedFolders.clear();
		AutoPtr<Preferences::ArrayItem> folders = root->arrayForPath(KEY_SHARED_FOLDERS, false);
		if (folders)
		{
			for (const AutoPtr<Preferences::Item>& element: *folders->items)
			{
				AutoPtr<Preferences::DictionaryItem> dictionary = element.cast<Preferences::DictionaryItem>();
				if (!dictionary)
				{
					VXF_LOG_WARN("Skipping a shared folder of Sharing Configuration that is no dictionary");
					continue;
				}
				SharedFolder folder;
				folder.id = readString(*dictionary, KEY_ID);
				folder.displayName = readString(*dictionary, KEY_DISPLAY_NAME);
				folder.bookmark = Bookmark(readBuffer(*dictionary, KEY_BOOKMARK_DATA), String());
				sharedFolders.push_back(folder);
			}
		}

		AutoPtr<Preferences::ArrayItem> accounts = root->arrayForPath(KEY_USER_ACCOUNTS, false);
		if (accounts)
		{
			userAccounts.clear();
			for (const AutoPtr<Preferences::Item>& element: *accounts->items)
			{
				AutoPtr<Preferences::DictionaryItem> dictionary = element.cast<Preferences::DictionaryItem>();
				if (!dictionary)
				{
					VXF_LOG_WARN("Skipping a user account of Sharing Configuration that is no dictionary");
					continue;
				}
				UserAccount account;
				account.id = readString(*dictionary, KEY_ID);
				account.userName = readString(*dictionary, KEY_USER_NAME);
				account.password = readString(*dictionary, KEY_PASSWORD);
				account.accessAllFolders = readBool(*dictionary, KEY_ACCESS_ALL_FOLDERS);
				AutoPtr<Preferences::ArrayItem> allowed = dictionary->arrayForPath(KEY_ALLOWED_FOLDERS, false);
				if (allowed)
				{
					for (const AutoPtr<Preferences::Item>& folderId: *allowed->items)
					{
						AutoPtr<Preferences::ValueItem> value = folderId.cast<Preferences::ValueItem>();
						if (!value)
						{
							VXF_LOG_WARN("Skipping an allowed folder of user account %s that is no value", account.id.c_str());
							continue;
						}
						const Value& text = value->value;
						account.allowedFolders->insert(text.type() == Value::TYPE_STRING ? text.stringValue() : String());
					}
				}
				userAccounts.push_back(account);
			}
		}

		multiUserMode = readBool(*root, KEY_MULTI_USER_MODE);
		singleUserPassword = readString(*root, KEY_SINGLE_USER_PASSWORD);
		conversionFolderBookmarkData = readBuffer(*root, KEY_CONVERSION_FOLDER_BOOKMARK_DATA);
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception while reading Sharing Configuration: %s", e.displayText().c_str());
		failClosed(String());
	}
}

void SharingConfiguration::failClosed(const String& path)
{
	VXF_LOG_ERROR("Sharing Configuration %s cannot be read: no share is served and every login is refused"
		" until new sharing settings are saved", path.c_str());
	*this = SharingConfiguration();
	unreadable = true;
}

bool SharingConfiguration::save()
{
	Poco::FastMutex::ScopedLock fileLock(fileMutex());
	try
	{
		// Reading first keeps top-level keys that this class does not know.
		std::unique_ptr<Preferences> preferences = sharingPreferences();
		AutoPtr<Preferences::DictionaryItem> root = preferences->root();

		AutoPtr<Preferences::ArrayItem> folders(new Preferences::ArrayItem);
		for (const SharedFolder& folder: sharedFolders)
		{
			AutoPtr<Preferences::DictionaryItem> dictionary(new Preferences::DictionaryItem);
			dictionary->setValue(KEY_ID, Value(folder.id));
			dictionary->setValue(KEY_DISPLAY_NAME, Value(folder.displayName));
			dictionary->setValue(KEY_BOOKMARK_DATA, bufferValue(folder.bookmark.data));
			folders->items.push_back(dictionary);
		}
		root->items[KEY_SHARED_FOLDERS] = folders;

		AutoPtr<Preferences::ArrayItem> accounts(new Preferences::ArrayItem);
		for (const UserAccount& account: userAccounts)
		{
			AutoPtr<Preferences::DictionaryItem> dictionary(new Preferences::DictionaryItem);
			dictionary->setValue(KEY_ID, Value(account.id));
			dictionary->setValue(KEY_USER_NAME, Value(account.userName));
			dictionary->setValue(KEY_PASSWORD, Value(account.password));
			dictionary->setValue(KEY_ACCESS_ALL_FOLDERS, Value(account.accessAllFolders || account.id == UserAccount::MASTER_ID));
			AutoPtr<Preferences::ArrayItem> allowed(new Preferences::ArrayItem);
			for (const String& folderId: account.allowedFolders)
				allowed->items.push_back(AutoPtr<Preferences::Item>(new Preferences::ValueItem(Value(folderId))));
			dictionary->items[KEY_ALLOWED_FOLDERS] = allowed;
			accounts->items.push_back(dictionary);
		}
		root->items[KEY_USER_ACCOUNTS] = accounts;

		root->setValue(KEY_MULTI_USER_MODE, Value(multiUserMode));
		root->setValue(KEY_SINGLE_USER_PASSWORD, Value(singleUserPassword));
		root->setValue(KEY_CONVERSION_FOLDER_BOOKMARK_DATA, bufferValue(conversionFolderBookmarkData));

		// A failed write leaves the old file whole; say so, since the
		// edits are lost.
		if (!preferences->save())
		{
			VXF_LOG_ERROR("Could not write Sharing Configuration to %s", preferences->path().c_str());
			return false;
		}
		unreadable = false;
		return true;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception while writing Sharing Configuration: %s", e.displayText().c_str());
	}
	return false;
}

void SharingConfiguration::apply()
{
	Poco::FastMutex::ScopedLock lock(applyMutex());

	ShareManager* shareManager = ShareManager::instance();
	shareManager->clearShares();

	if (unreadable)
	{
		// Fail closed: multi-user mode without accounts refuses everyone.
		AuthenticationManager::Credentials closed;
		closed.setMultiUserMode(true);
		AuthenticationManager::instance().replaceCredentials(closed);
		VXF_LOG_ERROR("Sharing Configuration could not be read: no share is served and every login is refused");
		return;
	}

	for (const SharedFolder& folder: sharedFolders)
	{
		Set<String> allowedUsers;
		for (const UserAccount& account: userAccounts)
		{
			if (account.canAccessFolder(folder.id))
				allowedUsers->insert(account.id);
		}
		allowedUsers->insert(UserAccount::MASTER_ID);
		shareManager->addShare(Share::Ptr(new FileSystemShare(folder.id, folder.displayName, String(),
			folder.bookmark, allowedUsers, true)));
	}

	Set<String> everyone;
	for (const UserAccount& account: userAccounts)
		everyone->insert(account.id);
	everyone->insert(UserAccount::MASTER_ID);

	const Bookmark conversionBookmark = conversionFolderBookmark();
	String conversionPath;
	try
	{
		conversionPath = conversionBookmark.resolvePath(true);
		Poco::File folder(conversionPath);
		folder.createDirectories();
		// createDirectories() accepts a file standing in the folder's place.
		if (!folder.isDirectory())
			throw Poco::FileExistsException("Not a folder", conversionPath);
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Could not create Conversion Folder '%s': %s", conversionPath.c_str(), e.displayText().c_str());
	}

	// Conversion results are reached by id only, so this share is not
	// browsable. Once the conversion queue exists, its share id replaces
	// the constant here, and asking for it starts the queue.
	shareManager->addShare(Share::Ptr(new FileSystemShare(CONVERSION_FOLDER_SHARE_ID, CONVERSION_SHARE_NAME, String(),
		conversionBookmark, everyone, false)));

	AuthenticationManager::Credentials credentials;
	credentials.setMultiUserMode(multiUserMode);
	credentials.setSingleUserCredentials(UserAccount::MASTER_ID, singleUserPassword);
	for (const UserAccount& account: userAccounts)
		credentials.setMultiUserCredentials(account.id, account.userName, account.password);
	AuthenticationManager::instance().replaceCredentials(credentials);
}

Bookmark SharingConfiguration::conversionFolderBookmark() const
{
	return Bookmark(conversionFolderBookmarkData,
		PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, CONVERSION_FOLDER, false));
}

void SharingConfiguration::setConversionFolderURL(const String& url)
{
	conversionFolderBookmarkData = Bookmark::withURL(url, String()).data;
}

} } } // namespace Vornex::Tindral::Model
