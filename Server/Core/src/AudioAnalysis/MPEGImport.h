#ifndef Vornex_Tindral_Model_MPEGImport_INCLUDED
#define Vornex_Tindral_Model_MPEGImport_INCLUDED

#include "Import.h"

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class MPEGImport: public Import
	/// MPEG audio: the ID3v1, ID3v2 and APE tags in that order (later tags
	/// win field by field) and the stream from the frame header.
{
public:
	MPEGImport(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef, bool withArtwork);

	bool isValid() const override;
	void process() override;

private:
	void processID3v1(TagLib::ID3v1::Tag* tag);
	void processID3v2(TagLib::ID3v2::Tag* tag);
	void processAPE(TagLib::APE::Tag* tag);
	void processProperties();

	TagLib::MPEG::File* file;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MPEGImport_INCLUDED
