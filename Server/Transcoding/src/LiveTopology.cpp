/*
 * Turns lists of encoded branches into the object tree behind a set of live playlists. Muxers hold
 * branches and the playlists they feed, groups collect alternative playlists, and descriptions
 * pair a main playlist with its groups. generate builds these from the bottom up, while the add
 * methods set the back pointers that names and totals are later read through. Names are not stored
 * but computed from list positions, so the order of insertion is part of the result.
 */
#include "Vornex/Tindral/Transcoding/LiveTopology.h"

#include <Poco/Exception.h>

#include <algorithm>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;

namespace {

// Compares by identity, not by content, and gives -1 for an item that is not in the list.
template <class List, class Item>
int positionIn(const List& list, const Item* item)
{
	int index = 0;
	for (const auto& entry : list)
	{
		if (entry.get() == item)
			return index;
		++index;
	}
	return -1;
}

bool holdsBranch(const Topology::Muxer& muxer, const AutoPtr<Topology::Branch>& branch)
{
	return std::any_of(muxer.branches.begin(), muxer.branches.end(),
		[&](const AutoPtr<Topology::Branch>& held) { return held.get() == branch.get(); });
}

// Doubles as the input check of generate: a null branch or one without a profile throws here, so
// callers can use the result directly.
const Profile& profileOf(const AutoPtr<Topology::Branch>& branch)
{
	if (!branch || !branch->profile)
		throw Poco::NullPointerException("branch without profile");
	return *branch->profile;
}

} // namespace

String getMuxerExtension(const String& codec)
{
	const String lower = codec.toLowerCaseASCII();
	// This exact test has to come before the search for "mp4a", which would match it too and
	// answer "aac". By contrast "mp4a.40.2" becomes "aac", and a codec that matches nothing, such
	// as "avc1.64001f", becomes "ts".
	if (lower == "mp4a.40.34")
		return "mp3";
	if (lower.find("mp4a") != String::npos)
		return "aac";
	if (lower.find("ac-3") != String::npos)
		return "ac3";
	if (lower.find("vtt") != String::npos)
		return "vtt";
	return "ts";
}

// For the second muxer of a topology with the prefix "live", its first playlist is "live-mx1-pl0",
// or "live-mx1-pl0-alt" if it is an alternative one. Inserting or removing an earlier muxer or
// playlist changes the name.
String LiveTopology::Playlist::playlistName() const
{
	AutoPtr<LiveMuxer> owner = muxer.get();
	if (!owner)
		return "playlist";
	String name = owner->muxerName() + "-pl" + String::number(positionIn(owner->playlists, this));
	if (alternative())
		name += "-alt";
	return name;
}

// Looks at the branches of the owning muxer, because playlists of one muxer share the same packed
// streams. Branches without a profile or with an empty codec add nothing, and duplicates collapse
// in the set.
Set<String> LiveTopology::Playlist::codecs() const
{
	Set<String> result;
	AutoPtr<LiveMuxer> owner = muxer.get();
	if (!owner)
		return result;
	for (const AutoPtr<Topology::Branch>& branch : owner->branches)
	{
		if (!branch->profile)
			continue;
		const String codec = branch->profile->codec();
		if (!codec.empty())
			result.container().insert(codec);
	}
	return result;
}

// The branches are packed together, so their peaks add up: 3000 and 128 give 3128. Without an
// owner the answer is 0.
int LiveTopology::Playlist::bitrate() const
{
	AutoPtr<LiveMuxer> owner = muxer.get();
	if (!owner)
		return 0;
	int sum = 0;
	for (const AutoPtr<Topology::Branch>& branch : owner->branches)
	{
		if (branch->profile)
			sum += branch->profile->peakBitrate();
	}
	return sum;
}

bool LiveTopology::MainPlaylist::alternative() const
{
	return false;
}

bool LiveTopology::AlternativePlaylist::alternative() const
{
	return true;
}

