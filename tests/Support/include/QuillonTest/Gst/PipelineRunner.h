#ifndef QuillonTest_Gst_PipelineRunner_INCLUDED
#define QuillonTest_Gst_PipelineRunner_INCLUDED

#include <gst/gst.h>

#include <string>

namespace QuillonTest {

struct PipelineResult
{
	bool parsed = false;   /// the launch text made a pipeline
	bool eos = false;      /// it ended with end of stream
	bool error = false;    /// it ended with an error message
	bool timedOut = false; /// neither came within the time bound
	std::string errorText; /// the error's text and debug text
	std::string errorDomain;
};

class PipelineRunner
	/// Runs a pipeline to its end of stream or first error, within a time
	/// bound, and stops it again.
	///
	///     PipelineResult r = PipelineRunner::run("videotestsrc num-buffers=10 ! fakesink", 5000);
{
public:
	static PipelineResult run(const std::string& launch, int timeoutMs);
		/// Parses and runs the launch text.

	static PipelineResult run(GstElement* pipeline, int timeoutMs);
		/// Runs a pipeline built by the caller (the caller keeps its
		/// reference); it is set to NULL before returning.

	static PipelineResult waitForEnd(GstElement* pipeline, int timeoutMs);
		/// Waits for end of stream or an error of a playing pipeline, without
		/// changing its state.
};

} // namespace QuillonTest

#endif
