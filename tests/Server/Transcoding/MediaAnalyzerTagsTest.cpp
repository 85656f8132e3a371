// Tags and caps of analysed files turned into MediaInfo properties, on pads
// of a real demuxer element and of a parser behind it.

#include "QuillonTest/Gst/GStreamerTest.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/GstMediaAnalyzer.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <Poco/DateTime.h>
#include <Poco/Mutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Vornex::Tindral;
using Model::MediaInfo;
using Model::Value;
using Transcoding::GstMediaAnalyzer;

namespace {

class TestAnalyzer: public GstMediaAnalyzer
	/// An analyzer of a file that is never read.
{
public:
	// The path need not exist because the tests call the hooks directly and start no pipeline. The
	// decodeVideo argument matters to the autoplug test, which compares both settings.
	TestAnalyzer(bool decodeVideo = false): GstMediaAnalyzer("/nonexistent/test.mkv", false, decodeVideo)
	{
	}
	~TestAnalyzer() override {}
};

// The caller owns the returned caps and has to unref them.
GstCaps* caps(const char* text)
{
	return gst_caps_from_string(text);
}

// The scope decides where processTagList() writes: stream tags go to the stream of the pad, global
// tags to the file. The list must not be shared yet, as a scope can be set only on a writable
// list. The same pointer comes back, without a further reference.
GstTagList* streamTags(GstTagList* list)
{
	gst_tag_list_set_scope(list, GST_TAG_SCOPE_STREAM);
	return list;
}

GstTagList* globalTags(GstTagList* list)
{
	gst_tag_list_set_scope(list, GST_TAG_SCOPE_GLOBAL);
	return list;
}

// Poco reads the fields as UTC, so the expected instants do not depend on the time zone of the
// machine.
Poco::Timestamp utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
	return Poco::DateTime(year, month, day, hour, minute, second).timestamp();
}

// Set during class initialisation because gst_element_register() copies the metadata from the
// class into the factory, which is what an analyzer gets to see.
void hardwareDecoderClassInit(gpointer klass, gpointer)
{
	gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Test hardware decoder", "Codec/Decoder/Video",
		"Stands in for a hardware video decoder", "Quillon tests");
}

GstElementFactory* hardwareDecoderFactory()
{
	// A type name can be registered once per process; the static keeps a second call from trying
	// again. The sizes are those of GstElement itself, as the type adds no fields.
	static GType type = g_type_register_static_simple(GST_TYPE_ELEMENT, "QuillonTestHardwareDecoder",
		sizeof(GstElementClass), hardwareDecoderClassInit, sizeof(GstElement), nullptr, GTypeFlags(0));
	// The lowest rank keeps automatic plugging in other pipelines of this process from choosing
	// this empty element.
	gst_element_register(nullptr, "quillontestdec_hw", GST_RANK_NONE, type);
	// Returns a new reference, which the caller must unref.
	return gst_element_factory_find("quillontestdec_hw");
}

} // namespace

