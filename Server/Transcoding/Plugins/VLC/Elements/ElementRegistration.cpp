/*
 * Creates a GObject type at run time and registers it as a GStreamer element, so that one
 * implementation can serve many element names.
 */
#include "VLC/Elements/ElementRegistration.h"

#include "VLC/Library/VLCDebug.h"

namespace VLC {

bool registerElementType(GstPlugin* plugin, const std::string& name, GType parent, guint classSize,
	GClassInitFunc classInit, guint instanceSize, GInstanceInitFunc instanceInit, gconstpointer classData, guint rank)
{
	// Checked first because GLib type names are unique in the process.
	if (g_type_from_name(name.c_str()))
	{
		GST_CAT_WARNING(VLC_CAT, "Plugin for %s already registered", name.c_str());
		return false;
	}
	GTypeInfo info = {};
	info.class_size = static_cast<guint16>(classSize);
	info.class_init = classInit;
	// GLib keeps this pointer and hands it to classInit later, so the data must outlive the
	// registration call.
	info.class_data = classData;
	info.instance_size = static_cast<guint16>(instanceSize);
	info.instance_init = instanceInit;
	const GType type = g_type_register_static(parent, name.c_str(), &info, static_cast<GTypeFlags>(0));
	if (!type || !gst_element_register(plugin, name.c_str(), rank, type))
	{
		GST_CAT_WARNING(VLC_CAT, "Failed to register %s", name.c_str());
		return false;
	}
	return true;
}

} // namespace VLC
