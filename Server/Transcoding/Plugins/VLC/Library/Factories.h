#ifndef VLC_Factories_INCLUDED
#define VLC_Factories_INCLUDED

// The creating functions of the codec classes, one set per supported VLC
// series; Instance picks the set of the loaded version.

#include "VLC/Codecs/AudioDecoder.h"
#include "VLC/Codecs/AudioEncoder.h"
#include "VLC/Library/LibVLC.h"
#include "VLC/Codecs/VideoDecoder.h"

namespace VLC {

const int Structures_3_0_VERSION = 4; /// Instance::getVersion for VLC 3.0

namespace Structures_3_0 {

AudioDecoder* newAudioDecoderForCaps(const GstCaps* caps, LibVLC::libvlc_instance_t* instance);
VideoDecoder* newVideoDecoderForCaps(const GstCaps* caps, VideoDecoder::Delegate* delegate,
	LibVLC::libvlc_instance_t* instance);
AudioEncoder* newAudioEncoderForConfig(const AudioEncoder::Config& config, LibVLC::libvlc_instance_t* instance);

} } // namespace VLC::Structures_3_0

#endif // VLC_Factories_INCLUDED
