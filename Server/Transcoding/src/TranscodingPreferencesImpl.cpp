/*
 * Keeps the list of known transcoding settings and answers reads and writes by key. The
 * constructor registers each setting and moves two older values from InfoUtil into it. The public
 * methods hold _mutex while they look up and use a setting; a persistent setting then locks the
 * holder's mutex inside that, so the order is always _mutex first.
 */
#include "Vornex/Tindral/Transcoding/TranscodingPreferencesImpl.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::Set;
using Vornex::Foundation::String;

TranscodingPreferencesImpl::TranscodingPreferencesImpl(TranscodingPreferencesHolder& holder)
{
	TranscodingPreference* available = new HardwareAccelerationAvailablePreference(KEY_HARDWARE_ACCELERATION_AVAILABLE);
	append(available);
	// The raw pointer stays valid after append because the list now owns the object.
	const bool hardwareAvailable = available->getValue().boolValue;
	// Both must hold: enabled by default on a machine without hardware support still gives false.
	const bool hardwareDefault = hardwareAccelerationEnabledByDefault() && hardwareAvailable;

	append(new PersistentTranscodingPreference(holder, KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING, Value(hardwareDefault)));
	append(new EnableHardwareAcceleratedDecodingPreference(holder, KEY_ENABLE_HARDWARE_ACCELERATED_DECODING,
		Value(hardwareDefault)));

	append(new PersistentTranscodingPreference(holder, KEY_ADDITIONAL_X264_OPTIONS, Value(String())));
	bool present = false;
	const String x264Options = Core::InfoUtil::instance()->getAndClearX264SettingsOverride(present);
	if (present)
	{
		VXF_LOG_INFO("Moving x264SettingsOverride to %s", KEY_ADDITIONAL_X264_OPTIONS.c_str());
		// Must follow the append above, since find throws for a key that is not yet registered.
		// The old value replaces whatever the settings file held.
		find(KEY_ADDITIONAL_X264_OPTIONS).setValue(Value(x264Options));
	}

	append(new PersistentTranscodingPreference(holder, KEY_DISABLE_CELLULAR_STREAM, Value(false)));
	// Reset so that the result of the first lookup cannot carry over into the second.
	present = false;
	const bool disableCellular = Core::InfoUtil::instance()->getAndClearDisableCellularStream(present);
	if (present)
	{
		VXF_LOG_INFO("Moving DisableCellularStream to %s", KEY_DISABLE_CELLULAR_STREAM.c_str());
		find(KEY_DISABLE_CELLULAR_STREAM).setValue(Value(disableCellular));
	}
}

TranscodingPreferencesImpl::~TranscodingPreferencesImpl()
{
}

void TranscodingPreferencesImpl::append(TranscodingPreference* preference)
{
	// Taken into a shared_ptr first, so the object is freed if push_back throws.
	std::shared_ptr<TranscodingPreference> owned(preference);
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		_preferences.push_back(owned);
	}
	// Called here and not in the preference's constructor, where a virtual call would not reach
	// the override of a derived class.
	preference->initialize();
}

// Does not lock: callers hold _mutex for as long as they use the returned reference, apart from
// the constructor.
TranscodingPreference& TranscodingPreferencesImpl::find(const String& key)
{
	for (const auto& preference : _preferences)
	{
		if (preference->name() == key)
			return *preference;
	}
	throw Poco::InvalidArgumentException("Unknown preference key: " + key);
}

TranscodingPreferences::Value TranscodingPreferencesImpl::getPreferenceValue(const String& key)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return find(key).getValue();
}

void TranscodingPreferencesImpl::setPreferenceValue(const String& key, const Value& value)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	TranscodingPreference& preference = find(key);
	// The empty value is accepted for a setting of whatever type; a persistent one then stores it
	// as empty.
	if (value.type != Value::TYPE_EMPTY && value.type != preference.type())
		throw Poco::InvalidArgumentException("Wrong type for preference " + key);
	preference.setValue(value);
}

Set<String> TranscodingPreferencesImpl::getPreferenceNames()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Set<String> names;
	for (const auto& preference : _preferences)
		names->insert(preference->name());
	return names;
}

bool TranscodingPreferencesImpl::preferenceIsReadOnly(const String& key)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return find(key).readOnly();
}

} } } // namespace Vornex::Tindral::Transcoding
