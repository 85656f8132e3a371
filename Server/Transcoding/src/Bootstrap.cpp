/*
 * Starts GStreamer in two phases and registers the additional elements with it. preInit compares a
 * stored hash with the one of the executable, drops outdated registry caches, sets GST_REGISTRY
 * and calls gst_init. init then writes the report that preInit left in preInitReport, runs the
 * STEPS table, launches grallis and logs which stock elements can be found. preInit has to run
 * before init, because registering and finding elements needs an initialised GStreamer.
 */
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include "Vornex/Tindral/Logging/GStreamerLogging.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/CodecUtil.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include "AacTransform/aactransform.h"
#include "Ac3StreamTransform/ac3streamtransform.h"
#include "AudioTiming/audiotimestampcorrector.h"
#include "AudioTiming/buffermerge.h"
#include "BufferSkip/bufferskip.h"
#include "CachedFileSrc/cachedfilesrc.h"
#include "Encoders/caaacencoder.h"
#include "External/grallis.h"
#include "H264/h264postprocessor.h"
#include "H264/h264processor.h"
#include "MLPParse/gstmlpparse.h"
#include "MpegTSDemux/tsdemux.h"
#include "MpegTSMux/mpegtsmux.h"
#include "MpegVideo/mpeg4postprocessor.h"
#include "MpegVideo/mpeg4timestampparser.h"
#include "MpegVideo/mpegtimestampparser.h"
#include "OSX/coreaudiodecoder.h"
#include "Subtitles/assrenderer.h"
#include "Subtitles/subtitlesource.h"
#include "Subtitles/subtitletransformer.h"
#include "VC1Parse/vc1parse.h"
#include "VLC/Elements/VLCComponents.h"
#include "Vornex/Tindral/External/Logging.h"
#include "YV12/yv12converter.h"

#include <Poco/Timestamp.h>

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::String;

namespace {

// Elements that come with later parts of the engine keep a null function
// here until they are built; their step logs that they are not available.
const Bootstrap::Step STEPS[] = {
	{"grallis_register", "grallis", grallis_register},
	{"gst_ac3_transform_register", "ac3_stream_transform", gst_ac3_transform_register},
	{"gst_buffer_skip_register", "bufferskip", gst_buffer_skip_register},
	{"mpegts_mux_register", "mpegtsmux2", mpegts_mux_register},
	{"gst_ca_aac_encoder_register", "caaac", gst_ca_aac_encoder_register},
	{"osx_plugins_register", "pluginosx: the system audio and video decoders and vtenc_h264, vtenc_h264_hw", osx_plugins_register},
	{"gst_h264_postprocessor_register", "h264postprocessor", gst_h264_postprocessor_register},
	{"ass_sub_renderer_register", "assrenderer", ass_sub_renderer_register},
	{"subtitle_transformer_register", "subtitletransformer", subtitle_transformer_register},
	{"subtitle_source_register", "subtitlesource", subtitle_source_register},
	{"buffer_merge_register", "buffermerge", buffer_merge_register},
	{"aac_transform_register", "aactransform", aac_transform_register},
	{"mpeg_timestamp_parser_register", "mpegtimestampparser", mpeg_timestamp_parser_register},
	{"mpeg4_postprocessor_register", "mpeg4postprocessor", mpeg4_postprocessor_register},
	{"mpeg4_timestamp_parser_register", "mpeg4timestampparser", mpeg4_timestamp_parser_register},
	{"mpegts_demux_register", "mpegtsdemux2: tsdemux, tsparse", mpegts_demux_register},
	{"vlc_components_register", "vlccomponents: the VLC decoders and encoders", [] { vlc_components_register(); }},
	{"cached_file_src_register", "cachedfilesrc", cached_file_src_register},
	{"h264_processor_register", "H264Processor", h264_processor_register},
	{"yv12_converter_register", "yv12converter", yv12_converter_register},
	{"vc1_parse_register", "vc1parse2", vc1_parse_register},
	{"gst_mlp_parse_register", "mlpparse", gst_mlp_parse_register},
	{"audio_timestamp_corrector_register", "audiotimestampcorrector", audio_timestamp_corrector_register},
	{nullptr, nullptr, nullptr}};

// All four are deleted when the stamp doesn't match, although preInit points GStreamer at the
// second one only.
const char* const CACHE_FILES[] = {"Cache/GStreamerCache32.bin", "Cache/GStreamerCache64.bin",
	"Cache/Grallis/GStreamerCache32.bin", "Cache/Grallis/GStreamerCache64.bin"};

// The result of unlink is ignored, so a file that doesn't exist counts as removed.
void removeFile(const String& path)
{
	::unlink(path.c_str());
}

// Binary mode keeps the bytes exact for the comparison with the hash. A file that can't be opened
// gives an empty String, the same as an empty file.
String readWholeFile(const String& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return String();
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// Filled at the end of preInit and logged at the start of init.
String preInitReport;

long long millisecondsSince(const Poco::Timestamp& start)
{
	// Poco counts in microseconds; 2500000 gives 2500, and 1999 is cut to 1.
	return static_cast<long long>(start.elapsed() / 1000);
}

} // namespace

// The loop in init stops at the closing nullptr, so new names go before it. The names are only
// looked up and logged; a missing element doesn't stop the start.
const char* const Bootstrap::STOCK_ELEMENTS[] = {"decodebin", "avdec_h264", "avdec_aac", "avdec_ac3", "x264enc",
	"avenc_aac", "fdkaac", "avenc_ac3", "h264parse", "aacparse", "matroskamux", "mp4mux", "videoconvert",
	"videoscale", "videorate", "deinterlace", "ivtc", "dvdspu", "audioconvert", "audioresample", "audiorate", "volume",
	"multiqueue", "appsink", nullptr};

// The array has static storage and ends at the row whose function is null. A null registerFunction
// alone doesn't mark the end.
const Bootstrap::Step* Bootstrap::registrationSteps()
{
	return STEPS;
}

// Returns true if the caches were dropped and false if they were kept. The stamp holds the hash of
// the executable, so a changed program makes GStreamer scan its plug-ins afresh.
bool Bootstrap::checkRegistryCache()
{
	PathManager* paths = PathManager::instance();
	const String versionPath = paths->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Cache/cacheVersion", false);
	const String hash = Model::ResourceHash::forFile(paths->getPath(PathManager::PATH_EXECUTABLE));
	const String stored = readWholeFile(versionPath);
	if (stored == hash)
		return false;
	for (const char* file : CACHE_FILES)
		removeFile(paths->getPath(PathManager::PATH_APPLICATION_SUPPORT, file, false));
	// The folder may not exist on a first start; made here so the stamp is
	// written at once and the next start keeps the cache.
	paths->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Cache/cacheVersion", true);
	// If the stamp can't be written, the result is still true and the next start finds no matching
	// stamp, so it drops the caches again.
	if (FILE* file = std::fopen(versionPath.c_str(), "wb"))
	{
		std::fwrite(hash.data(), 1, hash.size(), file);
		std::fclose(file);
	}
	return true;
}

// Neither preInit nor init calls this, so the caller has to.
void Bootstrap::prepareEnvironment()
{
	vlc_components_prepare_environment();
}

void Bootstrap::preInit(Logging::LoggingProfilesSink* sink, int argc, char** argv)
{
	const Poco::Timestamp start;
	Logging::initGStreamerLoggingPre(sink);

	// Has to happen before gst_init, which loads the registry file; an outdated cache would
	// otherwise already be in use.
	const bool rebuilt = checkRegistryCache();
	// GStreamer reads GST_REGISTRY during gst_init, so the variable is set before it. The last
	// argument of setenv replaces a value inherited from the environment.
	const String registry = PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT,
		"Cache/GStreamerCache64.bin", true);
	::setenv("GST_REGISTRY", registry.c_str(), 1);
	// No plug-in scanner and no plug-in folders of our own are shipped:
	// GStreamer loads the system's plug-ins only.

