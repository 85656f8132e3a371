/*
 * Finds the subtitle files that belong to a video by comparing names in its folder and four
 * subfolders. findSubtitlesForFile splits the video's path and runs processFolder on each folder;
 * this picks candidates from a sorted listing that FolderNames keeps per thread and hands them to
 * processFile, where the loaders turn them into references. A lone reference without a language
 * gets one from the rest of its file name.
 */
#include "Vornex/Tindral/Subtitles/SubtitleFinder.h"

#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Foundation/FolderCache.h"
#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Subtitles/Language.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Unicode.h>

#include <glib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::FileInfo;
using Foundation::List;
using Foundation::Pick;
using Foundation::String;

namespace {

class FinderLog
{
	VXF_LOGGING_CATEGORY("subtitle.finder")

public:
	static void skipped(const String& path, const char* what)
	{
		VXF_LOG_WARN_STATIC("Subtitle search skipped %s: %s", path.c_str(), what);
	}
};

Foundation::SingletonHolder<SubtitleFinder> holder;

class FolderNames
	/// A folder's entries by their lower-case names, for the look-ups of
	/// every video in it: a listing of a folder of n videos lowers its names
	/// once, not n times over. Each thread keeps the last few folders it
	/// read.
{
public:
	struct Entry
	{
		String lowerName;
		std::size_t order; ///< its place in the listing
		FileInfo info;
	};
	typedef std::vector<Entry> Entries;

	static const std::size_t KEPT = 8;

	static std::shared_ptr<const Entries> of(const String& folderPath)
	{
		// Being thread_local, the cache needs no lock; two threads may each hold a listing of the
		// same folder.
		thread_local Foundation::FolderCache<String, std::shared_ptr<const Entries> > kept(KEPT);
		// Taken before the listing is read: a state taken afterwards could already include a
		// change that the entries miss, and they would then be found under it.
		const Foundation::FolderState state = Foundation::FolderState::of(folderPath);
		if (const std::shared_ptr<const Entries>* entries = kept.find(folderPath, state))
			return *entries;
		auto entries = std::make_shared<Entries>();
		for (const FileInfo& item : Foundation::FileInfoProvider::instance().fileInfoForDirectoryItems(folderPath, 0, false))
			entries->push_back(Entry{item.name.toLowerCase(), entries->size(), item});
		// The binary search in processFolder depends on this order.
		std::sort(entries->begin(), entries->end(),
			[](const Entry& a, const Entry& b) { return a.lowerName < b.lowerName; });
		kept.keep(folderPath, state, entries);
		return entries;
	}
};

} // namespace

SubtitleFinder& SubtitleFinder::instance()
{
	return *holder.get();
}

Pick<List<SubtitleReference> > SubtitleFinder::findSubtitlesForFile(const String& videoPath)
{
	List<SubtitleReference> result;
	Poco::Path video(videoPath, Poco::Path::PATH_NATIVE);
	String baseName = video.getBaseName();
	String extension = video.getExtension();
	Poco::Path parent = video.parent();
	processFolder(parent, baseName, extension, result);
	// References from the video's own folder come first, then those of the subfolders in this
	// order.
	for (const char* folder : {"sub", "subs", "subtitle", "subtitles"})
		processFolder(Poco::Path(parent, folder), baseName, extension, result);
	return Pick<List<SubtitleReference> >(result);
}

