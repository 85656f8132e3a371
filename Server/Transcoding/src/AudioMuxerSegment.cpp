/*
 * Takes the finished audio of one branch from an app sink and hands it to the delegate chunk by
 * chunk. For the "aac" extension a caps filter in front of the sink asks for ADTS; other formats
 * reach the sink directly. Each sample with a valid stream time is wrapped in an AudioData, and
 * when its bytes are requested as the first of a segment, an ID3 tag carrying the stream time on
 * the 90 kHz clock is put before them.
 */
#include "Vornex/Tindral/Transcoding/AudioMuxerSegment.h"

#include <Poco/Exception.h>

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Pick;
using Vornex::Foundation::Vector;
using Vornex::Foundation::WeakPtr;

namespace {

const char TIMESTAMP_OWNER[] = "com.apple.streaming.transportStreamTimestamp";

// Stream time 0 of live output lies one hour into the 90 kHz clock.
const guint64 TIME_BASE_TICKS = 324000000;

// Spreads 28 bits over four bytes of seven bits each, high bit clear, as ID3v2.4 stores sizes: 200
// becomes 0, 0, 1, 72.
void appendSynchsafe(std::vector<unsigned char>& out, unsigned value)
{
	out.push_back(static_cast<unsigned char>((value >> 21) & 0x7F));
	out.push_back(static_cast<unsigned char>((value >> 14) & 0x7F));
	out.push_back(static_cast<unsigned char>((value >> 7) & 0x7F));
	out.push_back(static_cast<unsigned char>(value & 0x7F));
}

} // namespace

AudioMuxerSegment::AudioMuxerSegment(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer,
	WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime):
	LiveMuxerSegment(parent, muxer, delegate, mutex, initialSeekTime),
	capsFilter(nullptr)
{
	// The base class is already built at this point, so abandon() runs before the exception leaves
	// the constructor.
	if (!_muxer || _muxer->branches.size() != 1)
	{
		abandon();
		throw Poco::IllegalStateException("Audio Muxer can only be applied to one branch!");
	}
	// The constructor's parameter hides the method of the same name, hence this->.
	AutoPtr<LiveTopology::LiveMuxer> liveMuxer = this->muxer();
	if (liveMuxer && liveMuxer->extension == "aac")
	{
		// In ADTS every frame carries its header, so a segment's chunks
		// put together play on their own.
		GstCaps* caps = gst_caps_from_string("audio/mpeg,mpegversion=4,stream-format=adts");
		capsFilter = createRequiredElement("capsfilter");
		if (capsFilter)
		{
			addElement(capsFilter);
			g_object_set(capsFilter, "caps", caps, nullptr);
		}
		gst_caps_unref(caps);
		attachAppSink(capsFilter);
	}
	else
	{
		attachAppSink();
	}
}

AudioMuxerSegment::~AudioMuxerSegment()
{
}

GstPad* AudioMuxerSegment::requestMuxerSinkPad(GstCaps*)
{
	// The caps filter, where there is one, is the head of the chain. The caller owns the reference
	// to the returned pad.
	GstElement* first = capsFilter ? capsFilter : appSink;
	return first ? gst_element_get_static_pad(first, "sink") : nullptr;
}

GstFlowReturn AudioMuxerSegment::newSample(GstAppSink* sink)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_OK;
	{
		AudioData data(this, sample);
		// A frame without a time could not be placed in any segment.
		if (GST_CLOCK_TIME_IS_VALID(streamTimeOf(sample)))
		{
			receivedSample(sample);
			sendData(data);
		}
	}
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

Vector<unsigned char> AudioMuxerSegment::timestampTag(unsigned long streamTime)
{
	// Nanoseconds times 9/100000 are 90 kHz ticks, scaled without overflowing the intermediate
	// product. Ten seconds give 900000 + 324000000 = 324900000.
	const guint64 ticks = gst_util_uint64_scale(streamTime, 9, 100000) + TIME_BASE_TICKS;
	const std::size_t ownerLength = std::strlen(TIMESTAMP_OWNER);
	// The owner's 44 characters, its terminating zero and the 8-byte timestamp: 53 bytes.
	const unsigned frameSize = static_cast<unsigned>(ownerLength + 1 + 8);
	// An ID3 tag size leaves out the tag's own 10-byte header.
	const unsigned tagSize = TAG_SIZE - 10;

	std::vector<unsigned char> tag;
	tag.reserve(TAG_SIZE);
	tag.insert(tag.end(), {'I', 'D', '3', 0x04, 0x00, 0x00});
	appendSynchsafe(tag, tagSize);
	tag.insert(tag.end(), {'P', 'R', 'I', 'V'});
	appendSynchsafe(tag, frameSize);
	tag.insert(tag.end(), {0x00, 0x00});
	tag.insert(tag.end(), TIMESTAMP_OWNER, TIMESTAMP_OWNER + ownerLength);
	tag.push_back(0x00);
	for (int shift = 56; shift >= 0; shift -= 8)
		tag.push_back(static_cast<unsigned char>((ticks >> shift) & 0xFF));
	// Tag header, frame header and frame take 10 + 10 + 53 = 73 bytes, so a TAG_SIZE below that
	// would cut off the timestamp.
	tag.resize(TAG_SIZE, 0x00); // padding up to the tag size

	return Vector<unsigned char>(tag.begin(), tag.end());
}

// AudioData

AudioMuxerSegment::AudioData::AudioData(AudioMuxerSegment* segment, GstSample* sample):
	SampleData(segment, sample)
{
}

Pick<Vector<unsigned char> > AudioMuxerSegment::AudioData::segmentData(bool firstInSegment) const
{
	Vector<unsigned char> frame(SampleData::segmentData(firstInSegment));
	// Later chunks go out unchanged, which keeps the tag at the start of the segment.
	if (!firstInSegment)
		return Pick<Vector<unsigned char> >(frame);
	Vector<unsigned char> bytes = timestampTag(timestamp());
	bytes->insert(bytes->end(), frame.begin(), frame.end());
	return Pick<Vector<unsigned char> >(bytes);
}

} } } // namespace Vornex::Tindral::Transcoding
