#include "h264postprocessor.h"
#include "h264processor.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

using Vornex::Tindral::Transcoding::PluginRegistration;

void gst_h264_postprocessor_register()
{
	PluginRegistration::registerStaticPlugin("h264postprocessor", "Post processing of H264 stream during passthrough",
		h264_parser_init);
}

void h264_processor_register()
{
	PluginRegistration::registerStaticPlugin("H264Processor",
		"Prepends H264 SPS and PPS from codec data to first frame", h264_processor_plugin_init);
}
