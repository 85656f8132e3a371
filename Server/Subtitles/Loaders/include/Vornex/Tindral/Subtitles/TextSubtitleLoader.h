#ifndef Vornex_Tindral_Subtitles_TextSubtitleLoader_INCLUDED
#define Vornex_Tindral_Subtitles_TextSubtitleLoader_INCLUDED

#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class TextSubtitleLoader: public SubtitleLoader
	/// A loader of a plain-text format known by its extensions: the SRT,
	/// MicroDVD and ASS/SSA loaders differ only in these and their parser.
{
public:
	Foundation::List<SubtitleReference> analyzeFile(const Poco::Path& path) override;
	bool canHandle(const SubtitleReference& reference) override;
	SubtitleData::Ptr loadSubtitle(const SubtitleReference& reference, const Foundation::String& charset) override;

	const Foundation::String& mimeType() const { return _mimeType; }

protected:
	TextSubtitleLoader(const Foundation::String& mimeType, const Foundation::Vector<Foundation::String>& extensions);
	~TextSubtitleLoader() = default;

	virtual bool probe(const Poco::Path& path);
		/// Whether the file's content is in the format; true unless a
		/// loader looks inside.

	virtual SubtitleData::Ptr parse(const Foundation::String& text) = 0;

private:
	Foundation::String _mimeType;
	Foundation::Vector<Foundation::String> _extensions;
};

class SrtSubtitleLoader: public TextSubtitleLoader
	/// SubRip files (".srt").
{
public:
	SrtSubtitleLoader();

protected:
	SubtitleData::Ptr parse(const Foundation::String& text) override;
};

class MicroDVDSubtitleLoader: public TextSubtitleLoader
	/// MicroDVD files (".sub" holding "{start}{end}text" lines).
{
public:
	MicroDVDSubtitleLoader();

protected:
	bool probe(const Poco::Path& path) override;
	SubtitleData::Ptr parse(const Foundation::String& text) override;
};

class ASSSubtitleLoader: public TextSubtitleLoader
	/// ASS and SSA scripts (".ass", ".ssa"), kept in their own format.
{
public:
	ASSSubtitleLoader();

protected:
	SubtitleData::Ptr parse(const Foundation::String& text) override;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_TextSubtitleLoader_INCLUDED
