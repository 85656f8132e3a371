/*
 * Turns a client's init request and the probed media info into topologies: the streams, encoding
 * branches, muxers and playlists that a live session will use. There are three kinds: regular with
 * several variants, I-frame only, and simple with one video and at most one audio branch. They
 * share the profile helpers below and a cached subtitle file, so building several topologies from
 * one object reads the same file once. A stream is added to the topology before or after its
 * branches are filled, but the regular one calls generate() only when all branch lists are
 * complete.
 */
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/Profile.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include <algorithm>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Subtitles::SubtitleData;
using Vornex::Tindral::Subtitles::SubtitleLoader;
using Vornex::Tindral::Subtitles::SubtitleReference;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

typedef TranscodingService::InitRequest::StringList StringList;
typedef AutoPtr<Topology::Branch> BranchPtr;

// Linear search, which suits the handful of profile names in a request.
bool contains(const StringList& list, const String& name)
{
	return std::find(list.begin(), list.end(), name) != list.end();
}

String joined(const StringList& list)
{
	return list.empty() ? String("none") : list.join(", ");
}

// An MPEG-TS has no place for the turn of a turned source, so its
// pictures cannot pass through upright: they are encoded instead, at the
// source's own bitrate.
bool turned(const MediaInfo::Stream::Ptr& video)
{
	return video && !VideoPassthroughProfile::keepsUpright(video);
}

// Only the pass-through name is ever replaced, and only for a turned source. With no video stream
// turned() is false and the name stays as it is.
String uprightProfileName(const String& name, const MediaInfo::Stream::Ptr& video)
{
	if (name != TranscodingService::InitRequest::PROFILE_PASSTHROUGH || !turned(video))
		return name;
	return VideoTranscodingProfile::sourceBitrateName(video);
}

StringList uprightProfileNames(const StringList& names, const MediaInfo::Stream::Ptr& video)
{
	StringList result;
	for (const String& name : names)
		result.push_back(uprightProfileName(name, video));
	return result;
}

} // namespace

std::atomic<unsigned> TranscodingManagerImpl::InitLiveTranscoding::_counter(0);

// Numbers each instance in its logging tag. The first gets 1; the cast to 8 bits makes the 256th
// get 0, so numbers repeat in a long-lived process.
TranscodingManagerImpl::InitLiveTranscoding::InitLiveTranscoding(const Logging::Tag& tag):
	_tag(tag.text(), static_cast<std::uint8_t>(++_counter))
{
}

// A missing stream or missing media info counts as not a picture subtitle.
bool TranscodingManagerImpl::InitLiveTranscoding::isPictureSubtitle(const AutoPtr<Topology::Stream>& stream,
	const MediaInfo::Ptr& mediaInfo) const
{
	if (!stream || !mediaInfo)
		return false;
	return Topology::SubtitleStream::isPictureSubtitle(*stream, *mediaInfo);
}

// Returns null when no subtitles are requested or the file cannot be loaded, and callers test for
// that. The log flag affects only the debug lines.
AutoPtr<Topology::SubtitleStream> TranscodingManagerImpl::InitLiveTranscoding::createSubtitleStream(
	const InitRequest& request, bool log)
{
	const SubtitleReference& reference = request.subtitleReference;
	if (reference.type == SubtitleReference::TYPE_FILE)
	{
		// The cache is keyed by both reference and encoding, since the same file decoded with
		// another encoding gives other text. _subtitleFileRead is set even if loading returned
		// null, so a failed file is not read again for each profile or topology.
		if (!_subtitleFileRead || !(_subtitleFileReference == reference)
			|| _subtitleFileEncoding != request.externalSubtitlesEncoding)
		{
			_subtitleFile = SubtitleLoader::load(reference, request.externalSubtitlesEncoding);
			_subtitleFileReference = reference;
			_subtitleFileEncoding = request.externalSubtitlesEncoding;
			_subtitleFileRead = true;
		}
		if (!_subtitleFile)
			return AutoPtr<Topology::SubtitleStream>();
		if (log)
			VXF_LOG_DEBUG("Topology - creating subtitle stream from file %s", reference.path.c_str());
		// Each topology's pipelines retime their own track.
		return new Topology::SubtitleStream(_subtitleFile->copy());
	}
	if (reference.type == SubtitleReference::TYPE_STREAM)
	{
		if (log)
			VXF_LOG_DEBUG("Topology - creating subtitle stream %s", reference.streamName.c_str());
		return new Topology::SubtitleStream(reference.streamName);
	}
	return AutoPtr<Topology::SubtitleStream>();
}

