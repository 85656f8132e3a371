#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"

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

} } } // namespace Vornex::Tindral::Transcoding