// Sets up a demuxer with two source pads and a parser linked behind the first. No data flows; the
// elements are there so that the analyzer can tell from a pad which kind of element its tags and
// caps come from.
class MediaAnalyzerTagsTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		demuxer = gst_element_factory_make("matroskademux", nullptr);
		parser = gst_element_factory_make("aacparse", nullptr);
		ASSERT_TRUE(demuxer && parser);
		// New elements have a floating reference, and no bin takes these over. Sinking it makes
		// the fixture the owner, so that the unref in TearDown() is the matching one.
		gst_object_ref_sink(demuxer);
		gst_object_ref_sink(parser);
		// The names matter: a stream is found under its pad's name, and the tests ask for
		// "audio_0" and "video_0".
		audioPad = gst_pad_new("audio_0", GST_PAD_SRC);
		emptyPad = gst_pad_new("video_0", GST_PAD_SRC);
		gst_element_add_pad(demuxer, audioPad);
		gst_element_add_pad(demuxer, emptyPad);
		GstPad* parserSink = gst_element_get_static_pad(parser, "sink");
		// The usual link checks are off because the elements share no parent bin, which the
		// hierarchy check would refuse.
		ASSERT_EQ(GST_PAD_LINK_OK, gst_pad_link_full(audioPad, parserSink, GST_PAD_LINK_CHECK_NOTHING));
		gst_object_unref(parserSink);
		parserPad = gst_element_get_static_pad(parser, "src");
	}

	void TearDown() override
	{
		gst_object_unref(parserPad);
		gst_object_unref(parser);
		gst_object_unref(demuxer);
	}

	// Feeds caps to the analyzer as if they had appeared on the pad, and returns the stream filed
	// under the pad's name, or null if there is none. Calling it again for the same pad updates
	// the same stream. For parserPad the name is still "audio_0", that of the demuxer pad
	// upstream.
	MediaInfo::Stream::Ptr addStream(GstMediaAnalyzer& analyzer, GstPad* pad, const char* capsText)
	{
		GstCaps* streamCaps = caps(capsText);
		// processStream() is called with the analyzer's mutex held; the lock lasts until the
		// function returns, so the lookup is covered as well.
		Poco::ScopedLock<Transcoding::TranscodingMutex> lock(analyzer.getMutex());
		analyzer.processStream(pad, streamCaps);
		gst_caps_unref(streamCaps);
		return analyzer.getMediaInfo()->streamWithName(Transcoding::GstUtils::getStreamName(pad));
	}

	GstElement* demuxer = nullptr;
	GstElement* parser = nullptr;
	// This pad and emptyPad belong to the demuxer, since gst_element_add_pad() takes over the
	// floating reference. TearDown() therefore must not unref them.
	GstPad* audioPad = nullptr;
	// Has no stream until a test gives it one, which lets the tests try tags and unknown types on
	// a pad the analyzer has not recorded.
	GstPad* emptyPad = nullptr;
	// An owned reference from gst_element_get_static_pad(), hence the unref in TearDown().
	GstPad* parserPad = nullptr;
};

TEST_F(MediaAnalyzerTagsTest, TitlesGoToTheFileOrTheStreamByScope)
{
	TestAnalyzer analyzer;
	MediaInfo::Stream::Ptr stream = addStream(analyzer, audioPad, "audio/mpeg, mpegversion=(int)4");
	ASSERT_TRUE(stream);

	// The values must have the tags' own types because they pass through a variable argument list:
	// track number and volume count are unsigned, hence 3u and 2u. The null ends the list.
	GstTagList* global = globalTags(gst_tag_list_new(GST_TAG_TITLE, "The Film", GST_TAG_TRACK_NUMBER, 3u,
		GST_TAG_GENRE, "Drama", GST_TAG_ALBUM_VOLUME_COUNT, 2u, nullptr));
	analyzer.processTagList(global, audioPad);
	GstTagList* local = streamTags(gst_tag_list_new(GST_TAG_TITLE, "Commentary", GST_TAG_ENCODER, "enc 1",
		GST_TAG_NOMINAL_BITRATE, 96000u, nullptr));
	analyzer.processTagList(local, audioPad);

	const MediaInfo& info = *analyzer.getMediaInfo();
	EXPECT_EQ("The Film", info.property(MediaInfo::PROP_NAME).stringValue());
	EXPECT_EQ(3, info.property(MediaInfo::PROP_TRACK_NUMBER).intValue());
	// The unsigned tag ends up as a number, not as text.
	EXPECT_EQ(Value::TYPE_NUMBER, info.property(MediaInfo::PROP_TRACK_NUMBER).type());
	EXPECT_EQ(2, info.property(MediaInfo::PROP_ALBUM_VOLUME_COUNT).intValue());
	EXPECT_EQ("Drama", info.property(MediaInfo::PROP_GENRE).stringValue());
	EXPECT_EQ("Commentary", stream->property(MediaInfo::PROP_NAME).stringValue());
	EXPECT_EQ("enc 1", stream->property(MediaInfo::PROP_ENCODER).stringValue());
	EXPECT_EQ(96000, stream->property(MediaInfo::PROP_NOMINAL_BITRATE).intValue());
	// The genre came with the global list, on the same pad, and must not spill over into the
	// stream.
	EXPECT_FALSE(stream->hasProperty(MediaInfo::PROP_GENRE));
	// processTagList() empties the list it is given, taking out the tags it has read.
	EXPECT_TRUE(gst_tag_list_is_empty(global));
	EXPECT_TRUE(gst_tag_list_is_empty(local));
	gst_tag_list_unref(global);
	gst_tag_list_unref(local);

	// The H.264 processor's own tag.
	ASSERT_TRUE(gst_tag_exists("H264IDRFramePresent"));
	GstTagList* idr = streamTags(gst_tag_list_new("H264IDRFramePresent", TRUE, nullptr));
	analyzer.processTagList(idr, audioPad);
	EXPECT_EQ(Value::TYPE_BOOLEAN, stream->property(MediaInfo::PROP_H264_IDR_FRAME_PRESENT).type());
	EXPECT_TRUE(stream->property(MediaInfo::PROP_H264_IDR_FRAME_PRESENT).boolValue());
	EXPECT_TRUE(gst_tag_list_is_empty(idr));
	gst_tag_list_unref(idr);
}

