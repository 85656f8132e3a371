/*
 * Hands the AC-3 element's init function to the host's static registration under the name
 * ac3_stream_transform.
 */
#include "ac3streamtransform.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void gst_ac3_transform_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("ac3_stream_transform",
		"Transforms ADTS AC3 Stream to Raw Stream", gst_ac3_stream_transform_plugin_init);
}
