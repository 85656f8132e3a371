// The media information service on a real store and blacklist and a
// scripted analyzer: store first, then the content hash, then analysis;
// the re-checks of stored records, the error records, and the subtitle
// pseudo-streams.

#include "FakeMediaAnalyzer.h"

#include "../../Core/Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Tindral/Model/DefaultMediaInfoService.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace QuillonTest;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::FileInfoProvider;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::DefaultMediaInfoService;
using Vornex::Tindral::Model::MediaInfoBlacklist;
using Vornex::Tindral::Model::MediaInfoCreator;
using Vornex::Tindral::Model::MediaInfoStore;

namespace {

// Runs the service on a real store and blacklist in a temporary folder, with scripted analyzers in
// place of real ones. A test writes a file, scripts the analyzer for its path and calls get(). The
// number of analyzer calls for that path then tells a stored answer from a new analysis.
class DefaultMediaInfoServiceTest: public ::testing::Test
{
protected:
	DefaultMediaInfoServiceTest(): dir("mediainfoservice")
	{
		ensureRunLoop();
		// GStreamer has to be initialised before any other use of it, such as the registry lookup
		// in StoredRecordsAreCheckedAgain. Repeating the call for every test is harmless.
		gst_init(nullptr, nullptr);
		// Short waits let scripts that never answer run into their limit quickly. A test that
		// needs other limits changes them and then builds a new service.
		limits.firstWait = 300;
		limits.graceWait = 50;
		limits.secondPassWait = 200;
		store = new MediaInfoStore(dir.file("MediaInfo.db"));
		blacklist = new MediaInfoBlacklist(dir.file("MediaBlacklist.db"));
		service.reset(new DefaultMediaInfoService(*store, analyzers.factory(), blacklist, limits));
	}

	// Files made with the default content all have the same content hash, so one can be answered
	// with another's record. Tests that must avoid this pass content of their own.
	std::string makeFile(const std::string& name, const std::string& content = "some video bytes")
	{
		const std::string path = dir.file(name);
		std::ofstream(path, std::ios::binary) << content;
		return path;
	}

	FileInfo info(const std::string& path)
	{
		return FileInfoProvider::instance().fileInfoForPath(path, 3);
	}

	// With analyze false, null means that the store has no record that can be used as it stands.
	MediaInfo::Ptr get(const std::string& path, bool analyze = true, bool rejectIncomplete = false)
	{
		return service->getMediaInfo(info(path), analyze, rejectIncomplete);
	}

	// Copies the set to a vector, so that a test compares all messages at once and an unexpected
	// extra one fails it too.
	std::vector<std::string> errors(const MediaInfo::Ptr& record)
	{
		return std::vector<std::string>(record->errors->begin(), record->errors->end());
	}

	// Members are destroyed in reverse order: the service goes first, while the store, blacklist
	// and analyzers it was given still exist, and the folder holding the databases goes last.
	TempDir dir;
	MediaInfoCreator::Limits limits;
	FakeAnalyzers analyzers;
	MediaInfoStore::Ptr store;
	MediaInfoBlacklist::Ptr blacklist;
	std::unique_ptr<DefaultMediaInfoService> service;
};

} // namespace


TEST_F(DefaultMediaInfoServiceTest, StoreThenHashThenAnalysis)
{
	const std::string path = makeFile("a.mkv");
	analyzers.script(path, Script());
	// The analyzer is ready to answer, but without permission to analyse it must not be asked.
	EXPECT_FALSE(get(path, false));

	MediaInfo::Ptr first = get(path);
	ASSERT_TRUE(first);
	EXPECT_TRUE(first->errors->empty());
	EXPECT_EQ(40u, first->resourceHash.size());
	EXPECT_EQ(1u, analyzers.callsFor(path));

	// From the store, with or without analysis allowed.
	MediaInfo::Ptr stored = get(path, false);
	ASSERT_TRUE(stored);
	// A different object shows that the record was read back from the store and is not the one
	// handed out before.
	EXPECT_NE(first.get(), stored.get());
	EXPECT_TRUE(stored->hasProperty(MediaInfo::PROP_SNAPSHOT));
	EXPECT_TRUE(get(path));
	EXPECT_EQ(1u, analyzers.callsFor(path));

	// A renamed copy is found by its content and stored under its own key.
	const std::string copy = makeFile("renamed copy.mkv");
	// A record with the same content exists by now, yet without analysis allowed the search by
	// hash is not made either. The next call makes it and stores the result for this path, so the
	// same question succeeds afterwards.
	EXPECT_FALSE(get(copy, false));
	EXPECT_TRUE(get(copy));
	EXPECT_EQ(0u, analyzers.callsFor(copy));
	EXPECT_TRUE(get(copy, false));

	// A touched file is analysed again and its row replaced.
	struct timeval times[2] = {{1300000000, 0}, {1300000000, 0}};
	// Only the file's times change here, and that is enough for its stored record to stop
	// matching.
	ASSERT_EQ(0, ::utimes(path.c_str(), times));
	EXPECT_FALSE(get(path, false));
	// With the old content the hash would still lead to the earlier record. The added bytes change
	// the hash, so only an analysis can answer.
	std::ofstream(path, std::ios::binary | std::ios::app) << "more";
	analyzers.script(path, Script());
	EXPECT_TRUE(get(path));
	// Scripting the path again does not reset its count: one call from the first analysis and one
	// from this.
	EXPECT_EQ(2u, analyzers.callsFor(path));
	EXPECT_TRUE(get(path, false));
}


