/*
 * Maps language codes to names through a table that is built at the first request. Lookups go
 * through languages(), which fills the shared list under a mutex, and then scan it in order,
 * comparing codes without regard to ASCII case. A code that no entry has yields the shared
 * "Unknown" language, so callers get a valid reference in either case.
 */
#include "Vornex/Tindral/Subtitles/Language.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;
using Foundation::Vector;

Foundation::List<Language> Language::_languages;
const Language Language::_unknown("Unknown", "UND");
Poco::FastMutex Language::_mutex;


Language::Language(const String& name, const String& code):
	_name(name)
{
	_codes.push_back(code);
}


Language::Language(const String& name, const Vector<String>& codes):
	_name(name),
	_codes(codes)
{
}


// Any of the language's codes will do: "zho" finds Chinese through its third code.
bool Language::matches(const String& code) const
{
	String folded = code.toLowerCaseASCII();
	for (const String& own : _codes)
	{
		if (own.toLowerCaseASCII() == folded)
			return true;
	}
	return false;
}


bool Language::isUnknown() const
{
	for (const String& own : _codes)
	{
		// Compared exactly, unlike in matches(); the code given to _unknown is upper case.
		if (own == "UND")
			return true;
	}
	return false;
}


// Appends to the shared list without locking, so the caller must hold _mutex, as languages() does.
// An empty string marks an unused second or third code; storing it would make an empty code match.
void Language::add(const char* name, const char* code1, const char* code2, const char* code3)
{
	Vector<String> codes;
	codes.push_back(code1);
	if (*code2)
		codes.push_back(code2);
	if (*code3)
		codes.push_back(code3);
	_languages.push_back(Language(name, codes));
}


const Foundation::List<Language>& Language::languages()
{
	// Keeps two threads from filling the list at once. The lock ends with the call, but later
	// calls find the list filled and leave it unchanged, so the returned reference can be read
	// without it.
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_languages.empty())
	{
		add("Arabic", "AR", "ARA", "");
		add("Bulgarian", "BG", "BUL", "");
		add("Chinese", "ZH", "CHI", "ZHO");
		add("Czech", "CS", "CZE", "CZ");
		add("Danish", "DA", "DAN", "DK");
		add("Dutch", "NL", "DUT", "NLD");
		add("English", "EN", "ENG", "");
		add("Finnish", "FI", "FIN", "");
		add("French", "FR", "FRE", "FRA");
		add("German", "DE", "GER", "");
		add("Greek", "EL", "GRE", "ELL");
		add("Hebrew", "HE", "HEB", "");
		add("Hungarian", "HU", "HUN", "");
		add("Italian", "IT", "ITA", "");
		add("Japanese", "JA", "JPN", "JP");
		add("Korean", "KO", "KOR", "KR");
		add("Macedonian", "MK", "MAC", "");
		add("Norwegian", "NO", "NOR", "");
		add("Polish", "PL", "POL", "");
		add("Portuguese", "PT", "POR", "");
		add("Russian", "RU", "RUS", "");
		add("Romanian", "RO", "ROM", "RUM");
		add("Slovak", "SK", "SLO", "");
		add("Spanish", "ES", "SPA", "");
		add("Swedish", "SV", "SWE", "");
		add("Turkish", "TR", "TUR", "");
		add("Estonian", "ET", "EST", "");
		add("Icelandic", "IS", "ISL", "ICE");
		add("Latvian", "LV", "LAV", "");
		add("Lithuanian", "LT", "LIT", "");
		add("Ukrainian", "UK", "UKR", "");
	}
	return _languages;
}


const Language& Language::forCode(const String& code)
{
	for (const Language& language : languages())
	{
		if (language.matches(code))
			return language;
	}
	// Recognisable through isUnknown().
	return _unknown;
}

} } } // namespace Vornex::Tindral::Subtitles
