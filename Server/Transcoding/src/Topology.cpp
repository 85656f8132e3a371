/*
 * Describes what a transcoding is made of: streams with their branches, and the muxers. Items are
 * added through addStream(), addMuxer() and addBranch(), which also set the link back to the
 * owner. Lookups such as findStream() and muxerName() walk the lists in the order of adding.
 */
#include "Vornex/Tindral/Transcoding/Topology.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

Topology::Branch::Branch(const AutoPtr<Profile>& profile): profile(profile)
{
}

Topology::Branch::Branch()
{
}

Topology::Branch::~Branch()
{
}

Topology::SubtitleRenderBranch::SubtitleRenderBranch(const AutoPtr<Branch>& videoBranch): videoBranch(videoBranch)
{
}

Topology::Stream::Stream(const String& name): name(name)
{
}

Topology::Stream::~Stream()
{
}

// The branch must not be null, as its link to the stream is set before it is appended.
void Topology::Stream::addBranch(const AutoPtr<Branch>& branch)
{
	branch->stream = this;
	branches.push_back(branch);
}

Topology::VideoStream::VideoStream(const String& name): Stream(name)
{
}

Topology::Stream::Type Topology::VideoStream::type() const
{
	return VIDEO;
}

Topology::AudioStream::AudioStream(const String& name): Stream(name)
{
}

Topology::Stream::Type Topology::AudioStream::type() const
{
	return AUDIO;
}

Topology::SubtitleStream::SubtitleStream(const String& name): Stream(name)
{
}

// Streams made from subtitle data share one fixed name, so findStream() would return the first of
// several.
Topology::SubtitleStream::SubtitleStream(const AutoPtr<Subtitles::SubtitleData>& subtitleData):
	Stream("external_subtitle"),
	subtitleData(subtitleData)
{
}

Topology::Stream::Type Topology::SubtitleStream::type() const
{
	return SUBTITLE;
}

// A stream that the media info does not know counts as text. The two types are those for which
// SubtitleRenderSegment picks dvdspu.
bool Topology::SubtitleStream::isPictureSubtitle(const Stream& stream, const Model::MediaInfo& mediaInfo)
{
	const Model::MediaInfo::Stream::Ptr info = mediaInfo.streamWithName(stream.name);
	if (!info)
		return false;
	const String& mimeType = info->property(Model::MediaInfo::PROP_MIME_TYPE).stringValue();
	return mimeType == "subpicture/x-dvd" || mimeType == "subpicture/x-pgs";
}

Topology::Muxer::Muxer()
{
}

Topology::Muxer::~Muxer()
{
}

// The name comes from the position in the topology's list: the third muxer is "mx2". Appending
// more muxers leaves existing names as they are. A muxer without a topology, or one not in its
// list, is plain "mx".
String Topology::Muxer::muxerName() const
{
	AutoPtr<Topology> owner = topology.get();
	if (!owner)
		return "mx";
	int index = 0;
	for (const AutoPtr<Muxer>& muxer : owner->muxers)
	{
		if (muxer.get() == this)
			return "mx" + String::number(index);
		++index;
	}
	return "mx";
}

Topology::Topology()
{
}

Topology::~Topology()
{
}

void Topology::addStream(const AutoPtr<Stream>& stream)
{
	stream->topology = this;
	streams.push_back(stream);
}

void Topology::addMuxer(const AutoPtr<Muxer>& muxer)
{
	muxer->topology = this;
	muxers.push_back(muxer);
}

// Gives the first stream of that name, or a null pointer.
AutoPtr<Topology::Stream> Topology::findStream(const String& name) const
{
	for (const AutoPtr<Stream>& stream : streams)
	{
		if (stream->name == name)
			return stream;
	}
	return AutoPtr<Stream>();
}

} } } // namespace Vornex::Tindral::Transcoding
