#ifndef Vornex_Tindral_Model_GenericUtil_INCLUDED
#define Vornex_Tindral_Model_GenericUtil_INCLUDED

#include "Vornex/Tindral/Model/MediaInfo.h"

#include <taglib/tag.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class GenericUtil
	/// Copies TagLib's format-independent tag fields into a record.
{
public:
	static void import(const MediaInfo::Ptr& mediaInfo, TagLib::Tag* tag);
		/// Title, artist, album, comment, genre (non-empty texts), year and
		/// track (non-zero numbers), each replacing an earlier value.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_GenericUtil_INCLUDED