// Sends two pictures one after the other; the second must change neither the picture nor its hash.
TEST_F(MediaAnalyzerTagsTest, FirstArtworkAndItsHashStay)
{
	TestAnalyzer analyzer;
	for (const char* bytes : {"abc", "second picture"})
	{
		GstBuffer* buffer = gst_buffer_new_memdup(bytes, strlen(bytes));
		GstCaps* imageCaps = caps("image/png");
		GstSample* sample = gst_sample_new(buffer, imageCaps, nullptr, nullptr);
		GstTagList* list = globalTags(gst_tag_list_new(GST_TAG_PREVIEW_IMAGE, sample, nullptr));
		analyzer.processTagList(list, audioPad);
		// Checked in both rounds: the second picture is removed from the list too, although it is
		// not stored.
		EXPECT_TRUE(gst_tag_list_is_empty(list));
		gst_tag_list_unref(list);
		// Sample, buffer and caps are reference counted, and the list and the sample hold
		// references of their own, so the ones created here are released one by one.
		gst_sample_unref(sample);
		gst_caps_unref(imageCaps);
		gst_buffer_unref(buffer);
	}
	const Value& artwork = analyzer.getMediaInfo()->property(MediaInfo::PROP_ARTWORK);
	ASSERT_EQ(Value::TYPE_BUFFER, artwork.type());
	// Three bytes are "abc", the first picture; the second would have given 14.
	EXPECT_EQ(3u, artwork.bufferValue().size());
	EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d",
		analyzer.getMediaInfo()->property(MediaInfo::PROP_ARTWORK_HASH).stringValue());
}

TEST_F(MediaAnalyzerTagsTest, DatesBecomeUtcInstants)
{
	struct Case
	{
		// Owned by the table entry and released at the end of its round in the loop.
		GstDateTime* dateTime;
		bool expected;
		Poco::Timestamp instant;
	};
	// The first argument is the offset from UTC in hours, and it is subtracted: noon at +2 is
	// 10:00, noon at +5.5 is 06:30. At -5, 22:15:30 on 31 December becomes 03:15:30 on 1 January
	// of the next year. The last entry has a year alone, which is no instant, so nothing may be
	// stored.
	const std::vector<Case> cases = {
		{gst_date_time_new(2.0f, 2010, 6, 1, 12, 0, 0), true, utc(2010, 6, 1, 10)},
		{gst_date_time_new(5.5f, 2010, 6, 1, 12, 0, 0), true, utc(2010, 6, 1, 6, 30)},
		{gst_date_time_new(-5.0f, 2010, 12, 31, 22, 15, 30), true, utc(2011, 1, 1, 3, 15, 30)},
		{gst_date_time_new_y(2010), false, Poco::Timestamp()},
	};
	for (const Case& entry : cases)
	{
		TestAnalyzer analyzer;
		GstTagList* list = globalTags(gst_tag_list_new(GST_TAG_DATE_TIME, entry.dateTime, nullptr));
		analyzer.processTagList(list, audioPad);
		const Value& value = analyzer.getMediaInfo()->property(MediaInfo::PROP_TIMESTAMP);
		if (entry.expected)
		{
			ASSERT_EQ(Value::TYPE_TIMESTAMP, value.type());
			// The hour in the message shows an offset applied the wrong way: for the first entry
			// 14 would appear instead of 10.
			EXPECT_EQ(entry.instant, value.timestampValue()) << Poco::DateTime(value.timestampValue()).hour();
		}
		else
		{
			EXPECT_TRUE(value.isEmpty());
		}
		// The list is emptied even when the date was too vague to be stored.
		EXPECT_TRUE(gst_tag_list_is_empty(list));
		gst_tag_list_unref(list);
		gst_date_time_unref(entry.dateTime);
	}

	TestAnalyzer analyzer;
	// A plain date goes to a property of its own, as midnight UTC of that day: 4 May 2009 becomes
	// 2009-05-04 00:00:00.
	GDate* date = g_date_new_dmy(4, G_DATE_MAY, 2009);
	GstTagList* list = globalTags(gst_tag_list_new(GST_TAG_DATE, date, nullptr));
	analyzer.processTagList(list, audioPad);
	EXPECT_EQ(utc(2009, 5, 4), analyzer.getMediaInfo()->property(MediaInfo::PROP_DATE).timestampValue());
	gst_tag_list_unref(list);
	g_date_free(date);
}

