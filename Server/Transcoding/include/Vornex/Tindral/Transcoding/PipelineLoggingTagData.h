#ifndef Vornex_Tindral_Transcoding_PipelineLoggingTagData_INCLUDED
#define Vornex_Tindral_Transcoding_PipelineLoggingTagData_INCLUDED

#include "Vornex/Tindral/Logging/Tag.h"

#include <gst/gst.h>

#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class PipelineLoggingTagData
	/// The log tag of one pipeline, kept as qdata on the pipeline (which
	/// owns it) and borrowed by every element inside it at any depth.
	/// Streaming threads copy the tag while its owner may replace it, so
	/// reads and writes go through a lock.
{
public:
	PipelineLoggingTagData();

	Logging::Tag tag() const;
	void setTag(const Logging::Tag& tag);

	static void deleteData(PipelineLoggingTagData* data);
	static void connectSignals(GstElement* element, PipelineLoggingTagData* data);
	static void processChildrenAdd(GstBin* bin, PipelineLoggingTagData* data);
	static void processChildrenRemove(GstBin* bin, PipelineLoggingTagData* data);
	static void elementAdded(GstBin* bin, GstElement* element, PipelineLoggingTagData* data);
	static void elementRemoved(GstBin* bin, GstElement* element, PipelineLoggingTagData* data);

	static GQuark quark();

private:
	mutable std::mutex _mutex;
	Logging::Tag _tag;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_PipelineLoggingTagData_INCLUDED
