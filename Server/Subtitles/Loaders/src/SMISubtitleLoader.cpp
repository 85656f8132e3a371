/*
 * Offers each language of a SAMI file as a track of its own and loads the chosen one.
 * analyzeFile() parses the file with SMILoader and stores the paragraph class in the reference's
 * "class" property; loadSubtitle() parses the file again and keeps only the paragraphs of that
 * class.
 */
#include "Vornex/Tindral/Subtitles/SMISubtitleLoader.h"

#include "Vornex/Tindral/Subtitles/SMILoader.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::List;
using Foundation::String;

namespace {

const char* const MIME_TYPE = "application/x-smi";

} // namespace

List<SubtitleReference> SMISubtitleLoader::analyzeFile(const Poco::Path& path)
{
	List<SubtitleReference> result;
	String extension = String(path.getExtension()).toLowerCase();
	// The extension alone decides; the content is not probed.
	if (extension != "smi" && extension != "sami")
		return result;
	String file = path.toString(Poco::Path::PATH_NATIVE);
	SMILoader reader(true);
	reader.parse(file, String());
	List<SMILoader::LanguageEntry> entries = reader.getLanguages();
	// Without any paragraph class, or with no readable text, the file still gives one reference,
	// without language or class.
	if (entries.empty())
		entries.push_back(SMILoader::LanguageEntry());
	for (const SMILoader::LanguageEntry& entry : entries)
	{
		SubtitleReference reference;
		reference.type = SubtitleReference::TYPE_FILE;
		reference.path = file;
		reference.mimeType = MIME_TYPE;
		reference.languageCode = entry.languageCode;
		reference.setLanguageName(entry.languageName);
		// With no "class" property, loadSubtitle() leaves wantedClass empty and so takes every
		// paragraph.
		if (!entry.className.empty())
			reference.loaderProperties["class"] = entry.className;
		result.push_back(reference);
	}
	return result;
}

bool SMISubtitleLoader::canHandle(const SubtitleReference& reference)
{
	return reference.type == SubtitleReference::TYPE_FILE && reference.mimeType == MIME_TYPE;
}

SubtitleData::Ptr SMISubtitleLoader::loadSubtitle(const SubtitleReference& reference, const String& charset)
{
	// The style sheet only serves to name languages, so it is not read here.
	SMILoader reader(false);
	auto found = reference.loaderProperties->find("class");
	if (found != reference.loaderProperties->end())
		reader.wantedClass = found->second;
	reader.parse(reference.path, charset);
	SubtitleData::Ptr data(new SubtitleData("application/x-attributed-text", nullptr, SubtitleData::NANOSECONDS));
	data->buffers = reader.buffers;
	// The references now belong to the data; without clearing the list, the reader's destructor
	// would release them.
	reader.buffers.clear();
	data->sanitize();
	return data;
}

} } } // namespace Vornex::Tindral::Subtitles