TEST_F(DefaultMediaInfoServiceTest, ErrorRecordsAreNotStored)
{
	struct Case
	{
		const char* name;
		Script::Kind kind;
		int width;
		const char* error;
	};
	// The second case does get an answer, but with a width of 0; it ends with the same message as
	// an analyzer that hangs.
	const Case cases[] = {
		{"timeout.mkv", Script::HANG, 64, "File analysis took too long."},
		{"nopicture.mkv", Script::ANSWER, 0, "File analysis took too long."},
		{"failed.mkv", Script::ERROR, 64, "Failed to parse file."},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.name);
		// The name serves as content too, so that no two cases share a hash.
		const std::string path = makeFile(c.name, c.name);
		Script script;
		script.first = c.kind;
		script.width = c.width;
		analyzers.script(path, script);
		// The count must follow the attempts, 1 and then 2. Had the first error record been
		// stored, the second attempt would leave the count at 1.
		for (int attempt = 1; attempt <= 2; ++attempt)
		{
			MediaInfo::Ptr record = get(path);
			ASSERT_TRUE(record);
			EXPECT_EQ(std::vector<std::string>{c.error}, errors(record));
			EXPECT_TRUE(record->streams->empty());
			EXPECT_EQ(static_cast<size_t>(attempt), analyzers.callsFor(path));
		}
		EXPECT_FALSE(get(path, false));
	}
}


TEST_F(DefaultMediaInfoServiceTest, BlacklistedFileAndClearing)
{
	const std::string path = makeFile("crash.mkv");
	// Present at two crashes.
	for (int crash = 0; crash < 2; ++crash)
	{
		MediaInfoBlacklist::Ptr before(new MediaInfoBlacklist(dir.file("MediaBlacklist.db")));
		// An analysis that is started and never reported as finished is what a crash leaves behind
		// in the database.
		before->startAnalyze(path);
	}
	// The fixture's blacklist was opened before those entries were written, so a new one is opened
	// on the same file, and the service is rebuilt to use it.
	blacklist = new MediaInfoBlacklist(dir.file("MediaBlacklist.db"));
	service.reset(new DefaultMediaInfoService(*store, analyzers.factory(), blacklist, limits));
	analyzers.script(path, Script());
	for (int i = 0; i < 2; ++i)
	{
		MediaInfo::Ptr record = get(path);
		ASSERT_TRUE(record);
		EXPECT_EQ(std::vector<std::string>{"File has caused server crash."}, errors(record));
	}
	EXPECT_FALSE(get(path, false));
	// The script would have succeeded, so the error came from the blacklist alone, before any
	// analyzer was asked.
	EXPECT_EQ(0u, analyzers.callsFor(path));

	// Clearing works on the running service: the next call analyses the file without a rebuild.
	service->clearBlacklist();
	MediaInfo::Ptr record = get(path);
	ASSERT_TRUE(record);
	EXPECT_TRUE(record->errors->empty());
	EXPECT_EQ(1u, analyzers.callsFor(path));
}


