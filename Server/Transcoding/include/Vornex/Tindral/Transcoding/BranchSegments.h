#ifndef Vornex_Tindral_Transcoding_BranchSegments_INCLUDED
#define Vornex_Tindral_Transcoding_BranchSegments_INCLUDED

// Every branch kind in one include: the chains a transcoder builds per
// stream rendition.

#include "Vornex/Tindral/Transcoding/AudioPassthroughLiveSegment.h"
#include "Vornex/Tindral/Transcoding/AudioPassthroughOfflineSegment.h"
#include "Vornex/Tindral/Transcoding/AudioSegment.h"
#include "Vornex/Tindral/Transcoding/SubtitlePassthroughSegment.h"
#include "Vornex/Tindral/Transcoding/SubtitleRenderSegment.h"
#include "Vornex/Tindral/Transcoding/VideoIFramePassthroughSegment.h"
#include "Vornex/Tindral/Transcoding/VideoIFrameSegment.h"
#include "Vornex/Tindral/Transcoding/VideoPassthroughLiveSegment.h"
#include "Vornex/Tindral/Transcoding/VideoPassthroughOfflineSegment.h"
#include "Vornex/Tindral/Transcoding/VideoSegment.h"

#endif // Vornex_Tindral_Transcoding_BranchSegments_INCLUDED
