#ifndef VLC_Structures_3_0_INCLUDED
#define VLC_Structures_3_0_INCLUDED

// The VLC 3.0 structures the codec classes touch, as libvlccore-dev
// declares them. Only the layouts and inline helpers are used: every core
// function is called through VLC::Methods, resolved at run time.

#include <vlc_common.h>
#include <vlc_aout.h>
#include <vlc_block.h>
#include <vlc_codec.h>
#include <vlc_es.h>
#include <vlc_filter.h>
#include <vlc_picture.h>

// The core headers wrap these entry points in macros of the same names;
// ours are members of VLC::Methods.
#undef vlc_object_create
#undef vlc_object_release
#undef module_need
#undef module_unneed
#undef vlc_module_load
#undef vlc_module_unload
#undef var_Create

namespace VLC {
namespace Structures_3_0 {

typedef ::vlc_object_t vlc_object_t;
typedef ::es_format_t es_format_t;
typedef ::video_format_t video_format_t;
typedef ::audio_format_t audio_format_t;
typedef ::block_t block_t;
typedef ::picture_t picture_t;
typedef ::decoder_t decoder_t;
typedef ::encoder_t encoder_t;
typedef ::filter_t filter_t;
typedef ::module_t module_t;
typedef ::vlc_value_t vlc_value_t;
typedef ::picture_resource_t picture_resource_t;


} // namespace Structures_3_0

struct Structures_3_0_Set
	/// The structure set as a type, for the codec class templates.
{
	typedef Structures_3_0::vlc_object_t vlc_object_t;
	typedef Structures_3_0::es_format_t es_format_t;
	typedef Structures_3_0::video_format_t video_format_t;
	typedef Structures_3_0::block_t block_t;
	typedef Structures_3_0::picture_t picture_t;
	typedef Structures_3_0::decoder_t decoder_t;
	typedef Structures_3_0::encoder_t encoder_t;
	typedef Structures_3_0::filter_t filter_t;
	typedef Structures_3_0::module_t module_t;
	typedef Structures_3_0::vlc_value_t vlc_value_t;
	typedef Structures_3_0::picture_resource_t picture_resource_t;
};

} // namespace VLC

#endif // VLC_Structures_3_0_INCLUDED
