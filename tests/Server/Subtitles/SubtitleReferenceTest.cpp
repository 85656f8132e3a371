#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"

#include <Poco/Mutex.h>

#include <gtest/gtest.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::SubtitleReference;

namespace {

class WarningCapture: public Vornex::Tindral::Logging::Sink
	/// The warnings of the "subtitleReference" category; sinks stay for the
	/// life of the process, so there is one.
{
public:
	static WarningCapture& instance()
	{
		static WarningCapture* capture = []
		{
			WarningCapture* sink = new WarningCapture;
			Vornex::Tindral::Logging::CategoryManager::instance().registerSink(sink);
			return sink;
		}();
		return *capture;
	}

	void logMessage(const Vornex::Tindral::Logging::Category& category,
		const Vornex::Tindral::Logging::Message& message) override
	{
		if (category.name() != "subtitleReference"
			|| message.priority() != Vornex::Tindral::Logging::Message::PRIO_WARNING)
			return;
		Poco::FastMutex::ScopedLock lock(_mutex);
		_texts.push_back(message.text());
	}

	std::vector<std::string> take()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		std::vector<std::string> result;
		result.swap(_texts);
		return result;
	}

private:
	Poco::FastMutex _mutex;
	std::vector<std::string> _texts;
};

SubtitleReference fileReference()
{
	SubtitleReference reference;
	reference.type = 0;
	reference.path = "/media/Movies/Film.en.srt";
	reference.mimeType = "application/x-srt";
	reference.languageCode = "en";
	reference.name = "Film.en.srt";
	return reference;
}

void expectRoundTrip(const SubtitleReference& reference)
{
	SubtitleReference back;
	EXPECT_TRUE(back.deserialize(reference.serialize())) << reference.serialize();
	EXPECT_TRUE(back == reference) << reference.serialize() << back.serialize();
	EXPECT_EQ(reference.serialize(), back.serialize());
}

TEST(SubtitleReference, WritesTheCompactText)
{
	EXPECT_EQ("{\"language-code\":\"\",\"mime-type\":\"\",\"name\":\"\",\"type\":-1}\n", SubtitleReference().serialize());

	EXPECT_EQ("{\"language-code\":\"en\",\"mime-type\":\"application/x-srt\",\"name\":\"Film.en.srt\","
		"\"path\":\"/media/Movies/Film.en.srt\",\"type\":0}\n", fileReference().serialize());

	SubtitleReference sami = fileReference();
	sami.mimeType = "application/x-smi";
	sami.path = "/media/Film.smi";
	(*sami.loaderProperties)["class"] = "ENUSCC";
	sami.setLanguageName("English (US)");
	EXPECT_EQ("{\"language-code\":\"en\",\"language-name\":\"English (US)\",\"loader-properties\":{\"class\":\"ENUSCC\"},"
		"\"mime-type\":\"application/x-smi\",\"name\":\"Film.en.srt\",\"path\":\"/media/Film.smi\",\"type\":0}\n",
		sami.serialize());
	expectRoundTrip(sami);

	SubtitleReference stream;
	stream.type = 1;
	stream.streamName = "subtitle_0";
	stream.path = "/ignored";
	stream.name = "Track 1";
	EXPECT_EQ("{\"language-code\":\"\",\"mime-type\":\"\",\"name\":\"Track 1\",\"stream-name\":\"subtitle_0\",\"type\":1}\n",
		stream.serialize());
	SubtitleReference streamBack;
	EXPECT_TRUE(streamBack.deserialize(stream.serialize()));
	EXPECT_EQ("", streamBack.path);
	EXPECT_EQ("subtitle_0", streamBack.streamName);

	SubtitleReference other;
	other.type = 2;
	other.name = "n";
	other.path = "/p";
	other.streamName = "s";
	EXPECT_EQ("{\"language-code\":\"\",\"mime-type\":\"\",\"name\":\"n\",\"type\":2}\n", other.serialize());
	SubtitleReference otherBack;
	EXPECT_TRUE(otherBack.deserialize(other.serialize()));
	EXPECT_EQ(2, otherBack.type);
	EXPECT_EQ("n", otherBack.name);
	EXPECT_EQ("", otherBack.path);

	// Paths are bytes of UTF-8 text, written as they are; quotes,
	// backslashes and control characters are escaped.
	SubtitleReference unusual = fileReference();
	unusual.path = "/m\xC3\xA9" "dia/\xE5\xAD\x97\xE5\xB9\x95 \"q\" \\ \t.srt";
	EXPECT_EQ("{\"language-code\":\"en\",\"mime-type\":\"application/x-srt\",\"name\":\"Film.en.srt\","
		"\"path\":\"/m\xC3\xA9" "dia/\xE5\xAD\x97\xE5\xB9\x95 \\\"q\\\" \\\\ \\t.srt\",\"type\":0}\n", unusual.serialize());
	expectRoundTrip(unusual);
	expectRoundTrip(fileReference());
	SubtitleReference cleanStream = stream;
	cleanStream.path.clear();
	expectRoundTrip(cleanStream);
	expectRoundTrip(SubtitleReference());
}