TEST_F(MediaAnalyzerTagsTest, LanguageCodesAreNormalised)
{
	struct Case
	{
		const char* code;
		const char* name; // given by the tags, or null
		std::string expectedCode;
		std::string expectedName;
	};
	// Upper and lower case lead to the same code, and "ger" gives "DE" although the two share no
	// spelling. A name given in the tags wins over the looked-up one, so "eng" with "British"
	// stays "British". A code that is not recognised is kept as it came, with "Unknown" as its
	// name.
	const std::vector<Case> cases = {
		{"eng", nullptr, "EN", "English"},
		{"ENG", nullptr, "EN", "English"},
		{"ger", nullptr, "DE", "German"},
		{"eng", "British", "EN", "British"},
		{"xx", nullptr, "xx", "Unknown"},
	};
	for (const Case& entry : cases)
	{
		// A new analyzer for each entry, so that no language from the round before can satisfy the
		// checks.
		TestAnalyzer analyzer;
		MediaInfo::Stream::Ptr stream = addStream(analyzer, audioPad, "audio/mpeg, mpegversion=(int)4");
		GstTagList* list = streamTags(gst_tag_list_new(GST_TAG_LANGUAGE_CODE, entry.code, nullptr));
		// Added separately because a null name inside the variable arguments of gst_tag_list_new()
		// would not be a usable value.
		if (entry.name)
			gst_tag_list_add(list, GST_TAG_MERGE_APPEND, GST_TAG_LANGUAGE_NAME, entry.name, nullptr);
		analyzer.processTagList(list, audioPad);
		EXPECT_EQ(entry.expectedCode, stream->property(MediaInfo::PROP_LANGUAGE_CODE).stringValue()) << entry.code;
		EXPECT_EQ(entry.expectedName, stream->property(MediaInfo::PROP_LANGUAGE_NAME).stringValue()) << entry.code;
		gst_tag_list_unref(list);
	}
}

TEST_F(MediaAnalyzerTagsTest, TrustedBitratesAreNotOverwrittenDownstream)
{
	// Both values are taken as guint since they go into variable arguments for unsigned tags.
	auto bitrates = [](guint bitrate, guint maximum) {
		return streamTags(gst_tag_list_new(GST_TAG_BITRATE, bitrate, GST_TAG_MAXIMUM_BITRATE, maximum, nullptr));
	};
	{
		// AAC: the demuxer's values hold against the parser's.
		TestAnalyzer analyzer;
		MediaInfo::Stream::Ptr stream = addStream(analyzer, audioPad, "audio/mpeg, mpegversion=(int)4");
		GstTagList* fromDemuxer = bitrates(128000, 130000);
		// The order is the point: the demuxer's list comes first and the parser's, with a lower
		// rate and a higher maximum, must then change neither value.
		analyzer.processTagList(fromDemuxer, audioPad);
		GstTagList* fromParser = bitrates(100000, 200000);
		analyzer.processTagList(fromParser, parserPad);
		EXPECT_EQ(128000, stream->property(MediaInfo::PROP_BITRATE).intValue());
		EXPECT_EQ(130000, stream->property(MediaInfo::PROP_MAXIMUM_BITRATE).intValue());
		EXPECT_TRUE(analyzer.bitrateFromTag("audio_0"));
		// Values that are turned down are still taken out of the list.
		EXPECT_TRUE(gst_tag_list_is_empty(fromParser));
		gst_tag_list_unref(fromDemuxer);
		gst_tag_list_unref(fromParser);
	}
	{
		// Without a trusted source, the latest list counts.
		TestAnalyzer analyzer;
		// The stream now hears from the parser alone, which for AAC does not count as trusted. The
		// second list replaces the first, leaving 100000, and bitrateFromTag() stays false.
		MediaInfo::Stream::Ptr stream = addStream(analyzer, parserPad, "audio/mpeg, mpegversion=(int)4");
		for (guint bitrate : {90000u, 100000u})
		{
			GstTagList* list = bitrates(bitrate, bitrate);
			analyzer.processTagList(list, parserPad);
			gst_tag_list_unref(list);
		}
		EXPECT_EQ(100000, stream->property(MediaInfo::PROP_BITRATE).intValue());
		EXPECT_FALSE(analyzer.bitrateFromTag("audio_0"));
	}
	{
		// AC-3 bit rates are trusted from any element.
		TestAnalyzer analyzer;
		// The private caps name is first mapped to plain AC-3, and that type makes the bit rate
		// count as given by a tag even though the parser sent it.
		MediaInfo::Stream::Ptr stream = addStream(analyzer, parserPad, "audio/x-private1-ac3");
		EXPECT_EQ("audio/x-ac3", stream->property(MediaInfo::PROP_MIME_TYPE).stringValue());
		GstTagList* list = bitrates(448000, 448000);
		analyzer.processTagList(list, parserPad);
		gst_tag_list_unref(list);
		EXPECT_EQ(448000, stream->property(MediaInfo::PROP_BITRATE).intValue());
		EXPECT_TRUE(analyzer.bitrateFromTag("audio_0"));
	}
}

