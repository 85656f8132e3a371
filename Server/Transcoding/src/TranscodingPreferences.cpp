/*
 * Defines the value type that settings are exchanged in, the setting keys and the access point to
 * the shared preferences object. That object is a DefaultImpl bound to the shared
 * TranscodingPreferencesHolder. The process-wide hardware default is read while the implementation
 * is being constructed, so it has to be set before that; a later change does not alter the
 * defaults already handed out.
 */
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferencesImpl.h"

#include <atomic>
#include <cmath>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::String;

namespace {

struct DefaultImpl: public TranscodingPreferencesImpl
{
	DefaultImpl(): TranscodingPreferencesImpl(*TranscodingPreferencesHolder::instance())
	{
	}
};

Vornex::Foundation::SingletonHolder<DefaultImpl> holder;
// Atomic, so that one thread may set it while another constructs the preferences.
std::atomic<bool> enabledByDefault(false);

} // namespace

const String TranscodingPreferences::KEY_HARDWARE_ACCELERATION_AVAILABLE("HardwareAccelerationAvailable");
const String TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING("EnableHardwareAcceleratedDecoding");
const String TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_DECODING("EnableHardwareAcceleratedEncoding");
const String TranscodingPreferences::KEY_ADDITIONAL_X264_OPTIONS("AdditonalX264Options");
const String TranscodingPreferences::KEY_DISABLE_CELLULAR_STREAM("DisableCellularStream");

TranscodingPreferences::Value::Value(): numberValue(0), boolValue(false), type(TYPE_EMPTY)
{
}

TranscodingPreferences::Value::Value(const String& text): stringValue(text), numberValue(0), boolValue(false), type(TYPE_STRING)
{
}

// Without this overload a string literal would convert to bool and not to String. A null pointer
// becomes empty text, which is still of TYPE_STRING and not the empty value.
TranscodingPreferences::Value::Value(const char* text): stringValue(text ? text : ""), numberValue(0), boolValue(false), type(TYPE_STRING)
{
}

TranscodingPreferences::Value::Value(double number): numberValue(number), boolValue(false), type(TYPE_NUMBER)
{
}

TranscodingPreferences::Value::Value(bool flag): numberValue(0), boolValue(flag), type(TYPE_BOOLEAN)
{
}

int TranscodingPreferences::Value::intValue() const
{
	// Rounds halves away from zero: 2.5 gives floor(3.0) = 3, and -2.5 gives ceil(-3.0) = -3. The
	// rounded number must fit an int.
	return static_cast<int>(numberValue > 0 ? std::floor(numberValue + 0.5) : std::ceil(numberValue - 0.5));
}

const TranscodingPreferences::Value& TranscodingPreferences::Value::emptyValue()
{
	static const Value empty;
	return empty;
}

bool TranscodingPreferences::Value::operator==(const Value& other) const
{
	// Comparing the fields a type does not use is harmless, since the constructors set them to the
	// same neutral contents.
	return type == other.type && stringValue == other.stringValue && numberValue == other.numberValue
		&& boolValue == other.boolValue;
}

TranscodingPreferences::~TranscodingPreferences()
{
}

TranscodingPreferences* TranscodingPreferences::instance()
{
	return holder.get();
}

void TranscodingPreferences::setHardwareAccelerationEnabledByDefault(bool enabled)
{
	enabledByDefault = enabled;
}

bool TranscodingPreferences::hardwareAccelerationEnabledByDefault()
{
	return enabledByDefault;
}

} } } // namespace Vornex::Tindral::Transcoding