TEST(SubtitleReference, ComparesTheLanguageByName)
{
	SubtitleReference plain = fileReference();
	SubtitleReference named = fileReference();
	named.setLanguageName("English");
	EXPECT_EQ("English", plain.languageName());
	EXPECT_TRUE(plain == named);
	named.setLanguageName("British");
	EXPECT_FALSE(plain == named);

	SubtitleReference unknown;
	unknown.languageCode = "xx";
	EXPECT_EQ("Unknown", unknown.languageName());

	SubtitleReference withProperty = fileReference();
	(*withProperty.loaderProperties)["class"] = "A";
	EXPECT_FALSE(withProperty == fileReference());
	SubtitleReference otherName = fileReference();
	otherName.name = "x";
	EXPECT_TRUE(otherName != fileReference());
}

TEST(SubtitleReference, ReadsWhatItCanAndReportsBadTexts)
{
	struct Case
	{
		std::string json;
		bool ok;
		int type;
		bool warned;
	};
	const Case cases[] = {
		{"", false, -1, false},
		{"{", false, -1, false},
		{"not json", false, -1, false},
		{"{\"type\":\"0\"}", false, -1, true},
		{"{\"type\":[0]}", false, -1, true},
		{"{\"type\":{}}", false, -1, true},
		{"{\"type\":4294967296}", false, -1, true},
		{"{\"type\":1e300}", false, -1, true},
		{"[1,2]", false, -1, true},
		{"\"text\"", false, -1, true},
		{"null", false, -1, true},
		{"{\"type\":0,\"loader-properties\":5}", false, 0, true},
		{"{\"type\":0,\"loader-properties\":[]}", false, 0, true},
		{"{\"type\":0,\"loader-properties\":{\"a\":[1]}}", false, 0, true},
		{"{\"type\":0,\"name\":{}}", false, 0, true},
		{"{}", true, -1, false},
		{"{\"name\":\"x\"}", true, -1, false},
		{"{\"type\":0,\"loader-properties\":null}", true, 0, false},
		{"{\"type\":0,\"loader-properties\":{\"class\":\"A\",\"n\":7}}", true, 0, false},
		{"{\"type\":1 /* comment */, \"extra\":true}", true, 1, false},
		{std::string(100000, '[') , false, -1, false},
	};
	WarningCapture& warnings = WarningCapture::instance();
	warnings.take();
	for (const Case& c : cases)
	{
		SubtitleReference reference;
		EXPECT_EQ(c.ok, reference.deserialize(c.json)) << c.json.substr(0, 80);
		EXPECT_EQ(c.type, reference.type) << c.json.substr(0, 80);
		// Texts that parse but hold members of the wrong kind are logged.
		std::vector<std::string> logged = warnings.take();
		ASSERT_EQ(c.warned ? 1u : 0u, logged.size()) << c.json.substr(0, 80);
		if (c.warned)
		{
			EXPECT_EQ(0u, logged[0].find("Error while parsing SubtitleReference: ")) << logged[0];
		}
	}

	SubtitleReference properties;
	ASSERT_TRUE(properties.deserialize("{\"type\":0,\"path\":\"/a.smi\",\"loader-properties\":{\"class\":\"A\",\"n\":7}}"));
	EXPECT_EQ("/a.smi", properties.path);
	EXPECT_EQ("A", properties.loaderProperties->at("class"));
	EXPECT_EQ("7", properties.loaderProperties->at("n"));

	// Fields read before an error keep their values.
	SubtitleReference partly;
	EXPECT_FALSE(partly.deserialize("{\"type\":0,\"mime-type\":\"application/x-srt\",\"path\":[]}"));
	EXPECT_EQ(0, partly.type);
	EXPECT_EQ("application/x-srt", partly.mimeType);
}

} // namespace
