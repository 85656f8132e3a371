/*
 * Holds the users' credentials in memory and checks a name and password against them, in a
 * single-user or a multi-user mode. Credentials carries the data and the rules without any
 * locking; the manager wraps one of them in a shared mutex, so that logins run side by side and
 * changes run alone. A caller can fill a Credentials of its own and put it in place with
 * replaceCredentials(), so that no login meets a half-filled set.
 */
#include "Vornex/Tindral/Model/AuthenticationManager.h"

#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Core/InfoUtil.h"

#include <mutex>
#include <utility>

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;

namespace {

Vornex::Foundation::SingletonHolder<AuthenticationManager> holder;

} // namespace

AuthenticationManager::Entry::Entry()
{
}

AuthenticationManager::Entry::Entry(const String& userId, const String& userName, const String& passwordHash):
	userId(userId),
	userName(userName),
	passwordHash(passwordHash)
{
}

AuthenticationManager::Credentials::Credentials(): _multiUserMode(false), _singleUserSet(false)
{
}

void AuthenticationManager::Credentials::setMultiUserMode(bool multiUserMode)
{
	_multiUserMode = multiUserMode;
}

bool AuthenticationManager::Credentials::multiUserMode() const
{
	return _multiUserMode;
}

void AuthenticationManager::Credentials::setSingleUserCredentials(const String& userId, const String& passwordHash)
{
	_singleUserId = userId;
	_singleUserPasswordHash = passwordHash;
	_singleUserSet = true;
}

void AuthenticationManager::Credentials::setMultiUserCredentials(const String& userId, const String& userName,
	const String& passwordHash)
{
	// Taking out the old entry first keeps one entry per user id. A changed user moves to the end
	// of the list, and authenticate() tries the entries in list order.
	removeMultiUserCredentials(userId);
	_entries->push_back(Entry(userId, userName, passwordHash));
}

void AuthenticationManager::Credentials::removeMultiUserCredentials(const String& userId)
{
	for (auto it = _entries->begin(); it != _entries->end(); ++it)
	{
		if (it->userId == userId)
		{
			_entries->erase(it);
			return;
		}
	}
}

const AuthenticationManager::Entries& AuthenticationManager::Credentials::entries() const
{
	return _entries;
}

bool AuthenticationManager::Credentials::authenticate(const String& userName, const String& password,
	const String& serverSalt, String& userId) const
{
	if (_multiUserMode)
	{
		const String name = userName.toLowerCase();
		for (const Entry& entry: *_entries)
		{
			// A wrong password does not end the search: with users "Anna" and "anna", both entries
			// match the name and each is tried with its own hash.
			if (entry.userName.toLowerCase() != name)
				continue;
			// The password argument is compared with the stored hash after the server salt was
			// applied to it, so the caller passes the salted form and not the plain text. An entry
			// with an empty hash has no password and matches whatever was passed.
			if (entry.passwordHash.empty() ||
				Vornex::Foundation::Crypto::applyServerSalt(entry.passwordHash, serverSalt) == password)
			{
				userId = entry.userId;
				return true;
			}
		}
		return false;
	}

	// Nothing configured yet (start-up, reset): refuse rather than accept all.
	if (!_singleUserSet)
		return false;
	// Tested before the name: without a password any user name is taken, with one only an empty
	// name is.
	if (_singleUserPasswordHash.empty())
	{
		userId = _singleUserId;
		return true;
	}
	if (!userName.empty())
		return false;
	if (Vornex::Foundation::Crypto::applyServerSalt(_singleUserPasswordHash, serverSalt) == password)
	{
		userId = _singleUserId;
		return true;
	}
	return false;
}

AuthenticationManager& AuthenticationManager::instance()
{
	return *holder.get();
}

void AuthenticationManager::releaseInstance()
{
	holder.freeInstance();
}

AuthenticationManager::AuthenticationManager()
{
}

AuthenticationManager::~AuthenticationManager()
{
}

void AuthenticationManager::setMultiUserMode(bool multiUserMode)
{
	std::unique_lock<std::shared_mutex> lock(_mutex);
	_credentials.setMultiUserMode(multiUserMode);
}

bool AuthenticationManager::multiUserMode() const
{
	std::shared_lock<std::shared_mutex> lock(_mutex);
	return _credentials.multiUserMode();
}

void AuthenticationManager::setSingleUserCredentials(const String& userId, const String& passwordHash)
{
	std::unique_lock<std::shared_mutex> lock(_mutex);
	_credentials.setSingleUserCredentials(userId, passwordHash);
}

void AuthenticationManager::setMultiUserCredentials(const String& userId, const String& userName,
	const String& passwordHash)
{
	std::unique_lock<std::shared_mutex> lock(_mutex);
	_credentials.setMultiUserCredentials(userId, userName, passwordHash);
}

void AuthenticationManager::removeMultiUserCredentials(const String& userId)
{
	std::unique_lock<std::shared_mutex> lock(_mutex);
	_credentials.removeMultiUserCredentials(userId);
}

void AuthenticationManager::replaceCredentials(const Credentials& credentials)
{
	// Copied before the lock is taken, and the old credentials, swapped into the copy, are freed
	// after the lock is released: logins wait only for the swap.
	Credentials copy(credentials);
	std::unique_lock<std::shared_mutex> lock(_mutex);
	std::swap(_credentials, copy);
}

void AuthenticationManager::reset()
{
	Credentials empty;
	std::unique_lock<std::shared_mutex> lock(_mutex);
	std::swap(_credentials, empty);
}

bool AuthenticationManager::authenticate(const String& userName, const String& password, String& userId) const
{
	const String salt = Vornex::Tindral::Core::InfoUtil::instance()->serverPasswordSalt();
	std::shared_lock<std::shared_mutex> lock(_mutex);
	return _credentials.authenticate(userName, password, salt, userId);
}

} } } // namespace Vornex::Tindral::Model