TEST_F(MediaAnalyzerTagsTest, AStreamWhoseTagsGaveTheBitrateHasItForWhoeverLooksNext)
{
	// The result goes out as soon as every audio stream is complete; one
	// whose tags gave the bit rate must have it written by then. The other
	// thread here looks the moment the stream counts as given.
	int missing = 0;
	// The moment between the flag and the property is short, so one round would seldom hit it; the
	// test repeats the race with a new analyzer and stream each time.
	for (int round = 0; round < 200; ++round)
	{
		TestAnalyzer analyzer;
		MediaInfo::Stream::Ptr stream = addStream(analyzer, parserPad, "audio/x-ac3");
		GstTagList* list = streamTags(gst_tag_list_new(GST_TAG_BITRATE, 448000u, nullptr));
		// Set after processTagList() has returned. It ends the wait below even if bitrateFromTag()
		// does not turn true, so that a failure shows up in the checks and not as a hang.
		std::atomic<bool> tagged(false);
		// The thread works on this round's locals by reference, so it must be joined before they
		// go out of scope.
		std::thread tagger([&] { analyzer.processTagList(list, parserPad); tagged = true; });
		// Polls without the mutex and without sleeping, to get in as soon as the flag shows; this
		// makes bitrateFromTag() a call that runs beside processTagList().
		while (!analyzer.bitrateFromTag("audio_0") && !tagged)
			;
		Transcoding::TranscodingMutex& mutex = analyzer.getMutex();
		// Trying in a loop keeps this thread awake, so it takes the mutex with little delay once
		// it is free.
		while (!mutex.tryLock())
			;
		// Read under the mutex: if the flag could be seen before the property was written and the
		// mutex was free in between, the property would be absent here.
		if (!stream->hasProperty(MediaInfo::PROP_BITRATE))
			++missing;
		// Released before the join, since the other thread may still need the mutex to finish.
		mutex.unlock();
		tagger.join();
		gst_tag_list_unref(list);
		EXPECT_EQ(448000, stream->property(MediaInfo::PROP_BITRATE).intValue());
	}
	EXPECT_EQ(0, missing);
}

// A stream-scoped list without a stream to go to is dropped: it is emptied, creates no stream, and
// its title does not become that of the file.
TEST_F(MediaAnalyzerTagsTest, StreamTagsOfAPadWithoutStreamSetNothing)
{
	TestAnalyzer analyzer;
	GstTagList* list = streamTags(gst_tag_list_new(GST_TAG_BITRATE, 128000u, GST_TAG_LANGUAGE_CODE, "eng",
		GST_TAG_TITLE, "Nothing", nullptr));
	analyzer.processTagList(list, emptyPad);
	EXPECT_TRUE(gst_tag_list_is_empty(list));
	EXPECT_TRUE(analyzer.getMediaInfo()->properties()->empty());
	EXPECT_TRUE(analyzer.getMediaInfo()->streams->empty());
	gst_tag_list_unref(list);
}

