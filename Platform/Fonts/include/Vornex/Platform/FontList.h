#ifndef Vornex_Platform_FontList_INCLUDED
#define Vornex_Platform_FontList_INCLUDED

#include <cstdint>
#include <string>
#include <vector>

typedef struct _FcCharSet FcCharSet;

namespace Vornex {
namespace Platform {

class FontList
	/// The fonts installed on the system as fontconfig lists them, with the
	/// family, full name, slant, weight and width the subtitle renderer
	/// chooses by, and a glyph check. Built once per process under a lock
	/// (listing is slow) and kept: fonts installed later are seen after a
	/// restart. Only TrueType outlines (".ttf", and OpenType with TrueType
	/// outlines) are listed.
	///
	///     const FontList& fonts = FontList::instance();
	///     std::string file = fonts.defaultFontFile();  // "" when none is usable
{
public:
	struct Traits
		/// A font's style as symbolic traits and a weight trait (negative for
		/// lighter than regular, 0 regular).
	{
		bool bold = false;
		bool italic = false;
		bool condensed = false;
		bool expanded = false;
		double weight = 0.0;
	};

	struct Entry
	{
		std::string path;     /// the font file
		std::string family;
		std::string fullName;
		int slant = 0;        /// 0 upright, 100 italic
		int weight = 400;     /// 300 light, 400 regular, 700 bold
		int width = 100;      /// 75 condensed, 100 normal, 125 expanded
		FcCharSet* charset = nullptr;
	};

	static const FontList& instance();
		/// The process's list; the first call builds it.

	const std::vector<Entry>& entries() const { return _entries; }

	const std::string& defaultFontFile() const { return _defaultFontFile; }
		/// The listed file that best matches "Arial", else "sans-serif"; ""
		/// when no listed font matches either (no usable font at all).

	static bool hasGlyph(const Entry& entry, std::uint32_t codePoint);
		/// Code point 0 always; otherwise whether the font's character set
		/// holds the code point (the full value, above U+FFFF included).

	static void applyTraits(const Traits& traits, int& slant, int& weight, int& width);
		/// Slant 0, weight 400, width 100; a negative weight trait gives 300,
		/// bold 700, italic slant 100, condensed width 75, expanded 125 (in
		/// this order, so expanded wins over condensed).

	static Traits traitsOf(int fcWeight, int fcSlant, int fcWidth);
		/// The traits of fontconfig's weight, slant and width values.

	static bool isFormatSupported(const std::string& fontFormat);
		/// fontconfig's "fontformat" is "TrueType".

	static FontList* build();
		/// A new list from the current fontconfig configuration (the
		/// FONTCONFIG_FILE environment variable included). For tests; the
		/// server uses instance().

	~FontList();

private:
	FontList() = default;
	FontList(const FontList&) = delete;
	FontList& operator=(const FontList&) = delete;

	bool listed(const std::string& path) const;

	std::vector<Entry> _entries;
	std::string _defaultFontFile;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_FontList_INCLUDED
