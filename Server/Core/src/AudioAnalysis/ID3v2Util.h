#ifndef Vornex_Tindral_Model_ID3v2Util_INCLUDED
#define Vornex_Tindral_Model_ID3v2Util_INCLUDED

#include "Vornex/Tindral/Model/MediaInfo.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class ID3v2Util
	/// Turns the frames of an ID3v2 tag into record properties.
{
public:
	static void import(const MediaInfo::Ptr& mediaInfo, TagLib::ID3v2::Tag* tag, bool withArtwork);
		/// The text and fraction frames, the tag's year and genre, and
		/// withArtwork the chosen picture.

	static void setSimpleField(const TagLib::ID3v2::FrameListMap& frames, const Vornex::Foundation::String& frameId,
		const MediaInfo::Ptr& mediaInfo, const Vornex::Foundation::String& property);
		/// The first frame's text, when not empty.

	static void setFraction(const TagLib::ID3v2::FrameListMap& frames, const Vornex::Foundation::String& frameId,
		const MediaInfo::Ptr& mediaInfo, const Vornex::Foundation::String& numberProperty,
		const Vornex::Foundation::String& countProperty);
		/// The first frame's "number/count" text as two numbers.

	static void setArtwork(const TagLib::ID3v2::FrameListMap& frames, const MediaInfo::Ptr& mediaInfo);
		/// The first picture of type media, front cover, illustration or
		/// any, as "Artwork" with its SHA-1 in "ArtworkHash".

	static Value getArtwork(const TagLib::ID3v2::FrameList& frames, int type);
		/// The first picture of the type (-1: any) with its MIME type, or
		/// the empty value.

	static Vornex::Foundation::String getFrameText(const TagLib::ID3v2::Frame* frame);
		/// The text of a text, comment or lyrics frame; empty otherwise.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ID3v2Util_INCLUDED