TEST_F(DefaultMediaInfoServiceTest, StoredRecordsAreCheckedAgain)
{
	// The file is not touched after this, so the key stays valid and each record stored below
	// replaces the one before.
	const MediaInfoStore::Key key(info(makeFile("checked.mkv")));
	const std::string path = dir.file("checked.mkv");
	// Writes to the store directly, past the service, because the service itself would not store
	// some of these records, such as those with errors.
	auto storeRecord = [&](const Script& script, const std::function<void(MediaInfo::Ptr&)>& change)
	{
		MediaInfo::Ptr record = makeRecord(script, 0);
		change(record);
		store->storeMediaInfo(key, record);
	};
	analyzers.script(path, Script());

	// Incomplete records count only for callers that reject them.
	storeRecord(Script(), [](MediaInfo::Ptr& r) { r->errors->insert("Old error"); });
	EXPECT_TRUE(get(path, false, false));
	EXPECT_FALSE(get(path, false, true));
	// A duration of 0 makes a record incomplete just as an error does.
	storeRecord(Script(), [](MediaInfo::Ptr& r) { r->setProperty(MediaInfo::PROP_DURATION, Value(0.0)); });
	EXPECT_TRUE(get(path, false, false));
	EXPECT_FALSE(get(path, false, true));
	EXPECT_EQ(0u, analyzers.callsFor(path));
	MediaInfo::Ptr fresh = get(path, true, true);
	ASSERT_TRUE(fresh);
	EXPECT_EQ(1u, analyzers.callsFor(path));
	// The stored record said 0.0, so 10.0 can only come from the new analysis.
	EXPECT_EQ(10.0, fresh->duration());

	// H.264 with a profile but no level.
	storeRecord(Script(), [](MediaInfo::Ptr& r) { r->videoStream()->removeProperty(MediaInfo::PROP_H264_LEVEL); });
	// Unlike the incomplete records above, this one is refused even to a caller that accepts
	// incomplete ones.
	EXPECT_FALSE(get(path, false));

	// A missing decoder: kept while nothing installed takes the caps, given
	// up as soon as something does.
	Script missing;
	missing.missingPlugin = true;
	storeRecord(missing, [](MediaInfo::Ptr&) {});
	// The same stored record gives null here but is returned by the next call, which allows
	// analysis. The count staying at 1 shows that the second answer is the kept record and not a
	// new one.
	EXPECT_FALSE(get(path, false));
	MediaInfo::Ptr kept = get(path, true);
	ASSERT_TRUE(kept);
	EXPECT_EQ(1u, analyzers.callsFor(path));
	// The step needs an installed element that takes the caps set below; where wavparse is absent
	// or older than 1.0.0 it is left out.
	if (gst_registry_check_feature_version(gst_registry_get(), "wavparse", 1, 0, 0))
	{
		storeRecord(missing, [](MediaInfo::Ptr& r) {
			r->streamWithName("audio0")->setProperty(MediaInfo::PROP_CAPS, Value("audio/x-wav"));
		});
		EXPECT_TRUE(get(path, true));
		EXPECT_EQ(2u, analyzers.callsFor(path));
	}
}


TEST_F(DefaultMediaInfoServiceTest, EmbeddedSubtitlesBecomeReferences)
{
	const std::string path = makeFile("movie.mkv");
	analyzers.script(path, Script());
	MediaInfo::Ptr analysed = get(path);
	ASSERT_TRUE(analysed);

	// Takes the place of the analysed record in the store, so that the subtitle streams are known
	// exactly.
	MediaInfo::Ptr record = makeRecord(Script(), 0);
	auto subtitle = [&](const char* name, const char* mime, const char* code, const char* title)
	{
		MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE, name));
		stream->setProperty(MediaInfo::PROP_MIME_TYPE, Value(mime));
		// An empty code or title leaves the property out altogether, which is not the same as
		// setting it to an empty text.
		if (*code)
			stream->setProperty(MediaInfo::PROP_LANGUAGE_CODE, Value(code));
		if (*title)
			stream->setProperty(MediaInfo::PROP_NAME, Value(title));
		record->addStream(stream);
	};
	subtitle("subtitle0", "text/x-raw", "eng", "");
	subtitle("subtitle1", "application/x-quillon-none", "fre", "");
	subtitle("subtitle2", "application/x-ass", "xx", "Commentary");
	store->storeMediaInfo(MediaInfoStore::Key(info(path)), record);

	MediaInfo::Ptr loaded = get(path, false);
	ASSERT_TRUE(loaded);
	const MediaInfo::StreamList refs = loaded->streamsOfType(MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE);
	// Three subtitle streams give two references: subtitle0 becomes subref0, the stream of type
	// application/x-quillon-none gets none, and subtitle2 becomes subref1. The numbers run on
	// without a gap.
	ASSERT_EQ(2u, refs->size());
	EXPECT_EQ("subref0", (*refs)[0]->name);
	EXPECT_EQ("subref1", (*refs)[1]->name);
	EXPECT_EQ("eng", (*refs)[0]->property(MediaInfo::PROP_LANGUAGE_CODE, Value::emptyValue()).stringValue());
	// Without a title the name is derived from the language code, "eng" giving "English". The next
	// check shows a stream's own title being used instead.
	EXPECT_EQ("English", (*refs)[0]->property(MediaInfo::PROP_LANGUAGE_NAME, Value::emptyValue()).stringValue());
	EXPECT_EQ("Commentary", (*refs)[1]->property(MediaInfo::PROP_LANGUAGE_NAME, Value::emptyValue()).stringValue());
	EXPECT_EQ("text/x-raw", (*refs)[0]->property(MediaInfo::PROP_MIME_TYPE, Value::emptyValue()).stringValue());
	EXPECT_EQ("application/x-ass", (*refs)[1]->property(MediaInfo::PROP_MIME_TYPE, Value::emptyValue()).stringValue());
	for (const MediaInfo::Stream::Ptr& ref: *refs)
	{
		EXPECT_EQ(Value::TYPE_BOOLEAN, ref->property(MediaInfo::PROP_EXTERNAL, Value::emptyValue()).type());
		EXPECT_FALSE(ref->property(MediaInfo::PROP_EXTERNAL, Value::emptyValue()).boolValue());
		EXPECT_NE(std::string::npos,
			ref->property(MediaInfo::PROP_SUBTITLE_REFERENCE, Value::emptyValue()).stringValue().find("\"type\""));
	}
	// Built anew each call, never stored.
	EXPECT_EQ(2u, get(path, false)->streamsOfType(MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE)->size());

}


