// Analyses media files as the metadata store's analysis task does and prints
// what came out, one JSON object per file: the status, the error, the
// snapshot's size and time and the description.
//
//     quillon-analyze [--first-wait ms] file...
#include "../AnalysisTask.h"

#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

void applyRanks()
	/// GStreamer applies GST_PLUGIN_FEATURE_RANK ("name:rank,...") when it
	/// starts, before our own elements exist: apply it to them as well.
{
	const char* text = std::getenv("GST_PLUGIN_FEATURE_RANK");
	if (!text)
		return;
	gchar** entries = g_strsplit(text, ",", -1);
	for (gchar** entry = entries; *entry; ++entry)
	{
		gchar** parts = g_strsplit(*entry, ":", 2);
		if (parts[0] && parts[1])
		{
			const std::string rank = parts[1];
			const guint value = rank == "NONE" ? guint(GST_RANK_NONE) : rank == "MARGINAL" ? guint(GST_RANK_MARGINAL)
				: rank == "SECONDARY" ? guint(GST_RANK_SECONDARY) : rank == "PRIMARY" ? guint(GST_RANK_PRIMARY)
				: static_cast<guint>(std::strtoul(parts[1], nullptr, 10));
			GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), parts[0]);
			if (feature)
			{
				gst_plugin_feature_set_rank(feature, value);
				gst_object_unref(feature);
			}
		}
		g_strfreev(parts);
	}
	g_strfreev(entries);
}

} // namespace

int main(int argc, char** argv)
{
	QuillonTest::AnalysisTimes times;
	int first = 1;
	if (argc > 2 && std::strcmp(argv[1], "--first-wait") == 0)
	{
		times.first = std::atoi(argv[2]);
		first = 3;
	}
	if (argc <= first)
	{
		std::fprintf(stderr, "usage: %s [--first-wait ms] file...\n", argv[0]);
		return 2;
	}
	gst_init(nullptr, nullptr);
	Vornex::Tindral::Transcoding::Bootstrap::registerComponents();
	applyRanks();
	Vornex::Foundation::RunLoop::initDefaultRunLoop();
	GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
	std::thread([loop] { g_main_loop_run(loop); }).detach();

	Json::StreamWriterBuilder writer;
	writer["indentation"] = "";
	writer["emitUTF8"] = true;
	int failures = 0;
	for (int i = first; i < argc; ++i)
	{
		const QuillonTest::AnalysisOutcome outcome = QuillonTest::runAnalysisTask(argv[i], times);
		if (outcome.status != QuillonTest::AnalysisOutcome::DONE)
			++failures;
		Json::Value json = outcome.toJson();
		json["path"] = argv[i];
		std::cout << Json::writeString(writer, json) << std::endl;
	}
	// Threads of the engine still run: leave without tearing them down.
	std::fflush(stdout);
	std::_Exit(failures ? 1 : 0);
}
