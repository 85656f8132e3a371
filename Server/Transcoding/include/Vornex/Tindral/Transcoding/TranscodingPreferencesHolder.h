#ifndef Vornex_Tindral_Transcoding_TranscodingPreferencesHolder_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingPreferencesHolder_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Core/Preferences.h"

#include <Poco/Mutex.h>

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingPreferencesHolder
	/// "Transcoding.prefs" in memory, read once, with the lock that guards
	/// it and its saving.
{
public:
	TranscodingPreferencesHolder();
		/// The file in the application-support folder.
	explicit TranscodingPreferencesHolder(const Vornex::Foundation::String& path);

	static TranscodingPreferencesHolder* instance();

	Poco::FastMutex& mutex() { return _mutex; }
	Core::Preferences& preferences() { return *_preferences; }

private:
	Poco::FastMutex _mutex;
	std::unique_ptr<Core::Preferences> _preferences;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingPreferencesHolder_INCLUDED
