#ifndef Vornex_Tindral_Model_AuthenticationManager_INCLUDED
#define Vornex_Tindral_Model_AuthenticationManager_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"

#include <shared_mutex>

namespace Vornex {
namespace Tindral {
namespace Model {

class AuthenticationManager
	/// The credentials against which client requests are checked.
	///
	/// Single-user mode has one optional server password, multi-user mode
	/// a list of accounts with user names and optional passwords. Only
	/// stored password hashes (Crypto::encryptPassword) are kept; a client
	/// sends the stored hash salted with the server's password salt
	/// (Crypto::applyServerSalt with InfoUtil::serverPasswordSalt), which
	/// authenticate() recomputes and compares.
	///
	/// Until credentials have been set (at creation and after reset()) every
	/// check is refused. Applying new settings builds a complete Credentials
	/// set and swaps it in with replaceCredentials(), so a check sees
	/// either the old or the new set:
	///
	///     AuthenticationManager::Credentials credentials;
	///     credentials.setMultiUserMode(multiUser);
	///     credentials.setSingleUserCredentials("master", serverPasswordHash);
	///     credentials.setMultiUserCredentials(id, name, hash);
	///     AuthenticationManager::instance().replaceCredentials(credentials);
{
public:
	struct Entry
		/// One account of multi-user mode.
	{
		Entry();
		Entry(const Vornex::Foundation::String& userId, const Vornex::Foundation::String& userName,
			const Vornex::Foundation::String& passwordHash);

		Vornex::Foundation::String userId;       /// the account's identifier
		Vornex::Foundation::String userName;     /// the name the user types, compared without case
		Vornex::Foundation::String passwordHash; /// the stored hash, empty without a password
	};

	typedef Vornex::Foundation::List<Entry> Entries;

	class Credentials
		/// A complete set of credentials, built before it is swapped in.
	{
	public:
		Credentials();
			/// Single-user mode, no credentials set: refuses every check.

		void setMultiUserMode(bool multiUserMode);
		bool multiUserMode() const;

		void setSingleUserCredentials(const Vornex::Foundation::String& userId,
			const Vornex::Foundation::String& passwordHash);
			/// The id that single-user checks yield and the server
			/// password's hash; an empty hash accepts every client.

		void setMultiUserCredentials(const Vornex::Foundation::String& userId,
			const Vornex::Foundation::String& userName, const Vornex::Foundation::String& passwordHash);
			/// Removes the account with that id, then appends the new one.

		void removeMultiUserCredentials(const Vornex::Foundation::String& userId);
			/// Removes the first account with that id, if any.

		const Entries& entries() const;

		bool authenticate(const Vornex::Foundation::String& userName, const Vornex::Foundation::String& password,
			const Vornex::Foundation::String& serverSalt, Vornex::Foundation::String& userId) const;
			/// The check against this set with the given salt.

	private:
		bool _multiUserMode;
		bool _singleUserSet;
		Vornex::Foundation::String _singleUserId;
		Vornex::Foundation::String _singleUserPasswordHash;
		Entries _entries;
	};

	static AuthenticationManager& instance();
		/// The manager, created on first use. Throws Poco::NotFoundException
		/// ("Singleton has already been released!") after releaseInstance().

	static void releaseInstance();
		/// Destroys the manager at shut-down.

	AuthenticationManager();
	~AuthenticationManager();

	void setMultiUserMode(bool multiUserMode);
	bool multiUserMode() const;

	void setSingleUserCredentials(const Vornex::Foundation::String& userId,
		const Vornex::Foundation::String& passwordHash);
		/// Replaces the single-user id and hash; an empty hash accepts every
		/// client in single-user mode.

	void setMultiUserCredentials(const Vornex::Foundation::String& userId, const Vornex::Foundation::String& userName,
		const Vornex::Foundation::String& passwordHash);
		/// Removes the account with that id, then appends the new one.

	void removeMultiUserCredentials(const Vornex::Foundation::String& userId);
		/// Removes the first account whose id equals userId, if any.

	void replaceCredentials(const Credentials& credentials);
		/// Swaps in a complete set at once.

	void reset();
		/// Single-user mode with no credentials and no accounts: every check
		/// is refused until credentials are set again.

	bool authenticate(const Vornex::Foundation::String& userName, const Vornex::Foundation::String& password,
		Vornex::Foundation::String& userId) const;
		/// True when the credentials are accepted; userId then receives the
		/// accepted user's id (left as it was on false). password is the
		/// stored hash salted with the server's password salt; user names
		/// are compared without regard to case, everything else exactly.

private:
	AuthenticationManager(const AuthenticationManager&) = delete;
	AuthenticationManager& operator=(const AuthenticationManager&) = delete;

	Credentials _credentials;
	mutable std::shared_mutex _mutex;
		/// Checks share it, so that concurrent calls never queue for one another.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_AuthenticationManager_INCLUDED
