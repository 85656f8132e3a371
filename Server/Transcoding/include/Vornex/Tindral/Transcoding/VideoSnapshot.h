#ifndef Vornex_Tindral_Transcoding_VideoSnapshot_INCLUDED
#define Vornex_Tindral_Transcoding_VideoSnapshot_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Tag.h"
#include "Vornex/Tindral/Transcoding/Image.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoSnapshot: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	/// The frame of a video at a given time, handed to a delegate.
	///
	///     AutoPtr<VideoSnapshot> s = VideoSnapshot::create(this, path, true, true, Image::BGRx);
	///     s->getSnapshot(12.5);   // later: onVideoSnapshotAvailable / Error / EOS
	///     ... wait ...; s->cancel();
{
public:
	class Delegate
	{
	public:
		virtual void onVideoSnapshotAvailable(Vornex::Foundation::AutoPtr<VideoSnapshot> snapshot, const Image& image,
			double seconds) = 0;
			/// The image is valid only during the call.
		virtual void onVideoSnapshotError(Vornex::Foundation::AutoPtr<VideoSnapshot> snapshot,
			const Vornex::Foundation::String& message) = 0;
		virtual void onVideoSnapshotEOS(Vornex::Foundation::AutoPtr<VideoSnapshot> snapshot) = 0;

	protected:
		~Delegate() = default;
	};

	virtual void cancel() = 0;
		/// No further callback reaches the delegate.
	virtual void getSnapshot(double seconds) = 0;
		/// Returns at once; negative or non-finite times count as 0.
	virtual void setLoggingTag(const Logging::Tag& tag) = 0;

	static Vornex::Foundation::AutoPtr<VideoSnapshot> create(Delegate* delegate, const Vornex::Foundation::String& path,
		bool accurateSeek, bool fixAspectRatio, Image::Format format);

protected:
	~VideoSnapshot() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoSnapshot_INCLUDED
