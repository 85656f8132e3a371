#ifndef Vornex_Tindral_Transcoding_TranscodingPreferencesImpl_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingPreferencesImpl_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreference.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferencesHolder.h"

#include <Poco/Mutex.h>

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingPreferencesImpl: public TranscodingPreferences
	/// The five preferences in a fixed order over one settings file.
{
	VXF_LOGGING_CATEGORY("transcoding.preferences")

public:
	explicit TranscodingPreferencesImpl(TranscodingPreferencesHolder& holder);
		/// Makes and initialises the preferences and moves the old
		/// "x264SettingsOverride" and "DisableCellularStream" over from
		/// "Application.prefs".
	~TranscodingPreferencesImpl() override;

	Value getPreferenceValue(const Vornex::Foundation::String& key) override;
	void setPreferenceValue(const Vornex::Foundation::String& key, const Value& value) override;
	Vornex::Foundation::Set<Vornex::Foundation::String> getPreferenceNames() override;
	bool preferenceIsReadOnly(const Vornex::Foundation::String& key) override;

private:
	TranscodingPreference& find(const Vornex::Foundation::String& key);
	void append(TranscodingPreference* preference);

	Vornex::Foundation::List<std::shared_ptr<TranscodingPreference> > _preferences;
	Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingPreferencesImpl_INCLUDED