// Builds the variant playlists in stages: choose profiles, create video and subtitle branches,
// create audio branches, adjust the lowest bitrates, then generate. Cellular branches are tracked
// apart because they get a generate() call of their own.
AutoPtr<LiveTopology> TranscodingManagerImpl::InitLiveTranscoding::createRegularTopology(const InitRequest& request,
	const MediaInfo::Ptr& mediaInfo)
{
	const String& passthrough = InitRequest::PROFILE_PASSTHROUGH;
	const String& cellular = InitRequest::PROFILE_CELLULAR;
	VXF_LOG_INFO("Creating topology for video: %s, audio: %s, audio alt: %s", joined(request.videoProfiles).c_str(),
		joined(request.mainAudioProfiles).c_str(), joined(request.alternativeAudioProfiles).c_str());

	// Several variants or a requested pass-through give 5 second segments; a single transcoded
	// video with one main audio profile gives 3. The raw request is checked, so a turned source
	// whose pass-through is replaced still gets 5.
	const double segmentDuration = (request.videoProfiles.size() >= 2 || request.mainAudioProfiles.size() >= 2 ||
		contains(request.videoProfiles, passthrough)) ? 5 : 3;
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::REGULAR, segmentDuration,
		mediaInfo->adjustedDuration(), String()));

	// Without a video stream no video branch is made, so the profiles that
	// need one are not asked for either.
	const MediaInfo::Stream::Ptr videoInfo = mediaInfo->videoStream();

	// Transcoded variants above the source's own bitrate are pointless next
	// to its pass-through.
	const StringList requestedVideoProfiles = uprightProfileNames(request.videoProfiles, videoInfo);
	// Stays null when pass-through was not asked for or was replaced for a turned source; then no
	// variant is filtered out below.
	AutoPtr<Profile> passthroughProfile;
	if (videoInfo && contains(requestedVideoProfiles, passthrough))
		passthroughProfile = VideoPassthroughProfile::forStream(videoInfo);
	StringList videoProfileNames;
	for (const String& name : requestedVideoProfiles)
	{
		// With a pass-through at 4000000 bit/s, a profile of 8000000 is dropped and one of exactly
		// 4000000 stays. Cellular is not exempt, so the cellular branch may end up missing.
		if (name != passthrough && passthroughProfile &&
			VideoTranscodingProfile::forNameAndStream(name, videoInfo)->effectiveBitrate() >
				passthroughProfile->effectiveBitrate())
			continue;
		videoProfileNames.push_back(name);
	}

	StringList audioAlternativeNames = request.alternativeAudioProfiles;
	// Without this entry no cellular audio branch would be made, and the cellular variant would
	// have no audio.
	if (contains(request.videoProfiles, cellular) && !contains(audioAlternativeNames, cellular))
	{
		VXF_LOG_WARN("Init request contains profile for cellular video but not cellular audio! "
			"We can work around that but it shoudn't happen");
		audioAlternativeNames.push_back(cellular);
	}

	AutoPtr<Topology::VideoStream> videoStream;
	AutoPtr<Topology::SubtitleStream> subtitleStream;
	BranchPtr subtitleBranch;
	BranchPtr cellularVideoBranch;
	if (videoInfo && mediaInfo->streamWithName(request.videoStreamName) && !request.videoProfiles.empty())
	{
		VXF_LOG_DEBUG("Topology - creating video stream %s", videoInfo->name.c_str());
		videoStream = new Topology::VideoStream(videoInfo->name);
		topology->addStream(videoStream);
		for (const String& name : videoProfileNames)
		{
			// Created on the first pass and shared by all video branches. If the result is null
			// the next pass tries again, which the file cache makes cheap.
			if (!subtitleStream)
				subtitleStream = createSubtitleStream(request, true);
			// Passed-through pictures are not encoded here, so nothing can be drawn on them and no
			// render branch is made.
			if (name == passthrough)
			{
				VXF_LOG_DEBUG("Topology - creating video passthrough branch");
				videoStream->addBranch(new Topology::Branch(VideoPassthroughProfile::forStream(videoInfo)));
				continue;
			}
			VXF_LOG_DEBUG("Topology - creating video transcoding branch (%s)", name.c_str());
			BranchPtr branch(new Topology::Branch(VideoTranscodingProfile::forNameAndStream(name, videoInfo)));
			videoStream->addBranch(branch);
			if (name == cellular)
				cellularVideoBranch = branch;
			// Picture subtitles, or a client that does not accept soft ones, mean drawing into the
			// video. Each transcoded video branch needs its own render branch for that.
			if (subtitleStream && (isPictureSubtitle(subtitleStream, mediaInfo) || !request.allowSoftSubtitles))
			{
				VXF_LOG_DEBUG("Topology - creating subtitle rendering branch");
				subtitleStream->addBranch(new Topology::SubtitleRenderBranch(branch));
			}
		}
		// Text subtitles for a client that accepts them become one separate branch shared by the
		// variants, instead of one per video branch.
		if (subtitleStream && request.allowSoftSubtitles && !isPictureSubtitle(subtitleStream, mediaInfo))
		{
			VXF_LOG_DEBUG("Topology - creating subtitle passthrough branch");
			subtitleBranch = new Topology::Branch(SubtitlePassthroughProfile::forLiveTranscoding());
			subtitleStream->addBranch(subtitleBranch);
		}
		// A subtitle stream without branches is left out, as when picture subtitles meet a request
		// with pass-through video alone.
		if (subtitleStream && !subtitleStream->branches.empty())
			topology->addStream(subtitleStream);
	}

	StringList audioProfileNames = request.mainAudioProfiles;
	// Main [a, b] and alternative [b, c] become [a, b, c]. Profile b then gets one branch that is
	// put in both lists below, rather than being encoded twice.
	for (const String& name : audioAlternativeNames)
	{
		if (!contains(audioProfileNames, name))
			audioProfileNames.push_back(name);
	}

	LiveTopology::BranchList mainAudioBranches;
	LiveTopology::BranchList alternativeAudioBranches;
	BranchPtr cellularAudioBranch;
	const MediaInfo::Stream::Ptr audioInfo = mediaInfo->streamWithName(request.audioStreamName);
	if (audioInfo && !audioProfileNames.empty())
	{
		VXF_LOG_DEBUG("Topology - creating audio stream %s", request.audioStreamName.c_str());
		AutoPtr<Topology::AudioStream> audioStream(new Topology::AudioStream(request.audioStreamName));
		topology->addStream(audioStream);
		for (const String& name : audioProfileNames)
		{
			BranchPtr branch;
			if (name == passthrough)
			{
				VXF_LOG_DEBUG("Topology - creating audio passthrough branch");
				branch = new Topology::Branch(AudioPassthroughProfile::forStream(audioInfo));
			}
			else
			{
				VXF_LOG_DEBUG("Topology - creating audio transcoding branch (%s)", name.c_str());
				branch = new Topology::Branch(AudioTranscodingProfile::forName(name));
			}
			audioStream->addBranch(branch);
			// Cellular audio goes into neither list, as it belongs solely to the cellular variant
			// generated at the end.
			if (name == cellular)
			{
				cellularAudioBranch = branch;
				continue;
			}
			if (contains(request.mainAudioProfiles, name))
				mainAudioBranches.push_back(branch);
			if (contains(audioAlternativeNames, name))
				alternativeAudioBranches.push_back(branch);
		}

		// Surround is offered on top of the stereo choices, and only as alternative audio. An AC-3
		// source is copied if any surround mode is on and there is no audio offset. Otherwise mode
		// 2 encodes to AC-3 if an encoder is available, which also covers an AC-3 source with an
		// offset. Mode 1 never encodes.
		if (audioInfo->property(MediaInfo::PROP_CHANNELS).intValue() > 2)
		{
			const String& mimeType = audioInfo->property(MediaInfo::PROP_MIME_TYPE).stringValue();
			if (mimeType == "audio/x-ac3" && request.surroundAudioMode != 0 && request.audioOffset == 0.0)
			{
				VXF_LOG_TRACE("Topology - creating audio passthrough branch (dd)");
				BranchPtr branch(new Topology::Branch(AudioPassthroughProfile::forStream(audioInfo)));
				audioStream->addBranch(branch);
				alternativeAudioBranches.push_back(branch);
			}
			else if (request.surroundAudioMode == 2 && GstUtils::encoderAvailable(GstUtils::AC3Encoder))
			{
				VXF_LOG_DEBUG("Topology - creating audio transcoding branch (dd)");
				BranchPtr branch(new Topology::Branch(AudioTranscodingProfile::forName("ac-3")));
				audioStream->addBranch(branch);
				alternativeAudioBranches.push_back(branch);
			}
		}
	}

	LiveTopology::BranchList videoBranches;
	if (videoStream)
	{
		// The cellular branch is held back here for the second generate() call.
		for (const BranchPtr& branch : videoStream->branches)
		{
			if (branch != cellularVideoBranch)
				videoBranches.push_back(branch);
		}
	}
	if (videoBranches.empty())
	{
		// Without video variants only the audio-only variants remain.
		alternativeAudioBranches.clear();
		subtitleBranch = BranchPtr();
	}

	// When a cellular variant sits beside others, the lowest remaining video and audio branches
	// get fixed bitrates. With cellular at 200000 and others at 700000 and 1500000, the 700000
	// branch is set to 448000. This happens before generate() so that it works with the final
	// values.
	if (videoInfo && contains(videoProfileNames, cellular) && videoProfileNames.size() >= 2)
	{
		const int cellularVideoBitrate = VideoTranscodingProfile::forNameAndStream(cellular, videoInfo)->effectiveBitrate();
		const int cellularAudioBitrate = AudioTranscodingProfile::forName(cellular)->effectiveBitrate();
		BranchPtr lowestVideo;
		BranchPtr lowestAudio;
		for (const AutoPtr<Topology::Stream>& stream : topology->streams)
		{
			for (const BranchPtr& branch : stream->branches)
			{
				// Branches may have no profile, and the lines below dereference it.
				if (!branch->profile)
					continue;
				// Cellular branches are recognized by bitrate, not by name, so another profile
				// with the same bitrate is passed over as well.
				const int bitrate = branch->profile->effectiveBitrate();
				if (stream->type() == Topology::Stream::VIDEO && bitrate != cellularVideoBitrate &&
					(!lowestVideo || bitrate < lowestVideo->profile->effectiveBitrate()))
					lowestVideo = branch;
				else if (stream->type() == Topology::Stream::AUDIO && bitrate != cellularAudioBitrate &&
					(!lowestAudio || bitrate < lowestAudio->profile->effectiveBitrate()))
					lowestAudio = branch;
			}
		}
		if (lowestVideo)
			lowestVideo->profile->bitrateOverride = 448000;
		if (lowestAudio)
			lowestAudio->profile->bitrateOverride = 64000;
	}

	// This call covers everything but cellular; video and alternative lists may be empty, leaving
	// main audio alone.
	topology->generate(videoBranches, mainAudioBranches, alternativeAudioBranches, subtitleBranch);

	// The preference can switch the cellular variant off only if other video profiles were
	// requested. When it is the sole one it is always generated, since the client would otherwise
	// get no video.
	if (cellularVideoBranch &&
		(request.videoProfiles.size() == 1 ||
			!TranscodingPreferences::instance()
				 ->getPreferenceValue(TranscodingPreferences::KEY_DISABLE_CELLULAR_STREAM)
				 .boolValue))
	{
		LiveTopology::BranchList cellularVideo;
		cellularVideo.push_back(cellularVideoBranch);
		LiveTopology::BranchList cellularAudio;
		if (cellularAudioBranch)
			cellularAudio.push_back(cellularAudioBranch);
		// The main audio list is empty on purpose: the cellular variant must not come with
		// audio-only variants of its own.
		topology->generate(cellularVideo, LiveTopology::BranchList(), cellularAudio, subtitleBranch);
	}
	return topology;
}

