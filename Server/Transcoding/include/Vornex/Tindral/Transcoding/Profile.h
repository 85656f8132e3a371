#ifndef Vornex_Tindral_Transcoding_Profile_INCLUDED
#define Vornex_Tindral_Transcoding_Profile_INCLUDED

#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class Profile: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	/// What a branch produces; the kinds of profile derive from it.
{
public:
	Profile();
	virtual ~Profile();

	virtual bool passthrough() const;
		/// True when the branch passes its stream on compressed.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Profile_INCLUDED
