#ifndef Vornex_Tindral_Transcoding_BasePipelineSegments_INCLUDED
#define Vornex_Tindral_Transcoding_BasePipelineSegments_INCLUDED

// The pipeline-segment framework in one include: every stage of every
// pipeline is one of these reference-counted segments.

#include "Vornex/Tindral/Transcoding/BasePipelineSegment.h"
#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/MuxerSegment.h"
#include "Vornex/Tindral/Transcoding/StraightPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#endif // Vornex_Tindral_Transcoding_BasePipelineSegments_INCLUDED
