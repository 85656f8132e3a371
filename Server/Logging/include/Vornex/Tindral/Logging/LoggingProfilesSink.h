#ifndef Vornex_Tindral_Logging_LoggingProfilesSink_INCLUDED
#define Vornex_Tindral_Logging_LoggingProfilesSink_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/LoggingProfile.h"
#include "Vornex/Tindral/Logging/LoggingProfileSinkListener.h"
#include "Vornex/Tindral/Logging/Sink.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class LoggingProfilesSink: public Sink
	/// The sink that passes every message on to logging profiles read from
	/// property files, one profile per file, in the resources folder
	/// "logging-profiles/". At most one console profile loads: "console",
	/// or "console.<user>" for the user named by the variable USER.
{
public:
	typedef Vornex::Foundation::AutoPtr<LoggingProfile> ProfilePtr;
	typedef Vornex::Foundation::Vector<ProfilePtr> ProfileList;

	LoggingProfilesSink();

	virtual ~LoggingProfilesSink();

	void logMessage(const Category& category, const Message& message) override;
		/// Passes the message to every profile's filter, in list order.

	bool wants(const Category& category, int priority) const override;
		/// Whether the threshold of any profile lets the priority pass.

	virtual LoggingProfile* newLoggingProfile(const Vornex::Foundation::String& profileName,
		const Vornex::Foundation::String& fileName) = 0;
		/// Makes the profile for a profile file (the caller owns the first
		/// reference).

	void reloadProfiles(const Vornex::Foundation::String& folder, bool consoleOnly);
		/// Loads the profiles of the folder (the resources folder's
		/// "logging-profiles/" when folder is empty) and makes them the
		/// sink's profiles; the enabled set becomes the names of the new
		/// profiles that are enabled.

	ProfileList loadProfiles(const Vornex::Foundation::String& folder, bool consoleOnly);
		/// Loads the profiles without installing them, telling the listeners
		/// every threshold. A file that cannot be read yields no profile and
		/// the line "Error reading logging profile: ..." on standard error.

	static Vornex::Foundation::Vector<Vornex::Foundation::String> filterProfiles(
		const Vornex::Foundation::Vector<Vornex::Foundation::String>& files, bool consoleOnly);
		/// The profile files to load, in the given order: the chosen console
		/// profile and, unless consoleOnly, every file that is no console
		/// profile.

	void registerListener(LoggingProfileSinkListener* listener);
		/// Retains the listener and appends it.

	void setProfileEnabled(const Vornex::Foundation::String& profileName, bool enabled);
	bool isProfileEnabled(const Vornex::Foundation::String& profileName) const;
		/// The enabled set is kept for whoever shows it; it filters nothing.

	ProfileList allProfiles() const;
		/// A copy of the profile list.

private:
	ProfileList _profiles;
	Vornex::Foundation::Set<Vornex::Foundation::String> _enabledProfiles;
	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<LoggingProfileSinkListener> > _listeners;
	mutable Vornex::Platform::SpinLock _lock;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_LoggingProfilesSink_INCLUDED
