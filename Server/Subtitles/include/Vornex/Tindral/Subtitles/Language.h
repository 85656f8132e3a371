#ifndef Vornex_Tindral_Subtitles_Language_INCLUDED
#define Vornex_Tindral_Subtitles_Language_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class Language
	/// A language the server can name for subtitle and audio tracks: its
	/// English name and its codes, the two-letter ISO 639-1 code first.
{
public:
	Language(const Foundation::String& name, const Foundation::String& code);
	Language(const Foundation::String& name, const Foundation::Vector<Foundation::String>& codes);

	const Foundation::String& name() const { return _name; }
	const Foundation::Vector<Foundation::String>& codes() const { return _codes; }

	bool matches(const Foundation::String& code) const;
		/// True when one of the codes equals code, ASCII case folded.

	bool isUnknown() const;
		/// True for the unknown language (code "UND").

	static const Foundation::List<Language>& languages();
		/// The fixed table, filled on first use.

	static const Language& forCode(const Foundation::String& code);
		/// The first language of the table matching code, else the unknown
		/// language. The reference lives as long as the process.

private:
	static void add(const char* name, const char* code1, const char* code2, const char* code3);

	Foundation::String _name;
	Foundation::Vector<Foundation::String> _codes;

	static Foundation::List<Language> _languages;
	static const Language _unknown;
	static Poco::FastMutex _mutex;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_Language_INCLUDED
