/*
 * Requests /styleSheet over plain HTTP and TLS while stylesheet.cas is first missing and then
 * present in the application support directory. The missing file has to give an empty 404, the
 * present one its exact bytes as text/plain. The same servers answer before and after the file is
 * written, so its absence must not be remembered between requests.
 */
#include "ItemServingTestSupport.h"

#include "Vornex/Tindral/PathManager.h"

#include <Poco/File.h>

namespace NetworkTest {
namespace {

class StyleSheetTest: public ItemServingFixture
{
protected:
	std::string sheetPath()
	{
		return Vornex::Tindral::PathManager::instance()->getPath(
			Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT, "stylesheet.cas", true);
	}
};

TEST_F(StyleSheetTest, ServesTheFileAsPlainTextOrAnswers404)
{
	// A file left by an earlier run would turn the expected 404 into a 200.
	if (Poco::File(sheetPath()).exists())
		Poco::File(sheetPath()).remove();
	for (Transport transport: {PLAIN, TLS})
	{
		HttpResponse missing = servers.client(transport).request("GET", "/styleSheet");
		EXPECT_EQ(404, missing.status);
		EXPECT_EQ("", missing.body);
	}

	// The bytes C3 A9 are a UTF-8 "é"; they show that non-ASCII content arrives unchanged.
	const std::string sheet = "subtitle { color: yellow; }\n\xC3\xA9\n";
	QuillonTest::writeFile(sheetPath(), sheet);
	for (Transport transport: {PLAIN, TLS})
	{
		HttpResponse response = servers.client(transport).request("GET", "/styleSheet");
		EXPECT_EQ(200, response.status);
		EXPECT_EQ("text/plain", response.header("Content-Type"));
		EXPECT_EQ(sheet, response.body);
		EXPECT_TRUE(response.has("Last-Modified"));
	}
	// Only the exact path is this endpoint's.
	for (const char* uri: {"/styleSheet?x=1", "/stylesheet", "/styleSheet/"})
	{
		HttpResponse other = servers.client(PLAIN).request("GET", uri);
		EXPECT_NE(200, other.status) << uri;
		EXPECT_NE(sheet, other.body) << uri;
	}
	Poco::File(sheetPath()).remove();
}

} // namespace
} // namespace NetworkTest
