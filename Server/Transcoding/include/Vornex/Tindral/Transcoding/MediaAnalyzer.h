#ifndef Vornex_Tindral_Transcoding_MediaAnalyzer_INCLUDED
#define Vornex_Tindral_Transcoding_MediaAnalyzer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Tag.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/BufferImage.h"
#include "Vornex/Tindral/Transcoding/Image.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class MediaAnalyzer: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	/// Describes one media file as a MediaInfo and takes one decoded video
	/// frame of it as the snapshot.
	///
	///     AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(path, false, true, Image::BGRx);
	///     Future<MediaAnalyzer::Result> result = analyzer->analyze(0.0, MediaAnalyzer::Fast);
	///     if (!result.tryWait(30000)) { analyzer->analyzeWillTimeOut(); result.tryWait(1500); }
	///     if (result.available() && result.error().empty()) use(result.data());
	///     analyzer->cancel();
	///
	/// Each analyze completes its future once: with a Result, as cancelled
	/// (no result could be made, or a later analyze or cancel came first),
	/// or with neither (a seek the file refused). The result's mediaInfo is
	/// the analyzer's own description, not a copy; read it once cancel has
	/// returned, and mediaInfoAtAnswer before. The last release destroys
	/// the analyzer on the default executor.
{
public:
	typedef Vornex::Foundation::AutoPtr<MediaAnalyzer> Ptr;

	enum BitrateMode
		/// How many audio buffers of each audio stream must pass before the
		/// result is handed over, so that bit rates have settled.
	{
		Precise = 0, /// 600 buffers
		Fast = 1,    /// 10 buffers
		None = 2     /// no counting
	};

	class Result
		/// What one analyze produced.
	{
	public:
		Result(const BufferImage& image, double position, Model::MediaInfo::Ptr mediaInfo);
			/// The image's pixels are shared, not copied.

		double position;
			/// Seconds; the time of the frame (or first buffer) taken, 0.0
			/// for a result made on an error.
		Model::MediaInfo::Ptr mediaInfo;
			/// The analyzer's description (shared). Its streaming threads may
			/// still write to it until cancel returns.
		Model::MediaInfo::Ptr mediaInfoAtAnswer;
			/// A copy of the description as it stood when the future
			/// completed, made under the lock its writers hold: what a caller
			/// reads while the analyzer still runs. Null before then.
		BufferImage image;
			/// The snapshot frame; width 0 when the file gave none.
	};

	virtual Vornex::Foundation::Future<Result> analyze(double offset, BitrateMode mode) = 0;
		/// Starts the analysis at offset seconds (the first call) or seeks
		/// there (later calls); returns at once. A previous future still
		/// open completes as cancelled.
	virtual void analyzeWillTimeOut() = 0;
		/// The caller is about to give up: stop waiting for audio buffers
		/// and hand over the stored result when there is one.
	virtual void cancel() = 0;
		/// Ends the current request: its future completes with the stored
		/// result, or as cancelled when there is none.
	virtual void setLoggingTag(const Logging::Tag& tag) = 0;
		/// Reaches the pipeline only when set before the first analyze.

	static Ptr create(const Vornex::Foundation::String& path, bool accurateSeek, bool decodeVideo, Image::Format format);
		/// A new analyzer; nothing runs before analyze.

protected:
	~MediaAnalyzer() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_MediaAnalyzer_INCLUDED
