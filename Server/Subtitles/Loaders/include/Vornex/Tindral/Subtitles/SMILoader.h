#ifndef Vornex_Tindral_Subtitles_SMILoader_INCLUDED
#define Vornex_Tindral_Subtitles_SMILoader_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/AttributedText.h"
#include "Vornex/Tindral/Subtitles/StyleSheet.h"
#include "Vornex/Tindral/Subtitles/TextAttributesStack.h"

#include <gst/gst.h>

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class SMILoader
	/// Reads one SAMI document with libxml2's HTML parser: the cues of one
	/// paragraph class (or of all) as attributed-text buffers stamped with
	/// their SYNC start, the classes the paragraphs use, and the languages
	/// the STYLE block gives them.
{
public:
	struct LanguageEntry
	{
		Foundation::String className;    /// lower case
		Foundation::String languageCode;
		Foundation::String languageName;
	};

	explicit SMILoader(bool readStyleSheet);
	~SMILoader();

	void parse(const Foundation::String& path, const Foundation::String& charset);
		/// Reads at most the first 8 MiB of the file, in charset or, when it
		/// is empty, in the detected one; never fails.

	void parseText(const Foundation::String& text);
		/// The same for a document already in UTF-8.

	Foundation::List<LanguageEntry> getLanguages() const;
		/// The classes in use, in byte order, with what the style sheet says
		/// of them.

	void parseStylesheet(const StyleSheet& sheet);
	static Foundation::String getStringValue(StyleSheet::Property property);

	void startElement(const Foundation::String& name, const Foundation::Map<Foundation::String, Foundation::String>& attributes);
	void endElement(const Foundation::String& name);
	void characters(const Foundation::String& text);

	bool readStyleSheet;
	bool inStyle = false;
	Foundation::String wantedClass;
	bool inParagraph = false;
	AttributedText cue;
	AttributedText::Run currentRun;
	TextAttributesStack attributeStack;
	std::int64_t syncStart = -1;
	std::size_t cueBytes = 0;
		/// Text bytes of the current cue, at most SUBTITLE_LINE_MAX_BYTES.
	Foundation::List<GstBuffer*> buffers;
		/// One reference each; whoever takes the list takes them.
	Foundation::Map<Foundation::String, LanguageEntry> languages;
	Foundation::Set<Foundation::String> paragraphClasses;

private:
	SMILoader(const SMILoader&) = delete;
	SMILoader& operator=(const SMILoader&) = delete;

	void appendText(const Foundation::String& text);
	void finishRun();
	void finishParagraph();
	void finishSync();
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SMILoader_INCLUDED
