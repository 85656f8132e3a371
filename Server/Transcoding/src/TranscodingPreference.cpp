/*
 * Gives each transcoding setting the same interface for reading, writing and read-only checks.
 * Persistent settings live in the settings file of a TranscodingPreferencesHolder, whose mutex
 * guards each read and write, and fromModel and toModel carry values between the two value types.
 * Both initialize and setValue end in valueDidChangeTo, the hook through which the hardware
 * decoding switch adjusts GStreamer's decoder ranks. Hardware availability is asked for on each
 * read and is not stored.
 */
#include "Vornex/Tindral/Transcoding/TranscodingPreference.h"

#include "Vornex/Tindral/Model/Value.h"
#include "Vornex/Tindral/Transcoding/CodecUtil.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::Preferences;

namespace {

TranscodingPreferences::Value fromModel(const Model::Value& value)
{
	switch (value.type())
	{
	case Model::Value::TYPE_STRING:
		return TranscodingPreferences::Value(value.stringValue());
	case Model::Value::TYPE_NUMBER:
		return TranscodingPreferences::Value(value.numberValue());
	case Model::Value::TYPE_BOOLEAN:
		return TranscodingPreferences::Value(value.boolValue());
	default:
		return TranscodingPreferences::Value();
	}
}

// An empty value becomes an empty model value, so clearing a setting is stored as such and does
// not bring back its default.
Model::Value toModel(const TranscodingPreferences::Value& value)
{
	switch (value.type)
	{
	case TranscodingPreferences::Value::TYPE_STRING:
		return Model::Value(value.stringValue);
	case TranscodingPreferences::Value::TYPE_NUMBER:
		return Model::Value(value.numberValue);
	case TranscodingPreferences::Value::TYPE_BOOLEAN:
		return Model::Value(value.boolValue);
	default:
		return Model::Value();
	}
}

// Takes an int so that both value enums can be passed; the order of the names must follow their
// numbering. An index such as -1 or 7 gives "unknown".
const char* typeName(int type)
{
	static const char* const names[] = {"empty", "text", "number", "flag", "bytes", "fraction", "time"};
	return type >= 0 && type < 7 ? names[type] : "unknown";
}

} // namespace

TranscodingPreference::TranscodingPreference(const String& name, Value::Type type): _name(name), _type(type)
{
}

TranscodingPreference::~TranscodingPreference()
{
}

void TranscodingPreference::initialize()
{
}

PersistentTranscodingPreference::PersistentTranscodingPreference(TranscodingPreferencesHolder& holder,
	const String& name, const Value& defaultValue):
	TranscodingPreference(name, defaultValue.type),
	_holder(holder),
	_defaultValue(defaultValue)
{
}

void PersistentTranscodingPreference::initialize()
{
	valueDidChangeTo(getValue(), true);
}

bool PersistentTranscodingPreference::readOnly() const
{
	return false;
}

// Locks the holder's mutex itself, so the caller must not hold it. A missing key or an entry of
// the wrong kind gives the default, while a stored null gives the empty value.
TranscodingPreference::Value PersistentTranscodingPreference::getValue()
{
	Poco::FastMutex::ScopedLock lock(_holder.mutex());
	AutoPtr<Preferences::DictionaryItem> root = _holder.preferences().root();
	if (!root || !root->items->count(name()))
		return _defaultValue;
	// The cast gives null for a null entry and also for an entry that is not a ValueItem; the two
	// tests below tell these apart.
	AutoPtr<Preferences::ValueItem> item = root->items->at(name()).cast<Preferences::ValueItem>();
	if (!item && !root->items->at(name()))
		return Value(); // stored as null: the empty value
	if (!item)
	{
		VXF_LOG_WARN("Preference '%s' is not a plain value in the settings file; using its default", name().c_str());
		return _defaultValue;
	}
	const Model::Value& stored = item->value;
	if (stored.type() == Model::Value::TYPE_EMPTY)
		return Value();
	// Comparing as integers works only while both enums number their types alike.
	if (static_cast<int>(stored.type()) != static_cast<int>(type()))
	{
		VXF_LOG_WARN("Preference '%s' holds a %s where a %s belongs; using its default", name().c_str(),
			typeName(stored.type()), typeName(type()));
		return _defaultValue;
	}
	return fromModel(stored);
}

void PersistentTranscodingPreference::setValue(const Value& value)
{
	{
		Poco::FastMutex::ScopedLock lock(_holder.mutex());
		_holder.preferences().root()->setValue(name(), toModel(value));
		if (!_holder.preferences().save())
			VXF_LOG_ERROR("Could not save '%s'", _holder.preferences().path().c_str());
	}
	// Called after the lock is released, so that an override may call getValue without locking the
	// mutex twice. It also runs when saving failed, because the value in memory has changed by
	// then.
	valueDidChangeTo(value, false);
}

void PersistentTranscodingPreference::valueDidChangeTo(const Value&, bool)
{
}

// The closing nullptr ends the loop in valueDidChangeTo, so new names go before it.
const char* const EnableHardwareAcceleratedDecodingPreference::HARDWARE_DECODERS[] = {"vtdec_h264_avc_hw",
	"qsvdec_h264_avc_hw", "qsvdec_h265_hvc1_hw", "qsvdec_mpeg2_hw", "qsvdec_wmv3_hw", "qsvdec_wmv3_vc1_hw", nullptr};

EnableHardwareAcceleratedDecodingPreference::EnableHardwareAcceleratedDecodingPreference(
	TranscodingPreferencesHolder& holder, const String& name, const Value& defaultValue):
	PersistentTranscodingPreference(holder, name, defaultValue)
{
}

void EnableHardwareAcceleratedDecodingPreference::valueDidChangeTo(const Value& value, bool)
{
	if (!gst_is_initialized())
		return;
	// On gives 257, just above the 256 of GST_RANK_PRIMARY, so automatic decoder selection prefers
	// these; off gives 64, below ordinary decoders. An empty value has boolValue false and counts
	// as off.
	const guint rank = value.boolValue ? GST_RANK_PRIMARY + 1 : GST_RANK_MARGINAL;
	for (const char* const* factoryName = HARDWARE_DECODERS; *factoryName; ++factoryName)
	{
		GstPluginFeature* feature = gst_registry_find_feature(gst_registry_get(), *factoryName, GST_TYPE_ELEMENT_FACTORY);
		if (!feature)
			continue;
		gst_plugin_feature_set_rank(feature, rank);
		// The registry lookup returns a reference that the caller owns.
		gst_object_unref(feature);
	}
}

HardwareAccelerationAvailablePreference::HardwareAccelerationAvailablePreference(const String& name):
	TranscodingPreference(name, Value::TYPE_BOOLEAN)
{
}

bool HardwareAccelerationAvailablePreference::readOnly() const
{
	return true;
}

TranscodingPreference::Value HardwareAccelerationAvailablePreference::getValue()
{
	return Value(CodecUtil::instance()->hardwareAcceleratedTranscodingAvailable());
}

// A write is ignored without an error; callers can ask readOnly first.
void HardwareAccelerationAvailablePreference::setValue(const Value&)
{
}

} } } // namespace Vornex::Tindral::Transcoding
