#ifndef VLC_Instance_INCLUDED
#define VLC_Instance_INCLUDED

#include "VLC/Codecs/AudioDecoder.h"
#include "VLC/Codecs/AudioEncoder.h"
#include "VLC/Library/LibVLC.h"
#include "VLC/Codecs/VideoDecoder.h"

#include <Poco/Mutex.h>

#include <gst/gst.h>

#include <string>

namespace VLC {

class Instance
	/// The one libvlc instance of the process, shared by every VLC element
	/// and the status query; given back through a timer after its last use.
{
public:
	class Manager
	{
	public:
		static Manager& get();
		Instance* acquireInstance(bool* wrongArchitecture);
		void releaseInstance();
		int useCount();

		Manager();
		~Manager();

	private:
		Poco::FastMutex _mutex;
		Instance* _instance = nullptr;
		int _useCount = 0;
	};

	static const unsigned DEFAULT_RELEASE_DELAY_MS = 600000;

	static Instance* getInstance(bool* wrongArchitecture = nullptr);
		/// One acquisition, or null (exceptions logged).

	static gboolean _release(gpointer);
		/// GLib source function: gives one acquisition back; false.

	static void scheduleRelease();
		/// Gives one acquisition back after the release delay, on the
		/// default GLib main context.

	static void setReleaseDelay(unsigned milliseconds);
		/// For tests; 600000 ms by default.

	int getVersion();
		/// 4 for VLC 3.0; 0 (with the warning "Unsupported VLC version %s")
		/// for any other version.

	std::string versionText();

	AudioDecoder* newAudioDecoderForCaps(const GstCaps* caps);
	VideoDecoder* newVideoDecoderForCaps(const GstCaps* caps, VideoDecoder::Delegate* delegate);
		/// Takes the delegate, also when it answers null.
	AudioEncoder* newAudioEncoderForConfig(const AudioEncoder::Config& config);

	static int versionNumber(const std::string& text);
		/// The number getVersion gives for a version text, without logging.

	Instance();
	virtual ~Instance();

	LibVLC libVLC;
	LibVLC::libvlc_instance_t* handle = nullptr;

private:
	Instance(const Instance&) = delete;
	Instance& operator=(const Instance&) = delete;
};

class InstanceUse
	/// One acquisition of the shared instance for a codec's whole life: in
	/// VLC 3.0 objects must not outlive the libvlc instance they live under.
{
public:
	InstanceUse();
		/// Throws Poco::IllegalStateException when there is no instance.
	~InstanceUse();

private:
	InstanceUse(const InstanceUse&) = delete;
	InstanceUse& operator=(const InstanceUse&) = delete;
};

} // namespace VLC

#endif // VLC_Instance_INCLUDED
