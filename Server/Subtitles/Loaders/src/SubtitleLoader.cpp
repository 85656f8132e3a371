/*
 * Keeps the process-wide list of subtitle loaders and loads a subtitle through them. The list is
 * filled on the first call of getAllLoaders, and load tries the loaders in that order until one
 * that accepts the reference returns data. A null pointer means that the path was refused or no
 * loader succeeded.
 */
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

#include "Vornex/Tindral/Subtitles/SMISubtitleLoader.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"
#include "Vornex/Tindral/Subtitles/TextSubtitleLoader.h"

#include <exception>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::List;
using Foundation::String;

List<SubtitleLoader*> SubtitleLoader::_loaders;
Poco::Mutex SubtitleLoader::_loadersMutex;

List<SubtitleLoader*> SubtitleLoader::getAllLoaders()
{
	// The lock also covers registerDefaultLoaders, which takes none itself; the list is returned
	// by value, so callers walk it unlocked.
	Poco::Mutex::ScopedLock lock(_loadersMutex);
	if (_loaders.empty())
		registerDefaultLoaders();
	return _loaders;
}

void SubtitleLoader::registerDefaultLoaders()
{
	// Stateless and for the whole process: static storage, nothing to free.
	static SrtSubtitleLoader srt;
	static MicroDVDSubtitleLoader microDVD;
	static ASSSubtitleLoader ass;
	static SMISubtitleLoader sami;
	_loaders.push_back(&srt);
	_loaders.push_back(&microDVD);
	_loaders.push_back(&ass);
	_loaders.push_back(&sami);
}

SubtitleData::Ptr SubtitleLoader::load(const SubtitleReference& reference, const String& charset)
{
	// The loaders read the checked path, links resolved, not the client's text.
	SubtitleReference checked = reference;
	if (reference.type == SubtitleReference::TYPE_FILE)
	{
		checked.path = SubtitleFileAccess::readablePath(reference.path);
		if (checked.path.empty())
		{
			VXF_LOG_WARN_STATIC("Subtitle file outside the shared folders or not a regular file: %s", reference.path.c_str());
			return SubtitleData::Ptr();
		}
	}
	for (SubtitleLoader* loader : getAllLoaders())
	{
		if (!loader->canHandle(checked))
			continue;
		try
		{
			SubtitleData::Ptr data = loader->loadSubtitle(checked, charset);
			// An exception or a null result both lead on to the next loader that accepts the
			// reference.
			if (data)
				return data;
		}
		catch (const std::exception& e)
		{
			VXF_LOG_WARN_STATIC("Could not load subtitle file %s: %s", reference.path.c_str(), e.what());
		}
	}
	return SubtitleData::Ptr();
}

} } } // namespace Vornex::Tindral::Subtitles
