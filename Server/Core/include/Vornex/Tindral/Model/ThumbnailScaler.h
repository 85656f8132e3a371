#ifndef Vornex_Tindral_Model_ThumbnailScaler_INCLUDED
#define Vornex_Tindral_Model_ThumbnailScaler_INCLUDED

#include "Vornex/Foundation/Buffer.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ThumbnailScaler
	/// Shrinks the JPEG snapshot of a library item for a client.
	///
	/// The pipeline engine registers its implementation (JPEG decoding,
	/// thumbnail scaling and JPEG coding of its image utilities) with
	/// setInstance(); until it does, instance() is null and snapshots are
	/// passed on as stored.
{
public:
	static ThumbnailScaler* instance();
		/// The registered scaler, or null.

	static void setInstance(ThumbnailScaler* scaler);
		/// Registers the scaler (null unregisters). The caller keeps it
		/// alive while it is registered.

	virtual ~ThumbnailScaler();

	virtual bool scaleJPEG(const Vornex::Foundation::Buffer& jpeg, int maxWidth, int quality,
		Vornex::Foundation::Buffer& result) = 0;
		/// Decodes jpeg; when it decodes to a picture of non-zero width and
		/// height, scales it to at most maxWidth pixels wide (never
		/// enlarging it), codes it as JPEG at quality (0 to 100) into result
		/// and returns true. Returns false, leaving result alone, when the
		/// data do not decode.

protected:
	ThumbnailScaler();

private:
	ThumbnailScaler(const ThumbnailScaler&) = delete;
	ThumbnailScaler& operator=(const ThumbnailScaler&) = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ThumbnailScaler_INCLUDED