void SubtitleFinder::processFolder(const Poco::Path& folder, const String& baseName, const String& extension,
	List<SubtitleReference>& result)
{
	String folderPath = folder.toString(Poco::Path::PATH_NATIVE);
	try
	{
		Poco::File file(folder);
		if (!file.exists() || !file.canRead() || !file.isDirectory())
			return;
		// The shared pointer keeps the listing alive through the loop even if the cache drops it.
		const std::shared_ptr<const FolderNames::Entries> entries =
			FolderNames::of(Poco::Path(folder).makeAbsolute().toString(Poco::Path::PATH_NATIVE));
		const String lowerBase = baseName.toLowerCase();
		const String lowerExtension = extension.toLowerCase();
		// The names that begin with the video's come one after the other;
		// they are examined in the listing's order.
		std::vector<const FolderNames::Entry*> candidates;
		// For Movie.mkv the search starts at the first name not below "movie". Of "movie.en.srt",
		// "movie.mkv" and "movie2.srt" the first and last become candidates: a common beginning is
		// enough, and names ending in the video's own extension are left out.
		auto it = std::lower_bound(entries->begin(), entries->end(), lowerBase,
			[](const FolderNames::Entry& entry, const String& name) { return entry.lowerName < name; });
		for (; it != entries->end() && it->lowerName.compare(0, lowerBase.size(), lowerBase) == 0; ++it)
		{
			if (!it->lowerName.endsWith(lowerExtension))
				candidates.push_back(&*it);
		}
		std::sort(candidates.begin(), candidates.end(),
			[](const FolderNames::Entry* a, const FolderNames::Entry* b) { return a->order < b->order; });
		for (const FolderNames::Entry* candidate : candidates)
			processFile(candidate->info, baseName, result);
	}
	catch (const std::exception& e)
	{
		FinderLog::skipped(folderPath, e.what());
	}
}

void SubtitleFinder::processFile(const FileInfo& file, const String& baseName, List<SubtitleReference>& result)
{
	// Only what a client could later load: no FIFO, device or link leading
	// out of the shares is ever opened.
	if (!SubtitleFileAccess::isReadable(file.path))
		return;
	Poco::Path path(file.path, Poco::Path::PATH_NATIVE);
	for (SubtitleLoader* loader : SubtitleLoader::getAllLoaders())
	{
		// The try sits inside the loop, so a loader that throws loses only its own references for
		// this file.
		try
		{
			List<SubtitleReference> references = loader->analyzeFile(path);
			if (references.size() == 1)
			{
				SubtitleReference& reference = references->front();
				// A language that the loader set itself, as name or code, is kept.
				if (reference.languageName() == Language::forCode(String()).name() && reference.languageCode.empty())
					tryToSetlanguageFromName(Poco::Path(reference.path).getBaseName(), baseName, reference);
			}
			for (const SubtitleReference& reference : references)
				result.push_back(reference);
		}
		catch (const std::exception& e)
		{
			FinderLog::skipped(file.path, e.what());
		}
	}
}

// Takes what follows the video's name, from its first letter on, as the language. For the video
// "Movie", "Movie.en" gives ".en", then "en", which is stored as the code if the table knows it;
// "Movie.Director" gives "Director", which becomes the language name. A subtitle name no longer
// than the video's changes nothing.
void SubtitleFinder::tryToSetlanguageFromName(const String& subtitleBaseName, const String& videoBaseName,
	SubtitleReference& reference)
{
	if (subtitleBaseName.size() <= videoBaseName.size())
		return;
	String suffix = subtitleBaseName.substr(videoBaseName.size());
	const char* p = suffix.data();
	const char* end = p + suffix.size();
	while (p < end)
	{
		gunichar c = g_utf8_get_char_validated(p, end - p);
		// GLib returns -1 for invalid and -2 for incomplete UTF-8; the suffix then stays uncut, as
		// it does when it holds no letter.
		if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
			break;
		Poco::Unicode::CharacterProperties properties;
		Poco::Unicode::properties(static_cast<int>(c), properties);
		if (properties.category == Poco::Unicode::UCP_LETTER)
		{
			// The assignment can invalidate p and end, so the loop must be left at once.
			suffix = suffix.substr(p - suffix.data());
			break;
		}
		p = g_utf8_next_char(p);
	}
	if (Language::forCode(suffix).isUnknown())
		reference.setLanguageName(suffix);
	else
		reference.languageCode = suffix;
}

} } } // namespace Vornex::Tindral::Subtitles
