#ifndef Vornex_Tindral_Subtitles_SubtitleReference_INCLUDED
#define Vornex_Tindral_Subtitles_SubtitleReference_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class SubtitleReference
	/// One subtitle track of a video: an external subtitle file (type 0) or
	/// a subtitle stream of the media file (type 1); type -1 is none.
	/// Clients get and send it as its JSON text. The path is client data:
	/// this type never opens it.
{
	VXF_LOGGING_CATEGORY("subtitleReference")

public:
	enum Type
	{
		TYPE_NONE = -1,
		TYPE_FILE = 0,
		TYPE_STREAM = 1
	};

	std::int32_t type = TYPE_NONE;
	Foundation::String mimeType;
	Foundation::String languageCode;
	Foundation::String name;
	Foundation::String path;                                         /// type 0
	Foundation::Map<Foundation::String, Foundation::String> loaderProperties; /// type 0
	Foundation::String streamName;                                   /// type 1

	Foundation::String languageName() const;
		/// The language name when one is set, else the name the language
		/// table gives the language code ("Unknown" for codes it lacks).

	const Foundation::String& languageNameField() const { return _languageName; }
	void setLanguageName(const Foundation::String& languageName) { _languageName = languageName; }

	bool operator==(const SubtitleReference& other) const;
		/// All fields equal, the language compared through languageName().
	bool operator!=(const SubtitleReference& other) const { return !(*this == other); }

	Foundation::String serialize() const;
		/// Compact JSON, members in byte order of their keys, text as UTF-8,
		/// a line feed at the end.

	bool deserialize(const Foundation::String& json);
		/// Fills the fields the text names. False for empty or invalid JSON
		/// (nothing changed) and for members of the wrong kind (logged; the
		/// fields read before stay filled).

private:
	Foundation::String _languageName;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SubtitleReference_INCLUDED
