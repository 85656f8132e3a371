#ifndef Vornex_Tindral_Transcoding_TranscodingPreferences_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingPreferences_INCLUDED

#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingPreferences
	/// The transcoding settings a user or client may change, kept in
	/// "Transcoding.prefs", plus the read-only hardware verdict. Changes are
	/// written through at once.
	///
	///     bool hw = TranscodingPreferences::instance()->getPreferenceValue(
	///         TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING).boolValue;
{
public:
	class Value
		/// A small tagged value.
	{
	public:
		enum Type
		{
			TYPE_EMPTY = 0,
			TYPE_STRING = 1,
			TYPE_NUMBER = 2,
			TYPE_BOOLEAN = 3
		};

		Value();
		Value(const Vornex::Foundation::String& text);
		Value(const char* text);
		Value(double number);
		Value(bool flag);

		int intValue() const;
			/// The number rounded half away from zero.

		static const Value& emptyValue();

		bool operator==(const Value& other) const;
		bool operator!=(const Value& other) const { return !(*this == other); }

		Vornex::Foundation::String stringValue;
		double numberValue;
		bool boolValue;
		Type type;
	};

	// The two hardware names are crossed on purpose: existing settings
	// files hold the values under these names.
	static const Vornex::Foundation::String KEY_HARDWARE_ACCELERATION_AVAILABLE;      /// "HardwareAccelerationAvailable"
	static const Vornex::Foundation::String KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING; /// "EnableHardwareAcceleratedDecoding"
	static const Vornex::Foundation::String KEY_ENABLE_HARDWARE_ACCELERATED_DECODING; /// "EnableHardwareAcceleratedEncoding"
	static const Vornex::Foundation::String KEY_ADDITIONAL_X264_OPTIONS;              /// "AdditonalX264Options"
	static const Vornex::Foundation::String KEY_DISABLE_CELLULAR_STREAM;              /// "DisableCellularStream"

	virtual Value getPreferenceValue(const Vornex::Foundation::String& key) = 0;
		/// Throws Poco::InvalidArgumentException "Unknown preference key: ...".
	virtual void setPreferenceValue(const Vornex::Foundation::String& key, const Value& value) = 0;
		/// Empty or of the preference's kind; else Poco::InvalidArgumentException
		/// "Wrong type for preference ...". Read-only ones ignore it.
	virtual Vornex::Foundation::Set<Vornex::Foundation::String> getPreferenceNames() = 0;
	virtual bool preferenceIsReadOnly(const Vornex::Foundation::String& key) = 0;
	virtual ~TranscodingPreferences();

	static TranscodingPreferences* instance();
		/// Made on first use: reads the file, evaluates the hardware
		/// verdict, applies the decoding setting to the hardware decoders'
		/// ranks (register them first) and moves old settings over from
		/// "Application.prefs".

	static void setHardwareAccelerationEnabledByDefault(bool enabled);
		/// Before the first instance(): hardware settings default to on
		/// when the hardware is there.
	static bool hardwareAccelerationEnabledByDefault();
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingPreferences_INCLUDED
