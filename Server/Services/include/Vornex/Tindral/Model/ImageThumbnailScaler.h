#ifndef Vornex_Tindral_Model_ImageThumbnailScaler_INCLUDED
#define Vornex_Tindral_Model_ImageThumbnailScaler_INCLUDED

#include "Vornex/Tindral/Model/ThumbnailScaler.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ImageThumbnailScaler: public ThumbnailScaler
	/// The library's snapshot shrinking on the pipeline engine's image
	/// helpers: TurboJPEG decoding and coding, the thumbnail scaler.
{
public:
	bool scaleJPEG(const Vornex::Foundation::Buffer& jpeg, int maxWidth, int quality,
		Vornex::Foundation::Buffer& result) override;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ImageThumbnailScaler_INCLUDED
