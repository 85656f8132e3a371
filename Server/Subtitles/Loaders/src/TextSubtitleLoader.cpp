/*
 * Handles text subtitles that are recognised by file extension, with the reading shared in a base
 * class and the parsing left to one subclass per format. analyzeFile produces a reference carrying
 * the loader's MIME type, and canHandle later matches on that type, so a reference finds its way
 * back to the loader that made it.
 */
#include "Vornex/Tindral/Subtitles/TextSubtitleLoader.h"

#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::List;
using Foundation::String;
using Foundation::Vector;

TextSubtitleLoader::TextSubtitleLoader(const String& mimeType, const Vector<String>& extensions):
	_mimeType(mimeType),
	_extensions(extensions)
{
}

List<SubtitleReference> TextSubtitleLoader::analyzeFile(const Poco::Path& path)
{
	List<SubtitleReference> result;
	String extension = String(path.getExtension()).toLowerCase();
	bool known = false;
	// Only the file's extension is lowered, so the constructors must list theirs in lower case and
	// without the dot.
	for (const String& candidate : _extensions)
		known = known || candidate == extension;
	// The probe comes second, so files with a foreign extension are not opened here.
	if (!known || !probe(path))
		return result;
	SubtitleReference reference;
	reference.type = SubtitleReference::TYPE_FILE;
	reference.path = path.toString(Poco::Path::PATH_NATIVE);
	reference.mimeType = _mimeType;
	result.push_back(reference);
	return result;
}

bool TextSubtitleLoader::canHandle(const SubtitleReference& reference)
{
	return reference.type == SubtitleReference::TYPE_FILE && reference.mimeType == _mimeType;
}

SubtitleData::Ptr TextSubtitleLoader::loadSubtitle(const SubtitleReference& reference, const String& charset)
{
	// The result is used at once, so each parse must return an object even when the text holds no
	// subtitles.
	SubtitleData::Ptr data = parse(SubtitleFileAccess::readText(reference.path, charset));
	data->sanitize();
	return data;
}

bool TextSubtitleLoader::probe(const Poco::Path&)
{
	return true;
}

SrtSubtitleLoader::SrtSubtitleLoader(): TextSubtitleLoader("application/x-srt", Vector<String>{"srt"})
{
}

SubtitleData::Ptr SrtSubtitleLoader::parse(const String& text)
{
	return parseSRT(text);
}

MicroDVDSubtitleLoader::MicroDVDSubtitleLoader():
	TextSubtitleLoader("application/x-micro-dvd-sub", Vector<String>{"sub"})
{
}

// The extension "sub" is shared with other formats, such as VobSub, so the content decides: a file
// is accepted only if its beginning, up to 65536 bytes, yields at least one buffer.
bool MicroDVDSubtitleLoader::probe(const Poco::Path& path)
{
	const std::int32_t PROBE_BYTES = 65536;
	String file = path.toString(Poco::Path::PATH_NATIVE);
	SubtitleData::Ptr data = parseMicroDVD(SubtitleFileAccess::readText(file, String(), PROBE_BYTES), 3);
	return !data->buffers.empty();
}

SubtitleData::Ptr MicroDVDSubtitleLoader::parse(const String& text)
{
	return parseMicroDVD(text, -1);
}

ASSSubtitleLoader::ASSSubtitleLoader(): TextSubtitleLoader("application/x-ass", Vector<String>{"ass", "ssa"})
{
}

SubtitleData::Ptr ASSSubtitleLoader::parse(const String& text)
{
	return parseASS(text);
}

} } } // namespace Vornex::Tindral::Subtitles
