#include "Vornex/Tindral/Model/MusicIndexer.h"

#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Tindral/Model/AudioAnalyzer.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

using Vornex::Foundation::FileInfo;
using Vornex::Foundation::FileInfoProvider;
using Vornex::Foundation::List;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

const String MusicIndexer::ID = "MusicIndexer";


MusicIndexer::MusicIndexer()
{
}


MusicIndexer::MusicIndexer(const MediaInfoStore::Ptr& store):
	_store(store)
{
}


MusicIndexer::~MusicIndexer()
{
}


String MusicIndexer::indexerId() const
{
	return ID;
}


String MusicIndexer::displayName() const
{
	return "Music Indexer";
}


MediaInfoStore& MusicIndexer::store()
{
	return _store ? *_store : MediaInfoStore::instance();
}


bool MusicIndexer::isMusicFile(const String& name)
{
	// Only the text after a dot counts: "flac" alone has no extension.
	const String::size_type dot = name.rfind('.');
	if (dot == String::npos)
		return false;
	String extension = name.substr(dot + 1);
	std::transform(extension.begin(), extension.end(), extension.begin(),
		[](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	return extension == "m4a" || extension == "mp3" || extension == "ogv" || extension == "flac" || extension == "fla";
}


MediaInfoStore::Key::List::iterator MusicIndexer::findKey(MediaInfoStore::Key::List& keys, const MediaInfoStore::Key& key)
{
	return std::find_if(keys.begin(), keys.end(), [&key](const MediaInfoStore::Key& candidate)
	{
		return candidate.category == key.category && candidate.name == key.name && candidate.directory == key.directory;
	});
}


void MusicIndexer::index(MutableIndexingState& state, const Share::List& shares)
{
	MediaInfoStore& target = store();
	Data::DatabaseAccess::ScopedConnection connection(&target);
	for (const Share::Ptr& share: shares)
	{
		try
		{
			indexFolder(state, share->bookmark().resolvePath(true));
		}
		catch (Poco::Exception& e)
		{
			state.setCurrentPath(String());
			VXF_LOG_ERROR("Error occured while trying to index share: %s", e.displayText().c_str());
		}
	}
}


void MusicIndexer::indexFolder(MutableIndexingState& state, const String& folder)
{
	std::vector<std::pair<dev_t, ino_t> > onWalk;
	walk(state, folder, onWalk);
}


void MusicIndexer::walk(MutableIndexingState& state, const String& folder, std::vector<std::pair<dev_t, ino_t> >& onWalk)
{
	struct stat status;
	if (::stat(folder.c_str(), &status) == 0)
	{
		const std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
		if (std::find(onWalk.begin(), onWalk.end(), identity) != onWalk.end())
		{
			VXF_LOG_WARN("Skipping folder %s: it is already being indexed (link loop)", folder.c_str());
			return;
		}
		onWalk.push_back(identity);
	}
	else
	{
		onWalk.push_back(std::pair<dev_t, ino_t>(0, 0));
	}

	List<FileInfo> entries = FileInfoProvider::instance().fileInfoForDirectoryItems(folder, FileInfoProvider::OPTION_FOLLOW_LINKS, false);
	VXF_LOG_DEBUG("Indexing folder %s (%i items)", folder.c_str(), static_cast<int>(entries.size()));

	MediaInfoStore& target = store();
	MediaInfoStore::Key::List remaining(target.loadKeysForDirectory(MediaInfoStore::Key::CATEGORY_FILESYSTEM, folder));
	List<String> folders;
	for (const FileInfo& entry: entries)
	{
		if (entry.isDirectory)
		{
			folders.push_back(entry.path);
			continue;
		}
		const MediaInfoStore::Key key(entry);
		MediaInfoStore::Key::List::iterator found = findKey(remaining, key);
		const bool changed = found == remaining.end() || found->lastModified != key.lastModified || found->size != key.size;
		if (changed && isMusicFile(entry.name))
		{
			VXF_LOG_INFO("Reindexing item %s", entry.path.c_str());
			state.setCurrentPath(entry.path);
			MediaInfo::Ptr mediaInfo = AudioAnalyzer::instance().analyze(entry.path, false);
			target.storeMediaInfo(key, mediaInfo);
			state.setCurrentPath(String());
		}
		if (found != remaining.end())
			remaining->erase(found);
	}
	for (const MediaInfoStore::Key& gone: remaining)
	{
		VXF_LOG_INFO("File %s%s no longer exists, removing from index", gone.directory.c_str(), gone.name.c_str());
		target.storeMediaInfo(gone, MediaInfo::Ptr());
	}
	for (const String& subfolder: folders)
		walk(state, subfolder, onWalk);
	onWalk.pop_back();
}

} } } // namespace Vornex::Tindral::Model
