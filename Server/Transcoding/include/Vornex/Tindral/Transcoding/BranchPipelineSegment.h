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

	GstElement* createRequiredElement(const Vornex::Foundation::String& factoryName);
		/// createElement, and when nothing can be made an error naming the
		/// factory on the pipeline's bus, so the owner stops instead of
		/// waiting for data that never comes.
	bool liveTopology(double* segmentDuration = nullptr) const;
		/// Whether the branch belongs to a live topology (and its segment
		/// duration). Throws Poco::NullPointerException when the branch's
		/// stream or topology is gone.
	static void setAspectRatioOverride(BranchPipelineSegment& segment, int numerator, int denominator);
		/// A "bufferskip" that overrides the pixel aspect ratio, when both
		/// numbers are positive.

	Vornex::Foundation::AutoPtr<Topology::Branch> _branch;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_BranchPipelineSegment_INCLUDED
