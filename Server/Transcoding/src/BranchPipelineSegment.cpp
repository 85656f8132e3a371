/*
 * Adds to a straight segment what a topology branch needs while its elements are built: creation
 * that reports a missing plug-in, a test for live topologies and an optional aspect ratio
 * override.
 */
#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"

#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

BranchPipelineSegment::BranchPipelineSegment(GstBin* parent, GstPad* srcPad,
	Vornex::Foundation::AutoPtr<Topology::Branch> branch):
	StraightPipelineSegment(parent, srcPad),
	_branch(branch)
{
}

BranchPipelineSegment::~BranchPipelineSegment()
{
}

// createElement only logs a failure; this also posts it on the bus. It still returns null then, so
// callers have to check.
GstElement* BranchPipelineSegment::createRequiredElement(const Vornex::Foundation::String& factoryName)
{
	GstElement* element = createElement(factoryName);
	if (!element)
		sendError(g_error_new(GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "Couldn't create element '%s'.",
			factoryName.c_str()));
	return element;
}

bool BranchPipelineSegment::liveTopology(double* segmentDuration) const
{
	// The local pointers hold the stream and the topology while their fields are read.
	Vornex::Foundation::AutoPtr<Topology::Stream> stream = _branch->stream.get();
	Vornex::Foundation::AutoPtr<Topology> topology = stream->topology.get();
	if (!topology)
		throw Poco::NullPointerException("The branch's topology is gone");
	LiveTopology* live = dynamic_cast<LiveTopology*>(topology.get());
	// Written for a live topology only; otherwise the caller's value stays as it was, so the
	// return value must be checked first.
	if (live && segmentDuration)
		*segmentDuration = live->segmentDuration;
	return live != nullptr;
}

void BranchPipelineSegment::setAspectRatioOverride(BranchPipelineSegment& segment, int numerator, int denominator)
{
	// A ratio such as 0:1 means no override, and no element is added.
	if (numerator <= 0 || denominator <= 0)
		return;
	GstElement* skip = segment.createRequiredElement("bufferskip");
	// The property is a fraction, which g_object_set reads as two integers.
	if (skip)
		g_object_set(skip, "pixel-aspect-ratio-override", numerator, denominator, nullptr);
	segment.addAndLinkElement(skip);
}

} } } // namespace Vornex::Tindral::Transcoding
