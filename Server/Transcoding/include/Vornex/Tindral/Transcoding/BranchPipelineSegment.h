#ifndef Vornex_Tindral_Transcoding_BranchPipelineSegment_INCLUDED
#define Vornex_Tindral_Transcoding_BranchPipelineSegment_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Transcoding/StraightPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/Topology.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class BranchPipelineSegment: public StraightPipelineSegment
	/// The chain that realises one topology branch; the branch kinds build
	/// their elements in their constructors.
{
public:
	BranchPipelineSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch);

	const Vornex::Foundation::AutoPtr<Topology::Branch>& branch() const { return _branch; }

protected:
	~BranchPipelineSegment() override;

	Vornex::Foundation::AutoPtr<Topology::Branch> _branch;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_BranchPipelineSegment_INCLUDED
