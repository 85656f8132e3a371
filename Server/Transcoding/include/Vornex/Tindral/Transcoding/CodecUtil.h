#ifndef Vornex_Tindral_Transcoding_CodecUtil_INCLUDED
#define Vornex_Tindral_Transcoding_CodecUtil_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class CodecUtil
	/// The codec status the rest of the server asks for: the missing-codec
	/// report (the local-only shared-state flag "codecMissing" and its
	/// listeners), whether a usable VLC is installed, and whether this
	/// machine can transcode with hardware help.
{
	VXF_LOGGING_CATEGORY("transcoding.codecUtil")

public:
	class MissingCodecDelegate
		/// Hears every missing-codec report.
	{
	public:
		virtual ~MissingCodecDelegate();
		virtual void missingCodecReported(const Vornex::Foundation::String& codecs) = 0;
	};

	static const char* const HARDWARE_ENCODER_FACTORY; /// "vtenc_h264_hw"

	static CodecUtil* instance();

	void reportMissingCodec(const Vornex::Foundation::String& codecs);
		/// Sets "codecMissing" unless reports are switched off, then tells
		/// every listener (also when they are off).

	void addMissingCodecDelegate(MissingCodecDelegate* delegate);
	void removeMissingCodecDelegate(MissingCodecDelegate* delegate);
		/// Removes every occurrence.

	void clearMissingCodecReport(bool disableReports);
		/// Stores "DisableMissingCodecReport" and clears "codecMissing".

	int getVLCStatus();
		/// 1 a supported VLC, -1 one built for another processor, 0 none or
		/// an unsupported version.

	bool hardwareAcceleratedTranscodingAvailable();
		/// The verdict, logged on the first call and after a pause of more
		/// than 60 s between two calls.

	bool hardwareAcceleratedTranscodingAvailableInternal(bool log);
		/// True when the hardware H.264 encoder is registered and opens.

	static bool modelSupportsHardwareAcceleration(const Vornex::Foundation::String& model);
		/// The verdict for a computer model identifier such as
		/// "MacBookPro8,1" (family and major number); an identifier that
		/// does not parse counts as capable.

	CodecUtil();
	~CodecUtil();

private:
	CodecUtil(const CodecUtil&) = delete;
	CodecUtil& operator=(const CodecUtil&) = delete;

	Vornex::Foundation::List<MissingCodecDelegate*> _delegates;
	Poco::Mutex _mutex;
	std::atomic<long long> _lastLogged;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_CodecUtil_INCLUDED