	std::vector<char*> arguments(argv, argv + (argc > 0 ? argc : 0));
	// gst_init removes the options it handles from the array it is given, so it works on this copy
	// and the caller's argv keeps its order. With argc 3 the vector has four entries, the last one
	// null, and count is 3; a zero or negative argc leaves just the null.
	arguments.push_back(nullptr);
	int count = argc > 0 ? argc : 0;
	char** copy = arguments.data();
	gst_init(&count, &copy);
	// A null function stands for GStreamer's default log function, so its own output stops here.
	gst_debug_remove_log_function(nullptr);
	Logging::initGStreamerLoggingPost(sink);

	// Logged by init(): the profiles are not loaded yet.
	gchar* version = gst_version_string();
	preInitReport = String(version) + " initialised in " + String::number(millisecondsSince(start)) + " ms ("
		+ (rebuilt ? "registry cache rebuilt: " : "registry cache kept: ") + registry + ")";
	g_free(version);
}

void Bootstrap::registerComponents()
{
	// The end is recognised by the null function name, not by a null registerFunction, so a step
	// that isn't available doesn't cut off the ones after it.
	for (const Step* step = STEPS; step->function; ++step)
	{
		if (!step->registerFunction)
		{
			VXF_LOG_INFO_STATIC("%s: plug-in %s is not available", step->function, step->plugin);
			continue;
		}
		step->registerFunction();
		VXF_LOG_INFO_STATIC("%s: registered plug-in %s", step->function, step->plugin);
	}
}

// Both arguments are ignored; the command line reaches GStreamer in preInit.
void Bootstrap::init(int, char**)
{
	const Poco::Timestamp start;
	VXF_LOG_INFO_STATIC("%s", preInitReport.c_str());
	const String clientLog = PathManager::instance()->getPath(PathManager::PATH_LOGS, "encoding-client.log", true);
	External::Logging::init(clientLog);
	VXF_LOG_INFO_STATIC("Encoder client log %s", clientLog.c_str());

	// Runs before grallis_launch, so the grallis plug-in's register step is done when the encoder
	// program starts.
	registerComponents();
	// The server starts the encoder program now, so the first stream does
	// not wait for it.
	grallis_launch();

	for (const char* const* name = STOCK_ELEMENTS; *name; ++name)
	{
		GstElementFactory* factory = gst_element_factory_find(*name);
		if (factory)
		{
			// The long name belongs to the factory, so it must be read before the reference is
			// released.
			VXF_LOG_INFO_STATIC("Stock element %s: found (%s)", *name,
				gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME));
			gst_object_unref(factory);
		}
		else
			VXF_LOG_INFO_STATIC("Stock element %s: missing", *name);
	}

	// The result is dropped; the call makes sure the preferences exist before the ready message is
	// logged.
	TranscodingPreferences::instance();
	VXF_LOG_INFO_STATIC("Media elements and transcoding preferences ready in %lld ms", millisecondsSince(start));
}

// Undoes the grallis step only. The other elements stay registered and GStreamer stays
// initialised.
void Bootstrap::deinit()
{
	grallis_deregister();
}

// Does the same as deinit, so calling both runs grallis_deregister twice.
void Bootstrap::unregisterComponents()
{
	deinit();
}

} } } // namespace Vornex::Tindral::Transcoding