TEST_F(MediaAnalyzerTagsTest, TagProbeLeavesTheSharedListAloneAndPassesAnEmptyCopy)
{
	TestAnalyzer analyzer;
	MediaInfo::Stream::Ptr stream = addStream(analyzer, audioPad, "audio/mpeg, mpegversion=(int)4");
	GstTagList* list = streamTags(gst_tag_list_new(GST_TAG_LANGUAGE_CODE, "fre", nullptr));
	// The event takes over the reference it is given; the additional one keeps the list alive for
	// the checks at the end.
	GstEvent* event = gst_event_new_tag(gst_tag_list_ref(list)); // the list is now shared, hence immutable
	// The probe puts another event into the probe info and gives up the reference to the old one.
	// This second reference keeps the old event valid for the comparison and is released at the
	// end.
	gst_event_ref(event);
	GstPadProbeInfo info = {};
	// Imitates what GStreamer hands to a probe for an event pushed downstream, so the callback can
	// be called without a running pipeline.
	info.type = GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_PUSH);
	info.data = event;
	EXPECT_EQ(GST_PAD_PROBE_OK, GstMediaAnalyzer::_tagProbe(audioPad, &info, &analyzer));

	EXPECT_EQ("FR", stream->property(MediaInfo::PROP_LANGUAGE_CODE).stringValue());
	GstEvent* passed = GST_PAD_PROBE_INFO_EVENT(&info);
	// Another event must have taken its place, since the shared list inside the first one can't be
	// emptied.
	ASSERT_NE(event, passed);
	ASSERT_EQ(GST_EVENT_TAG, GST_EVENT_TYPE(passed));
	GstTagList* passedList = nullptr;
	// The parsed list still belongs to the event, so it gets no unref of its own.
	gst_event_parse_tag(passed, &passedList);
	EXPECT_TRUE(gst_tag_list_is_empty(passedList));
	// The copy has to keep the scope, as a new list without tags would otherwise not show whose
	// tags it stands for.
	EXPECT_EQ(GST_TAG_SCOPE_STREAM, gst_tag_list_get_scope(passedList));
	// The original still holds its language tag, so other holders of the list see it unchanged.
	EXPECT_EQ(1, gst_tag_list_n_tags(list));
	gst_event_unref(passed);
	gst_event_unref(event);
	gst_tag_list_unref(list);
}

// --- caps -----------------------------------------------------------------

TEST_F(MediaAnalyzerTagsTest, MimeTypesAndParsingErrors)
{
	// The private AC-3 name is mapped to the common one, while E-AC-3 keeps its own type and an
	// empty name stays empty.
	EXPECT_EQ("audio/x-ac3", Transcoding::mimeTypeFromCapsName("audio/x-private1-ac3"));
	EXPECT_EQ("audio/x-eac3", Transcoding::mimeTypeFromCapsName("audio/x-eac3"));
	EXPECT_EQ("", Transcoding::mimeTypeFromCapsName(""));

	const std::string generic = "GStreamer encountered a general stream error.";
	struct Case
	{
		std::vector<std::string> errors;
		std::vector<std::string> expected;
	};
	// The general message is dropped once something more specific is there: with "Not an MP4"
	// beside it, that one remains. On its own it stays, as the failure would otherwise have no
	// message, and an empty set stays empty.
	for (const Case& entry : std::vector<Case>{{{generic}, {generic}}, {{"Other"}, {"Other"}},
			 {{generic, "Not an MP4"}, {"Not an MP4"}}, {{generic, "A", "B"}, {"A", "B"}}, {{}, {}}})
	{
		Vornex::Foundation::Set<Vornex::Foundation::String> errors;
		for (const std::string& error : entry.errors)
			errors->insert(error);
		Transcoding::checkParsingError(errors);
		std::vector<std::string> left(errors->begin(), errors->end());
		EXPECT_EQ(entry.expected, left);
	}
}

TEST_F(MediaAnalyzerTagsTest, StreamKindsFromCaps)
{
	struct Case
	{
		const char* caps;
		int type; // -1: no stream
	};
	// For JPEG the frame rate decides: 0/1 marks a still picture and gives no stream, while 25/1
	// or no rate at all gives video. Caps of no known kind give no stream either.
	const std::vector<Case> cases = {
		{"image/jpeg, framerate=(fraction)0/1", -1},
		{"image/jpeg, framerate=(fraction)25/1", MediaInfo::Stream::TYPE_VIDEO},
		{"image/jpeg", MediaInfo::Stream::TYPE_VIDEO},
		{"video/x-h264", MediaInfo::Stream::TYPE_VIDEO},
		{"audio/x-ac3", MediaInfo::Stream::TYPE_AUDIO},
		{"text/x-raw, format=(string)utf8", MediaInfo::Stream::TYPE_SUBTITLE},
		{"application/x-unknown-thing", -1},
	};
	for (const Case& entry : cases)
	{
		TestAnalyzer analyzer;
		GstCaps* streamCaps = caps(entry.caps);
		MediaInfo::Stream::Ptr stream = analyzer.getStream("s", streamCaps);
		gst_caps_unref(streamCaps);
		// A null stream is turned into -1, so that both outcomes fit the one expected number.
		EXPECT_EQ(entry.type, stream ? int(stream->type) : -1) << entry.caps;
	}
}

