#ifndef VLC_ElementRegistration_INCLUDED
#define VLC_ElementRegistration_INCLUDED

#include <gst/gst.h>

#include <string>

namespace VLC {

bool registerElementType(GstPlugin* plugin, const std::string& name, GType parent, guint classSize,
	GClassInitFunc classInit, guint instanceSize, GInstanceInitFunc instanceInit, gconstpointer classData, guint rank);
	/// One member of an element family: a static subtype of parent under
	/// name with the class data, registered as an element. A name GLib knows
	/// already ("Plugin for %s already registered") or a failed registration
	/// ("Failed to register %s") is logged and skipped.

} // namespace VLC

#endif // VLC_ElementRegistration_INCLUDED