TEST_F(DefaultMediaInfoServiceTest, CancelledAnalysisGivesNull)
{
	// Far longer than the test takes, so the analysis cannot time out first; that would give an
	// error record instead of null.
	limits.firstWait = 10000;
	service.reset(new DefaultMediaInfoService(*store, analyzers.factory(), blacklist, limits));
	const std::string path = makeFile("cancelled.mkv");
	Script gated;
	gated.first = Script::GATED;
	analyzers.script(path, gated);
	// The call blocks until the analysis ends, so it needs a thread of its own while this one
	// cancels it.
	std::future<MediaInfo::Ptr> result = std::async(std::launch::async, [&] { return get(path); });
	// Cancelling before the analyzer has been asked could come too early to meet a running
	// analysis.
	ASSERT_TRUE(analyzers.waitForCalls(1));
	service->cancelCreate(path);
	EXPECT_FALSE(result.get());
	// Opened only once the result is in, so the null above cannot come from the analyzer's answer.
	analyzers.open(path);
}


TEST_F(DefaultMediaInfoServiceTest, AnUnreadableFileMatchesNoRecordWithoutHash)
{
	// A stored record without hash must not stand in for a file whose
	// content cannot be read (its hash is empty too).
	MediaInfo::Ptr orphan = makeRecord(Script(), 0);
	orphan->resourceHash = "";
	store->storeMediaInfo(MediaInfoStore::Key(info(makeFile("other.mkv"))), orphan);
	// Filled in by hand, since there is no file on disk to take the information from.
	FileInfo gone;
	gone.name = "gone.mkv";
	gone.path = dir.file("gone.mkv");
	Script failing;
	failing.first = Script::ERROR;
	analyzers.script(gone.path, failing);
	MediaInfo::Ptr record = service->getMediaInfo(gone, true, false);
	ASSERT_TRUE(record);
	// The service gives this message itself. It is the same one a failing analyzer leads to, so
	// only the call count below tells the two apart.
	EXPECT_EQ(std::vector<std::string>{"Failed to parse file."}, errors(record));
	// What is no regular file is not even handed to the analyzer.
	EXPECT_EQ(0u, analyzers.callsFor(gone.path));
}


TEST_F(DefaultMediaInfoServiceTest, OnlyRegularFilesAreHashedOrAnalysed)
{
	// A FIFO without writer would hold the hash's open, and the analysis's,
	// for ever; folders, sockets and devices are no media either.
	const std::string fifo = dir.file("fifo.mkv");
	ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
	const std::string folder = dir.file("folder.mkv");
	ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
	for (const std::string& path : {fifo, folder, std::string("/dev/null")})
	{
		SCOPED_TRACE(path);
		// This script would succeed, so the error expected below cannot come from the analyzer.
		analyzers.script(path, Script());
		// Run on another thread, so that an open that blocks shows as a timeout here instead of
		// hanging the whole test run.
		std::future<MediaInfo::Ptr> answer = std::async(std::launch::async, [&] { return get(path); });
		if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
		{
			// Give the waiting open a writer, so that the test ends.
			const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
			answer.wait();
			::close(writer);
			// Ends the test at once, so the remaining paths are not tried.
			FAIL() << "the call waited";
		}
		const MediaInfo::Ptr record = answer.get();
		ASSERT_TRUE(record);
		EXPECT_EQ(std::vector<std::string>{"Failed to parse file."}, errors(record));
		EXPECT_EQ(0u, analyzers.callsFor(path));
		EXPECT_FALSE(get(path, false)) << "nothing is stored";
	}
}