// Builds one video branch, one TS muxer and one playlist, with no audio or subtitles. Without a
// video stream the topology comes back empty, not null.
AutoPtr<LiveTopology> TranscodingManagerImpl::InitLiveTranscoding::createIFrameTopology(const InitRequest&,
	const MediaInfo::Ptr& mediaInfo)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::IFRAME, 3, mediaInfo->adjustedDuration(), "iframe"));
	const MediaInfo::Stream::Ptr videoInfo = mediaInfo->videoStream();
	if (!videoInfo)
		return topology;
	AutoPtr<Topology::VideoStream> videoStream(new Topology::VideoStream(videoInfo->name));
	topology->addStream(videoStream);

	// Coded key frames pass through when they stand on their own (and are
	// upright).
	static const char* const profiles[] = {"constrained-baseline", "baseline", "main", "extended", "high"};
	const String& h264Profile = videoInfo->property(MediaInfo::PROP_H264_PROFILE).stringValue();
	// All four conditions must hold for copying: upright, H.264, IDR frames present and a listed
	// profile. A "high-10" stream, for instance, is encoded instead because the match is exact.
	const bool copyable = !turned(videoInfo) &&
		videoInfo->property(MediaInfo::PROP_MIME_TYPE).stringValue() == "video/x-h264" &&
		videoInfo->property(MediaInfo::PROP_H264_IDR_FRAME_PRESENT).boolValue() &&
		std::find(std::begin(profiles), std::end(profiles), h264Profile) != std::end(profiles);
	AutoPtr<Profile> profile;
	if (copyable)
		profile = VideoIFramePassthroughProfile::forStream(videoInfo);
	else
		profile = VideoIFrameProfile::forStream(videoInfo);
	BranchPtr branch(new Topology::Branch(profile));
	videoStream->addBranch(branch);

	// The same playlist object is given to the muxer and to the description, which ties the
	// advertised playlist to the muxer's output.
	AutoPtr<LiveTopology::MainPlaylist> playlist(new LiveTopology::MainPlaylist);
	AutoPtr<LiveTopology::LiveMuxer> muxer(new LiveTopology::LiveMuxer("ts"));
	muxer->addPlaylist(playlist);
	muxer->branches.push_back(branch);
	topology->addMuxer(muxer);
	topology->addIFramePlaylistDescription(new LiveTopology::IFramePlaylistDescription(playlist));
	return topology;
}