TEST_F(MediaAnalyzerTagsTest, DecodedCapsKeepTheCompressedDescription)
{
	TestAnalyzer analyzer;
	MediaInfo::Stream::Ptr stream = addStream(analyzer, audioPad,
		"audio/mpeg, mpegversion=(int)1, layer=(int)3, rate=(int)44100, channels=(int)2, bitrate=(int)192000");
	ASSERT_TRUE(stream);
	// Held as separate strings, so that the later comparison is with the text from before the raw
	// caps arrived.
	const Vornex::Foundation::String description = stream->property(MediaInfo::PROP_CODEC_DESCRIPTION).stringValue();
	const Vornex::Foundation::String capsText = stream->property(MediaInfo::PROP_CAPS).stringValue();
	EXPECT_FALSE(description.empty());
	EXPECT_EQ(3, stream->property(MediaInfo::PROP_MPEG_1_LAYER).intValue());
	EXPECT_EQ(1, stream->property(MediaInfo::PROP_MPEG_VERSION).intValue());
	EXPECT_EQ(192000, stream->property(MediaInfo::PROP_BITRATE).intValue());

	// Raw caps on the same pad, as they appear once a decoder is at work, also with another sample
	// rate. The description, the caps text and the MIME type must remain those of the compressed
	// stream.
	addStream(analyzer, audioPad, "audio/x-raw, format=(string)S16LE, rate=(int)48000, channels=(int)2, layout=(string)interleaved");
	EXPECT_EQ(description, stream->property(MediaInfo::PROP_CODEC_DESCRIPTION).stringValue());
	EXPECT_EQ(capsText, stream->property(MediaInfo::PROP_CAPS).stringValue());
	EXPECT_EQ("audio/mpeg", stream->property(MediaInfo::PROP_MIME_TYPE).stringValue());

	// "layer" counts only for MPEG audio; raw caps on a new stream set "Caps".
	TestAnalyzer other;
	MediaInfo::Stream::Ptr raw = addStream(other, audioPad, "audio/x-raw, layer=(int)2, rate=(int)48000");
	ASSERT_TRUE(raw);
	EXPECT_FALSE(raw->hasProperty(MediaInfo::PROP_MPEG_1_LAYER));
	EXPECT_EQ(0u, raw->property(MediaInfo::PROP_CAPS).stringValue().find("audio/x-raw"));
	// Differently typed fields set nothing.
	MediaInfo::Stream::Ptr odd = addStream(other, emptyPad, "video/x-h263, width=(string)wide, framerate=(int)25");
	// The stream is still created; what is left out are the fields whose type does not fit, a
	// width given as text and a frame rate given as an integer instead of a fraction.
	ASSERT_TRUE(odd);
	EXPECT_FALSE(odd->hasProperty(MediaInfo::PROP_WIDTH));
	EXPECT_FALSE(odd->hasProperty(MediaInfo::PROP_FRAMERATE));
}

TEST_F(MediaAnalyzerTagsTest, CapsBitrateCompletesTheAudioCount)
{
	TestAnalyzer analyzer;
	// Set before the caps arrive, because they are what brings the count up to this number.
	analyzer.setRequiredAudioBuffers(10);
	addStream(analyzer, audioPad, "audio/x-ac3, rate=(int)48000, channels=(int)6, bitrate=(int)448000");
	// No buffer has passed. The bit rate in the caps alone lifts the count to the required 10,
	// since there is nothing left to measure.
	EXPECT_EQ(10, analyzer.audioBufferCount("audio_0"));
}

