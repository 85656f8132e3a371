#ifndef Vornex_Tindral_Model_Import_INCLUDED
#define Vornex_Tindral_Model_Import_INCLUDED

#include "Vornex/Tindral/Model/MediaInfo.h"

#include <taglib/fileref.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class Import
	/// One way of copying an open file's tags and audio properties into a
	/// record. Importers live on the analyzer's stack for one call.
{
public:
	Import(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef, bool withArtwork);

	virtual bool isValid() const = 0;
		/// Whether this importer handles the file.

	virtual void process() = 0;
		/// Fills the record.

protected:
	~Import();

	TagLib::FileRef fileRef;
	MediaInfo::Ptr mediaInfo;
	bool withArtwork;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_Import_INCLUDED