// Builds a single MKV output, plus a WebVTT one for soft subtitles. Returns null when the request
// does not fit or, with ac3 set, when surround audio cannot be offered, so the caller must check
// the result.
AutoPtr<LiveTopology> TranscodingManagerImpl::InitLiveTranscoding::createSimpleTopology(const InitRequest& request,
	const MediaInfo::Ptr& mediaInfo, bool ac3)
{
	const MediaInfo::Stream::Ptr namedVideo = mediaInfo->streamWithName(request.videoStreamName);
	const MediaInfo::Stream::Ptr audioInfo = mediaInfo->streamWithName(request.audioStreamName);
	const MediaInfo::Stream::Ptr videoInfo = mediaInfo->videoStream();
	if (!request.mainAudioProfiles.empty() || request.videoProfiles.empty() || !namedVideo || !videoInfo)
	{
		VXF_LOG_WARN("Simple topology is currently unsupported for audio only transcoding");
		return AutoPtr<LiveTopology>();
	}

	// A simple topology has a single variant, so the first requested profile wins and the rest are
	// ignored.
	const String videoProfileName = uprightProfileName(request.videoProfiles[0], videoInfo);
	String audioProfileName;
	// Without ac3 the first alternative audio profile is used; if there is none the name stays
	// empty and the output has video only.
	if (!ac3)
	{
		if (!request.alternativeAudioProfiles.empty())
			audioProfileName = request.alternativeAudioProfiles[0];
	}
	else
	{
		// Stereo or mono has no surround to carry, so no separate AC-3 topology is made: 2
		// channels return null, 6 go on.
		if (!audioInfo || request.surroundAudioMode == 0 || audioInfo->property(MediaInfo::PROP_CHANNELS).intValue() <= 2)
			return AutoPtr<LiveTopology>();
		if (audioInfo->property(MediaInfo::PROP_MIME_TYPE).stringValue() == "audio/x-ac3")
			audioProfileName = InitRequest::PROFILE_PASSTHROUGH;
		else if (request.surroundAudioMode == 2 && GstUtils::encoderAvailable(GstUtils::AC3Encoder))
			audioProfileName = "ac-3";
		else
			return AutoPtr<LiveTopology>();
	}

	// The ids differ so that the plain and AC-3 topologies of one session can be told apart.
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::SIMPLE, 0, mediaInfo->adjustedDuration(),
		ac3 ? "simple-ac3" : "simple"));
	AutoPtr<Topology::VideoStream> videoStream(new Topology::VideoStream(videoInfo->name));
	AutoPtr<Topology::SubtitleStream> subtitleStream = createSubtitleStream(request, false);

	BranchPtr videoBranch;
	if (videoProfileName == InitRequest::PROFILE_PASSTHROUGH)
	{
		videoBranch = new Topology::Branch(VideoPassthroughProfile::forStream(videoInfo));
	}
	else
	{
		videoBranch = new Topology::Branch(VideoTranscodingProfile::forNameAndStream(videoProfileName, namedVideo));
		// Same choice as in the regular topology: draw the subtitles into the video here, or add a
		// soft branch below. The two conditions exclude each other.
		if (subtitleStream && (isPictureSubtitle(subtitleStream, mediaInfo) || !request.allowSoftSubtitles))
			subtitleStream->addBranch(new Topology::SubtitleRenderBranch(videoBranch));
	}
	videoStream->addBranch(videoBranch);
	topology->addStream(videoStream);

	BranchPtr subtitleBranch;
	if (subtitleStream)
	{
		if (request.allowSoftSubtitles && !isPictureSubtitle(subtitleStream, mediaInfo))
		{
			subtitleBranch = new Topology::Branch(SubtitlePassthroughProfile::forLiveTranscoding());
			subtitleStream->addBranch(subtitleBranch);
		}
		// With pass-through video and picture subtitles neither branch exists, and the stream is
		// left out.
		if (!subtitleStream->branches.empty())
			topology->addStream(subtitleStream);
	}

	BranchPtr audioBranch;
	// A missing audio stream is no error here; the MKV then carries just video.
	if (audioInfo && !audioProfileName.empty())
	{
		AutoPtr<Topology::AudioStream> audioStream(new Topology::AudioStream(request.audioStreamName));
		if (audioProfileName == InitRequest::PROFILE_PASSTHROUGH)
			audioBranch = new Topology::Branch(AudioPassthroughProfile::forStream(audioInfo));
		else
			audioBranch = new Topology::Branch(AudioTranscodingProfile::forName(audioProfileName));
		audioStream->addBranch(audioBranch);
		topology->addStream(audioStream);
	}

	AutoPtr<LiveTopology::MainPlaylist> mainPlaylist(new LiveTopology::MainPlaylist);
	AutoPtr<LiveTopology::LiveMuxer> mainMuxer(new LiveTopology::LiveMuxer("mkv"));
	// Video is added first, and audio follows only if a branch was made.
	mainMuxer->branches.push_back(videoBranch);
	if (audioBranch)
		mainMuxer->branches.push_back(audioBranch);
	mainMuxer->addPlaylist(mainPlaylist);
	topology->addMuxer(mainMuxer);
	AutoPtr<LiveTopology::AlternativePlaylist> subtitlePlaylist;
	// Soft subtitles get their own muxer and playlist instead of a track in the MKV.
	if (subtitleBranch)
	{
		subtitlePlaylist = new LiveTopology::AlternativePlaylist;
		AutoPtr<LiveTopology::LiveMuxer> subtitleMuxer(new LiveTopology::LiveMuxer("vtt"));
		subtitleMuxer->branches.push_back(subtitleBranch);
		subtitleMuxer->addPlaylist(subtitlePlaylist);
		topology->addMuxer(subtitleMuxer);
	}
	// The main description is added first, the subtitle one second and only if its playlist
	// exists.
	topology->addSimplePlaylistDescription(new LiveTopology::SimplePlaylistDescription(mainPlaylist));
	if (subtitlePlaylist)
		topology->addSimplePlaylistDescription(new LiveTopology::SimplePlaylistDescription(subtitlePlaylist));
	return topology;
}

} } } // namespace Vornex::Tindral::Transcoding