TEST_F(MediaAnalyzerTagsTest, UnknownTypesMarkTheStreamOrTheFile)
{
	TestAnalyzer analyzer;
	GstCaps* unknown = caps("audio/x-strange-codec");
	GstCaps* unclassified = caps("application/x-strange");
	{
		Poco::ScopedLock<Transcoding::TranscodingMutex> lock(analyzer.getMutex());
		// The audio caps name tells the kind, so a stream is created and marked even though its
		// codec is unknown.
		analyzer.unknownType(audioPad, unknown);
		// These caps tell no kind. On a pad of the demuxer they leave neither a stream nor a mark
		// on the file.
		analyzer.unknownType(emptyPad, unclassified);
	}
	MediaInfo::Stream::Ptr stream = analyzer.getMediaInfo()->streamWithName("audio_0");
	ASSERT_TRUE(stream);
	EXPECT_TRUE(stream->property(MediaInfo::PROP_MISSING_PLUGIN).boolValue());
	EXPECT_FALSE(analyzer.getMediaInfo()->hasProperty(MediaInfo::PROP_MISSING_PLUGIN));
	EXPECT_FALSE(analyzer.getMediaInfo()->streamWithName("video_0"));

	// A pad without a parent element: the same caps now mark the file itself as lacking a plugin.
	GstPad* loose = gst_pad_new("src", GST_PAD_SRC);
	{
		Poco::ScopedLock<Transcoding::TranscodingMutex> lock(analyzer.getMutex());
		analyzer.unknownType(loose, unclassified);
	}
	EXPECT_TRUE(analyzer.getMediaInfo()->property(MediaInfo::PROP_MISSING_PLUGIN).boolValue());
	gst_object_unref(loose);
	gst_caps_unref(unknown);
	gst_caps_unref(unclassified);
}

TEST_F(MediaAnalyzerTagsTest, AutoplugSelectExposesCompressedStreams)
{
	GstElementFactory* aacDecoder = gst_element_factory_find("avdec_aac");
	GstElementFactory* h264Decoder = gst_element_factory_find("avdec_h264");
	GstElementFactory* h264Parser = gst_element_factory_find("h264parse");
	// The three factories come from installed plugins; without one of them the calls below would
	// get a null factory.
	ASSERT_TRUE(aacDecoder && h264Decoder && h264Parser);
	GstCaps* aac = caps("audio/mpeg, mpegversion=(int)4, stream-format=(string)raw, rate=(int)48000, channels=(int)2");
	GstCaps* h264 = caps("video/x-h264, stream-format=(string)avc, alignment=(string)au");

	// The two analyzers differ in decodeVideo alone. An audio decoder makes both expose the stream
	// still compressed; a video decoder does so for the first and is tried by the second.
	TestAnalyzer describing(false);
	TestAnalyzer decoding(true);
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_EXPOSE, describing.autoPlugSelect(audioPad, aac, aacDecoder));
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_EXPOSE, decoding.autoPlugSelect(audioPad, aac, aacDecoder));
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_EXPOSE, describing.autoPlugSelect(emptyPad, h264, h264Decoder));
	// A parser leaves the stream compressed, so it is tried even when video is not to be decoded.
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_TRY, describing.autoPlugSelect(emptyPad, h264, h264Parser));
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_TRY, decoding.autoPlugSelect(emptyPad, h264, h264Decoder));
	// The repeated call checks that the answer does not change because the same stream was asked
	// about before.
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_TRY, decoding.autoPlugSelect(emptyPad, h264, h264Decoder));
	// A decoder that refuses the caps is tried, so that decodebin moves on.
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_TRY, describing.autoPlugSelect(audioPad, aac, h264Decoder));

	// Hardware decoders are never used for analysis; LPCM is decoded.
	GstElementFactory* hardware = hardwareDecoderFactory();
	ASSERT_TRUE(hardware);
	// Skipped even where decoding is wanted, and below also for audio caps the element has no pad
	// for, so the refusal comes before the question whether the caps fit.
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_SKIP, decoding.autoPlugSelect(emptyPad, h264, hardware));
	EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_SKIP, describing.autoPlugSelect(audioPad, aac, hardware));
	gst_object_unref(hardware);
	// This decoder may not be installed, in which case the LPCM check is left out instead of
	// failing.
	if (GstElementFactory* lpcmDecoder = gst_element_factory_find("dvdlpcmdec"))
	{
		GstCaps* lpcm = caps("audio/x-private1-lpcm");
		EXPECT_EQ(GstMediaAnalyzer::AUTOPLUG_SELECT_TRY, describing.autoPlugSelect(audioPad, lpcm, lpcmDecoder));
		gst_caps_unref(lpcm);
		gst_object_unref(lpcmDecoder);
	}

	gst_caps_unref(aac);
	gst_caps_unref(h264);
	gst_object_unref(aacDecoder);
	gst_object_unref(h264Decoder);
	gst_object_unref(h264Parser);
}
