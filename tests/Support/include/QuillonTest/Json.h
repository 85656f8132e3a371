#ifndef QuillonTest_Json_INCLUDED
#define QuillonTest_Json_INCLUDED

// JSON text read in tests; header-only, for the tests that link jsoncpp.

#include <json/reader.h>
#include <json/value.h>

#include <stdexcept>
#include <string>

namespace QuillonTest {

inline Json::Value parseJson(const std::string& text)
	/// Throws when the text is no JSON.
{
	Json::Value value;
	Json::Reader reader;
	if (!reader.parse(text, value))
		throw std::runtime_error("not JSON: " + text);
	return value;
}

} // namespace QuillonTest

#endif