LiveTopology::LiveMuxer::LiveMuxer(const String& extension): extension(extension)
{
}

// The third muxer is "mx2" with an empty prefix and "live-mx2" with the prefix "live".
String LiveTopology::LiveMuxer::muxerName() const
{
	AutoPtr<LiveTopology> owner = topology();
	if (!owner)
		return "mx";
	String name = owner->namePrefix;
	if (!name.empty())
		name += "-";
	return name + "mx" + String::number(positionIn(owner->muxers, this));
}

void LiveTopology::LiveMuxer::addPlaylist(const AutoPtr<Playlist>& playlist)
{
	// The playlist finds its name, codecs and bitrate through this back pointer; without it they
	// fall back to "playlist", an empty set and 0.
	playlist->muxer = this;
	playlists.push_back(playlist);
}

AutoPtr<LiveTopology> LiveTopology::LiveMuxer::topology() const
{
	// The qualifier is needed because this method has the same name as the base class member and
	// hides it.
	return Muxer::topology.get().cast<LiveTopology>();
}

LiveTopology::Group::Group(Topology::Stream::Type type): type(type)
{
}

// Leaves the playlist's muxer untouched: a group only refers to playlists that a muxer already
// feeds.
void LiveTopology::Group::addPlaylist(const AutoPtr<Playlist>& playlist)
{
	playlists.push_back(playlist);
}

String LiveTopology::Group::groupName() const
{
	AutoPtr<LiveTopology> owner = topology.get();
	if (!owner)
		return "group";
	return "group" + String::number(positionIn(owner->groups, this));
}

Set<String> LiveTopology::Group::codecs() const
{
	Set<String> result;
	for (const AutoPtr<Playlist>& playlist : playlists)
	{
		const Set<String> codecs = playlist->codecs();
		result.container().insert(codecs.begin(), codecs.end());
	}
	return result;
}

// Takes the maximum, not the sum, because the members are alternatives to one another: 96 and 128
// give 128.
int LiveTopology::Group::bitrate() const
{
	int result = 0;
	for (const AutoPtr<Playlist>& playlist : playlists)
		result = std::max(result, playlist->bitrate());
	return result;
}

LiveTopology::MainPlaylistDescription::MainPlaylistDescription(const AutoPtr<MainPlaylist>& playlist,
	const AutoPtr<Group>& audioGroup, const AutoPtr<Group>& videoGroup, const AutoPtr<Group>& subtitleGroup):
	playlist(playlist),
	audioGroup(audioGroup),
	videoGroup(videoGroup),
	subtitleGroup(subtitleGroup)
{
}

Set<String> LiveTopology::MainPlaylistDescription::codecs() const
{
	Set<String> result;
	if (playlist)
		result = playlist->codecs();
	// Subtitle codecs are left out here, just as bitrate leaves out the subtitle group.
	for (const AutoPtr<Group>& group : {videoGroup, audioGroup})
	{
		if (!group)
			continue;
		const Set<String> groupCodecs = group->codecs();
		result.container().insert(groupCodecs.begin(), groupCodecs.end());
	}
	return result;
}

// Adds the worst case of each part: a main playlist of 3000 with an audio group of 96 and 128
// gives 3128. Missing parts count as 0.
int LiveTopology::MainPlaylistDescription::bitrate() const
{
	int result = playlist ? playlist->bitrate() : 0;
	if (videoGroup)
		result += videoGroup->bitrate();
	if (audioGroup)
		result += audioGroup->bitrate();
	return result;
}

LiveTopology::IFramePlaylistDescription::IFramePlaylistDescription(const AutoPtr<Playlist>& playlist):
	playlist(playlist)
{
}

Set<String> LiveTopology::IFramePlaylistDescription::codecs() const
{
	return playlist ? playlist->codecs() : Set<String>();
}

int LiveTopology::IFramePlaylistDescription::bitrate() const
{
	return playlist ? playlist->bitrate() : 0;
}

