/*
 * Tracks missing codecs and answers whether VLC and hardware H.264 encoding can be used. A missing
 * codec sets a flag in the manager state and is passed to the registered delegates, whose list is
 * guarded by _mutex. The encoder check tries the element itself, while the model check goes by the
 * Mac's model name alone, and neither consults the other.
 */
#include "Vornex/Tindral/Transcoding/CodecUtil.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/ManagerState.h"

#include "VLC/Library/Instance.h"

#include <Poco/Timestamp.h>

#include <gst/gst.h>

#include <regex>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::String;

namespace {

Vornex::Foundation::SingletonHolder<CodecUtil> holder;

const char* const CODEC_MISSING = "codecMissing";
const long long LOG_PAUSE_MICROSECONDS = 60000000LL;

} // namespace

const char* const CodecUtil::HARDWARE_ENCODER_FACTORY = "vtenc_h264_hw";

CodecUtil::MissingCodecDelegate::~MissingCodecDelegate()
{
}

CodecUtil::CodecUtil(): _lastLogged(0)
{
}

CodecUtil::~CodecUtil()
{
}

CodecUtil* CodecUtil::instance()
{
	return holder.get();
}

// Disabling reports holds back only the state flag; delegates are told regardless. They run with
// _mutex held, so removal from another thread waits until the round is over.
void CodecUtil::reportMissingCodec(const String& codecs)
{
	if (!Core::InfoUtil::instance()->disableMissingCodecReport())
		Model::ManagerState::instance().setValue(CODEC_MISSING, true, true);
	Poco::Mutex::ScopedLock lock(_mutex);
	for (MissingCodecDelegate* delegate : _delegates)
		delegate->missingCodecReported(codecs);
}

void CodecUtil::addMissingCodecDelegate(MissingCodecDelegate* delegate)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_delegates.push_back(delegate);
}

void CodecUtil::removeMissingCodecDelegate(MissingCodecDelegate* delegate)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_delegates->remove(delegate);
}

void CodecUtil::clearMissingCodecReport(bool disableReports)
{
	Core::InfoUtil::instance()->setDisableMissingCodecReport(disableReports);
	Model::ManagerState::instance().setValue(CODEC_MISSING, false, true);
}

// Returns 1 for a VLC with a nonzero version, -1 for one of the wrong architecture, 0 otherwise.
int CodecUtil::getVLCStatus()
{
	bool wrongArchitecture = false;
	VLC::Instance* instance = VLC::Instance::getInstance(&wrongArchitecture);
	if (!instance)
		return wrongArchitecture ? -1 : 0;
	const int version = instance->getVersion();
	VLC::Instance::scheduleRelease();
	return version != 0 ? 1 : 0;
}

bool CodecUtil::hardwareAcceleratedTranscodingAvailable()
{
	const long long now = Poco::Timestamp().epochMicroseconds();
	// Every call stores its time, so the pause runs from the previous call: calls at 0, 40 and 80
	// s log at most the first.
	const long long last = _lastLogged.exchange(now);
	return hardwareAcceleratedTranscodingAvailableInternal(now - last > LOG_PAUSE_MICROSECONDS);
}

bool CodecUtil::hardwareAcceleratedTranscodingAvailableInternal(bool log)
{
	bool available = false;
	const char* why = "is not registered";
	if (gst_is_initialized())
	{
		GstElement* encoder = gst_element_factory_make(HARDWARE_ENCODER_FACTORY, nullptr);
		if (encoder)
		{
			// Takes over the floating reference, which the unref below gives back.
			gst_object_ref_sink(encoder);
			// A registered factory doesn't prove the encoder works; going to READY makes it open
			// its resources. It must be back in NULL before the last unref.
			available = gst_element_set_state(encoder, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
			why = available ? "opens" : "does not open";
			gst_element_set_state(encoder, GST_STATE_NULL);
			gst_object_unref(encoder);
		}
	}
	if (log)
	{
		if (available)
			VXF_LOG_INFO("Hardware encoder %s %s - hardware accelerated transcoding should be available",
				HARDWARE_ENCODER_FACTORY, why);
		else
			VXF_LOG_INFO("Hardware encoder %s %s - hardware accelerated transcoding is not available",
				HARDWARE_ENCODER_FACTORY, why);
	}
	return available;
}

// Unrecognized names and families count as supported. "MacBookPro11,3" gives major 11, at least 8,
// so true; "iMac11,3" falls short of 12, so false.
bool CodecUtil::modelSupportsHardwareAcceleration(const String& model)
{
	static const std::regex pattern("([a-zA-Z]+)(\\d*),(\\d*)");
	std::smatch match;
	if (!std::regex_search(model, match, pattern) || match.size() < 4)
		return true;
	const std::string family = match[1].str();
	const int major = match[2].length() > 0 ? String(match[2].str()).toInt(0) : 0;
	if (family == "Macmini")
		return major >= 5;
	if (family == "iMac")
		return major >= 12;
	if (family == "MacPro")
		return major >= 6;
	if (family == "MacBook" || family == "Xserve")
		return false;
	if (family == "MacBookAir")
		return major >= 4;
	if (family == "MacBookPro")
		return major >= 8;
	return true;
}

} } } // namespace Vornex::Tindral::Transcoding
