#ifndef Vornex_Tindral_Model_MP4Import_INCLUDED
#define Vornex_Tindral_Model_MP4Import_INCLUDED

#include "Import.h"

#include <taglib/mp4properties.h>
#include <taglib/mp4tag.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class MP4Import: public Import
	/// MP4 audio: the iTunes-style items, Apple Lossless told from AAC by
	/// the first track's sample description, and the stream.
{
public:
	MP4Import(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef, bool withArtwork);

	bool isValid() const override;
	void process() override;

private:
	void processTags();
	void processTag(const TagLib::String& key, const Vornex::Foundation::String& property, Value::Type kind);
	void processProperties();
	int getType() const;
		/// 1 Apple Lossless, 0 AAC.
	Vornex::Foundation::String formatDescription() const;

	const TagLib::MP4::Properties* properties;
	const TagLib::MP4::Tag* tag;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MP4Import_INCLUDED
