#ifndef Vornex_Tindral_Transcoding_TranscodingPreference_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingPreference_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferencesHolder.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingPreference
	/// One named preference of a fixed kind.
{
public:
	typedef TranscodingPreferences::Value Value;

	TranscodingPreference(const Vornex::Foundation::String& name, Value::Type type);
	virtual ~TranscodingPreference();

	virtual void initialize();
	virtual bool readOnly() const = 0;
	virtual Value getValue() = 0;
	virtual void setValue(const Value& value) = 0;

	const Vornex::Foundation::String& name() const { return _name; }
	Value::Type type() const { return _type; }

private:
	Vornex::Foundation::String _name;
	Value::Type _type;
};

class PersistentTranscodingPreference: public TranscodingPreference
	/// A preference stored under its name in the settings file's root.
{
	VXF_LOGGING_CATEGORY("transcoding.preferences")

public:
	PersistentTranscodingPreference(TranscodingPreferencesHolder& holder, const Vornex::Foundation::String& name,
		const Value& defaultValue);

	void initialize() override;
		/// Calls valueDidChangeTo(getValue(), true).
	bool readOnly() const override;
	Value getValue() override;
		/// The stored value; the default when nothing is stored or the
		/// stored value is of another kind (logged).
	void setValue(const Value& value) override;
		/// Stores and saves, then calls valueDidChangeTo(value, false).

	virtual void valueDidChangeTo(const Value& value, bool initial);

private:
	TranscodingPreferencesHolder& _holder;
	Value _defaultValue;
};

class EnableHardwareAcceleratedDecodingPreference: public PersistentTranscodingPreference
	/// Puts the hardware decoders above (257) or below (64) the software
	/// ones whenever its value is set.
{
public:
	EnableHardwareAcceleratedDecodingPreference(TranscodingPreferencesHolder& holder,
		const Vornex::Foundation::String& name, const Value& defaultValue);

	void valueDidChangeTo(const Value& value, bool initial) override;

	static const char* const HARDWARE_DECODERS[];
		/// The factory names whose rank follows the setting; null-ended.
};

class HardwareAccelerationAvailablePreference: public TranscodingPreference
	/// Read-only; asks the codec status on every read.
{
public:
	explicit HardwareAccelerationAvailablePreference(const Vornex::Foundation::String& name);

	bool readOnly() const override;
	Value getValue() override;
	void setValue(const Value& value) override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingPreference_INCLUDED
