// quillon-gst-launch [--timeout=SECONDS] PIPELINE...
//
// Runs a launch line with our own elements registered (gst-launch-1.0
// cannot see static plug-ins) until end of stream or error. Exit status 0
// for end of stream, 1 for an error, 2 for a bad line, 3 for the time-out.
// GST_REGISTRY is honoured; without it a registry of its own in the
// temporary folder keeps the user's cache untouched.

#include "QuillonTest/Gst/PipelineRunner.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
	if (!std::getenv("GST_REGISTRY"))
	{
		const std::string registry = std::string(g_get_tmp_dir()) + "/quillon-gst-launch-registry.bin";
		::setenv("GST_REGISTRY", registry.c_str(), 1);
	}
	gst_init(&argc, &argv);
	Vornex::Tindral::Transcoding::Bootstrap::registerComponents();

	int timeoutSeconds = 60;
	std::string launch;
	for (int i = 1; i < argc; ++i)
	{
		if (std::strncmp(argv[i], "--timeout=", 10) == 0)
		{
			timeoutSeconds = std::atoi(argv[i] + 10);
			continue;
		}
		if (!launch.empty())
			launch += ' ';
		launch += argv[i];
	}
	if (launch.empty() || timeoutSeconds <= 0)
	{
		std::fprintf(stderr, "usage: quillon-gst-launch [--timeout=SECONDS] PIPELINE...\n");
		return 2;
	}
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(launch, timeoutSeconds * 1000);
	if (!result.parsed && result.error)
	{
		std::fprintf(stderr, "bad pipeline: %s\n", result.errorText.c_str());
		return 2;
	}
	if (result.error)
	{
		std::fprintf(stderr, "error: %s\n", result.errorText.c_str());
		return 1;
	}
	if (result.timedOut)
	{
		std::fprintf(stderr, "no end of stream within %d s\n", timeoutSeconds);
		return 3;
	}
	return 0;
}