LiveTopology::SimplePlaylistDescription::SimplePlaylistDescription(const AutoPtr<Playlist>& playlist):
	playlist(playlist)
{
}

LiveTopology::LiveTopology(Type type, double segmentDuration, double totalDuration, const String& namePrefix):
	type(type),
	segmentDuration(segmentDuration),
	totalDuration(totalDuration),
	namePrefix(namePrefix)
{
}

void LiveTopology::addGroup(const AutoPtr<Group>& group)
{
	// groupName looks up its index through this pointer, so a group that was not added here is
	// called just "group".
	group->topology = this;
	groups.push_back(group);
}

void LiveTopology::addMainPlaylistDescription(const AutoPtr<MainPlaylistDescription>& description)
{
	description->topology = this;
	mainPlaylistDescriptions.push_back(description);
}

void LiveTopology::addIFramePlaylistDescription(const AutoPtr<IFramePlaylistDescription>& description)
{
	description->topology = this;
	iframePlaylistDescriptions.push_back(description);
}

void LiveTopology::addSimplePlaylistDescription(const AutoPtr<SimplePlaylistDescription>& description)
{
	description->topology = this;
	simplePlaylistDescriptions.push_back(description);
}

// The order of the steps matters. Video and main audio muxers come first, so that alternative
// audio and subtitles can find and reuse a muxer that already holds their branch. Groups follow
// once the playlists exist, and descriptions come last because they refer to both. On an empty
// topology, one video branch and one audio branch used as both main and alternative give mx0 for
// the video and mx1 with the playlists mx1-pl0 and mx1-pl1-alt.
void LiveTopology::generate(const BranchList& videoBranches, const BranchList& mainAudioBranches,
	const BranchList& alternativeAudioBranches, const AutoPtr<Topology::Branch>& subtitleBranch)
{
	Vector<AutoPtr<MainPlaylist> > videoPlaylists;
	Vector<AutoPtr<MainPlaylist> > mainAudioPlaylists;
	Vector<AutoPtr<Playlist> > alternativePlaylists;
	Vector<AutoPtr<Group> > audioGroups;

	// A new muxer that packs one branch and feeds one playlist.
	auto addMuxerFor = [this](const AutoPtr<Topology::Branch>& branch, const String& extension)
	{
		AutoPtr<LiveMuxer> muxer(new LiveMuxer(extension));
		muxer->branches.push_back(branch);
		addMuxer(muxer);
		return muxer;
	};

	for (const AutoPtr<Topology::Branch>& branch : videoBranches)
	{
		// Called only for its check, so that a branch without a profile throws before a muxer is
		// added for it.
		profileOf(branch);
		AutoPtr<MainPlaylist> playlist(new MainPlaylist);
		addMuxerFor(branch, "ts")->addPlaylist(playlist);
		videoPlaylists.push_back(playlist);
	}

	for (const AutoPtr<Topology::Branch>& branch : mainAudioBranches)
	{
		AutoPtr<MainPlaylist> playlist(new MainPlaylist);
		addMuxerFor(branch, getMuxerExtension(profileOf(branch).codec()))->addPlaylist(playlist);
		mainAudioPlaylists.push_back(playlist);
	}

	for (const AutoPtr<Topology::Branch>& branch : alternativeAudioBranches)
	{
		const String extension = getMuxerExtension(profileOf(branch).codec());
		AutoPtr<Playlist> playlist(new AlternativePlaylist);
		AutoPtr<LiveMuxer> muxer;
		// A branch that is also a main audio branch already has a muxer. Sharing it gives that
		// muxer a second playlist instead of packing the same stream twice.
		for (const AutoPtr<Topology::Muxer>& candidate : muxers)
		{
			if (holdsBranch(*candidate, branch))
			{
				muxer = candidate.cast<LiveMuxer>();
				break;
			}
		}
		if (!muxer)
			muxer = addMuxerFor(branch, extension);
		muxer->addPlaylist(playlist);
		alternativePlaylists.push_back(playlist);
	}

	AutoPtr<Playlist> subtitlePlaylist;
	if (subtitleBranch)
	{
		for (const AutoPtr<Topology::Muxer>& candidate : muxers)
		{
			AutoPtr<LiveMuxer> muxer = candidate.cast<LiveMuxer>();
			if (!muxer || !holdsBranch(*muxer, subtitleBranch) || muxer->playlists.empty())
				continue;
			// Only the first playlist of the muxer is considered, and a main playlist is turned
			// down, since subtitles are offered through an alternative one.
			const AutoPtr<Playlist>& first = *muxer->playlists.begin();
			subtitlePlaylist = first->alternative() ? first : AutoPtr<Playlist>();
		}
		if (!subtitlePlaylist)
		{
			subtitlePlaylist = new AlternativePlaylist;
			addMuxerFor(subtitleBranch, getMuxerExtension(profileOf(subtitleBranch).codec()))
				->addPlaylist(subtitlePlaylist);
		}
	}

	for (const AutoPtr<Playlist>& playlist : alternativePlaylists)
	{
		// Each alternative playlist gets a group of its own, so the descriptions below can offer
		// them one by one.
		AutoPtr<Group> group(new Group(Topology::Stream::AUDIO));
		group->addPlaylist(playlist);
		audioGroups.push_back(group);
		addGroup(group);
	}

	AutoPtr<Group> subtitleGroup;
	if (subtitlePlaylist)
	{
		// A subtitle playlist taken over from an audio muxer already sits in an audio group. That
		// group then serves as the subtitle group too, and no second one is made.
		for (const AutoPtr<Group>& group : groups)
		{
			for (const AutoPtr<Playlist>& playlist : group->playlists)
			{
				if (playlist.get() == subtitlePlaylist.get())
					subtitleGroup = group;
			}
		}
		if (!subtitleGroup)
		{
			subtitleGroup = new Group(Topology::Stream::SUBTITLE);
			subtitleGroup->addPlaylist(subtitlePlaylist);
			addGroup(subtitleGroup);
		}
	}

	if (audioGroups.empty())
	{
		// With no alternative audio, a video playlist is described once, with at most a subtitle
		// group beside it.
		for (const AutoPtr<MainPlaylist>& playlist : videoPlaylists)
			addMainPlaylistDescription(new MainPlaylistDescription(playlist, AutoPtr<Group>(), AutoPtr<Group>(), subtitleGroup));
	}
	else
	{
		// Pairs each audio group with each video playlist, the group being the outer loop. Two
		// groups and two videos give four descriptions: both videos with the first group, then
		// both with the second.
		for (const AutoPtr<Group>& group : audioGroups)
		{
			for (const AutoPtr<MainPlaylist>& playlist : videoPlaylists)
				addMainPlaylistDescription(new MainPlaylistDescription(playlist, group, AutoPtr<Group>(), subtitleGroup));
		}
	}

	// Main audio stands by itself, without groups, as an entry that needs no video.
	for (const AutoPtr<MainPlaylist>& playlist : mainAudioPlaylists)
		addMainPlaylistDescription(new MainPlaylistDescription(playlist, AutoPtr<Group>(), AutoPtr<Group>(), AutoPtr<Group>()));
}

// Names are computed anew for the comparison, so a name obtained before the lists changed may no
// longer match. Null means that no playlist has this name.
AutoPtr<LiveTopology::Playlist> LiveTopology::findPlaylist(const String& name) const
{
	for (const AutoPtr<Topology::Muxer>& candidate : muxers)
	{
		AutoPtr<LiveMuxer> muxer = candidate.cast<LiveMuxer>();
		if (!muxer)
			continue;
		for (const AutoPtr<Playlist>& playlist : muxer->playlists)
		{
			if (playlist->playlistName() == name)
				return playlist;
		}
	}
	return AutoPtr<Playlist>();
}

} } } // namespace Vornex::Tindral::Transcoding
