#ifndef Vornex_Tindral_Model_GenericImport_INCLUDED
#define Vornex_Tindral_Model_GenericImport_INCLUDED

#include "Import.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class GenericImport: public Import
	/// Any file TagLib opens: the generic tag and the audio properties.
{
public:
	GenericImport(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef);

	bool isValid() const override;
	void process() override;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_GenericImport_INCLUDED
