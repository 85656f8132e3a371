// Live output end to end through a test delegate: transport-stream and
// packed-audio chunks from a position, I-frame chunks, silenced output
// until the next position, and the timed pause of a client's siblings.

#include "Vornex/Tindral/Transcoding/GstLiveTranscoder.h"
#include "Vornex/Tindral/Transcoding/Profile.h"

#include "EngineLoops.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Foundation::WeakPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

struct Chunk
{
	// In nanoseconds: the tests divide it by 1e9 to get seconds. The all-ones value stands for a
	// chunk without a usable time and is skipped where times are compared.
	unsigned long timestamp;
	std::string bytes;
};

class TestDelegate: public Transcoder::Delegate
	/// Keeps every chunk per playlist and passes positions back, as the
	/// regular segment state does.
{
public:
	// The bytes are copied out before the lock is taken, so a waiting test is held up just for the
	// push. A chunk meant for several playlists is stored once under each name.
	void newData(const Set<String>& playlists, const Data& data) override
	{
		std::string bytes;
		{
			Vornex::Foundation::Vector<unsigned char> vector(data.segmentData(true));
			bytes.assign(vector->begin(), vector->end());
		}
		std::lock_guard<std::mutex> guard(lock);
		for (const String& name : *playlists)
			chunks[name].push_back(Chunk{data.timestamp(), bytes});
		changed.notify_all();
	}

	void eos(const Set<String>& playlists) override
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const String& name : *playlists)
			ended.push_back(name);
		changed.notify_all();
	}

	void error(const String& message) override
	{
		std::lock_guard<std::mutex> guard(lock);
		errors.push_back(message);
		changed.notify_all();
	}

	// Feeds the position straight back into the transcoder. The weak pointer is turned into a
	// strong one for the length of the call, so the object can't go away in the middle; once it is
	// gone, the position is dropped.
	void receivedSample(const Set<String>&, unsigned long position) override
	{
		if (AutoPtr<GstLiveTranscoder> t = transcoder.get())
			t->pipelineDidAdvance(position);
	}

	// The predicate runs with the lock held, so it may read chunks directly but must not lock
	// again, as std::mutex is not recursive. Returns false when the time runs out and the
	// predicate still doesn't hold.
	bool waitFor(const std::function<bool()>& done, int milliseconds = 30000)
	{
		std::unique_lock<std::mutex> guard(lock);
		return changed.wait_for(guard, std::chrono::milliseconds(milliseconds), done);
	}

	std::mutex lock;
	std::condition_variable changed;
	std::map<std::string, std::vector<Chunk> > chunks;
	std::vector<std::string> ended;
	std::vector<std::string> errors;
	// Weak on purpose: a strong pointer here would keep the transcoder alive after a test lets go
	// of it, and the teardown test would wait in vain for it to disappear.
	WeakPtr<GstLiveTranscoder> transcoder;
};

struct Live
{
	AutoPtr<LiveTopology> topology;
	std::string tsPlaylist;
	std::string audioPlaylist;
};

Live regularTopology()
	/// 5 s segments: H.264 + AAC in TS, and AAC as packed audio.
{
	Live live;
	// The total of 40 s matches the length of the clip that SetUpTestSuite generates.
	live.topology = new LiveTopology(LiveTopology::REGULAR, 5.0, 40.0, "");
	AutoPtr<Topology::Stream> video(new Topology::VideoStream("video_0"));
	AutoPtr<Topology::Stream> audio(new Topology::AudioStream("audio_0"));
	live.topology->addStream(video);
	live.topology->addStream(audio);
	AutoPtr<Topology::Branch> v(new Topology::Branch(AutoPtr<Profile>(new VideoTranscodingProfile(400000, 400000))));
	AutoPtr<Topology::Branch> a(new Topology::Branch(AudioTranscodingProfile::forName("64").cast<Profile>()));
	// A second branch with the same profile, because the audio goes to two muxers: one copy is
	// interleaved with the video in TS, the other is written on its own.
	AutoPtr<Topology::Branch> a2(new Topology::Branch(AudioTranscodingProfile::forName("64").cast<Profile>()));
	video->addBranch(v);
	audio->addBranch(a);
	audio->addBranch(a2);
	AutoPtr<LiveTopology::LiveMuxer> ts(new LiveTopology::LiveMuxer("ts"));
	ts->branches.push_back(v);
	ts->branches.push_back(a);
	live.topology->addMuxer(ts);
	AutoPtr<LiveTopology::MainPlaylist> tsPlaylist(new LiveTopology::MainPlaylist);
	ts->addPlaylist(tsPlaylist);
	AutoPtr<LiveTopology::LiveMuxer> packed(new LiveTopology::LiveMuxer("aac"));
	packed->branches.push_back(a2);
	live.topology->addMuxer(packed);
	AutoPtr<LiveTopology::MainPlaylist> audioPlaylist(new LiveTopology::MainPlaylist);
	packed->addPlaylist(audioPlaylist);
	// These names are the keys under which TestDelegate files its chunks, so a test finds each
	// output by them.
	live.tsPlaylist = tsPlaylist->playlistName();
	live.audioPlaylist = audioPlaylist->playlistName();
	return live;
}

class LiveTranscoderPeerTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		QuillonTest::startEngineLoops();
		source = new QuillonTest::TempDir("live");
		// At 10 frames a second, a GOP of 20 puts key frames at most 2 s apart, well inside one 5
		// s segment. The 40 s length leaves 9.5 s of material after the latest position used,
		// 30.5.
		media = QuillonTest::makeWithFfmpeg(source->file("a.mp4"), {"-f", "lavfi", "-i",
			"testsrc2=size=320x240:rate=10:duration=40", "-f", "lavfi", "-i",
			"sine=frequency=440:sample_rate=48000:duration=40", "-c:v", "libx264", "-preset", "ultrafast", "-g", "20",
			"-pix_fmt", "yuv420p", "-c:a", "aac"});
	}

	static void TearDownTestSuite()
	{
		delete source;
	}

	// The transcoder gets its delegate as a weak pointer, so the caller has to hold the delegate
	// in a variable of its own for as long as output is expected. Nothing runs yet on return; the
	// tests start output with setPosition.
	static AutoPtr<GstLiveTranscoder> make(const AutoPtr<LiveTopology>& topology, const AutoPtr<TestDelegate>& delegate,
		const std::string& client = "client")
	{
		AutoPtr<GstLiveTranscoder> t(new GstLiveTranscoder(Vornex::Tindral::Logging::Tag("live", 1), client, topology,
			media, TranscodingOptions()));
		t->setDelegate(WeakPtr<Transcoder::Delegate>(delegate.cast<Transcoder::Delegate>()));
		// Linked before any position is set, so that the first samples already find their way back
		// through receivedSample.
		delegate->transcoder = t;
		return t;
	}

	static QuillonTest::TempDir* source;
	static std::string media;
};

QuillonTest::TempDir* LiveTranscoderPeerTest::source = nullptr;
std::string LiveTranscoderPeerTest::media;

TEST_F(LiveTranscoderPeerTest, FromAPositionTsChunksCarryH264AndAacAndPackedAudioStartsWithItsTag)
{
	Live live = regularTopology();
	AutoPtr<TestDelegate> delegate(new TestDelegate);
	AutoPtr<GstLiveTranscoder> t = make(live.topology, delegate);
	// Deliberately off a segment boundary: with 5 s segments, 30.5 falls inside the one from 30 to
	// 35.
	t->setPosition(30.5);
	ASSERT_TRUE(delegate->waitFor([&]
	{
		return delegate->chunks[live.tsPlaylist].size() > 20 && delegate->chunks[live.audioPlaylist].size() > 5;
	}));
	std::string ts;
	unsigned long first = 0;
	{
		// The pipeline is still running and appending, so the chunks are read under the lock. The
		// block ends before the slow ffprobe call, which would otherwise hold up the delegate.
		std::lock_guard<std::mutex> guard(delegate->lock);
		EXPECT_TRUE(delegate->errors.empty());
		first = delegate->chunks[live.tsPlaylist].front().timestamp;
		for (const Chunk& chunk : delegate->chunks[live.tsPlaylist])
			ts += chunk.bytes;
		const std::string& tag = delegate->chunks[live.audioPlaylist].front().bytes;
		// Index 74 is read below, so at least 75 bytes are needed. There the test expects 0xff,
		// the first byte of an ADTS sync word, which shows that audio follows the ID3 tag
		// directly.
		ASSERT_GT(tag.size(), 74u);
		EXPECT_EQ("ID3", tag.substr(0, 3));
		EXPECT_EQ('\xff', tag[74]);
	}
	// One segment of tolerance either way, since output may begin at a boundary near the position:
	// 25.5 to 35.5 s passes.
	EXPECT_GE(first / 1e9, 30.5 - 5.0);
	EXPECT_LE(first / 1e9, 30.5 + 5.0);
	QuillonTest::TempDir out("live-out");
	QuillonTest::writeFile(out.file("a.ts"), ts);
	const std::string streams = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name",
		"-of", "default=nw=1", out.file("a.ts")}).out;
	EXPECT_NE(std::string::npos, streams.find("codec_name=h264")) << streams;
	EXPECT_NE(std::string::npos, streams.find("codec_name=aac")) << streams;

	// Silenced, then moved: nothing of the old position arrives any more.
	t->disableOutputUntilPositionIsSet();
	{
		// Cleared after the silencing, not before, or chunks delivered between the two steps would
		// remain and count as new output.
		std::lock_guard<std::mutex> guard(delegate->lock);
		delegate->chunks.clear();
	}
	// Gives chunks of the old run time to turn up if silencing failed. They would stay in the map
	// and trip the time check below.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	t->setPosition(10.0);
	ASSERT_TRUE(delegate->waitFor([&] { return delegate->chunks[live.tsPlaylist].size() > 5; }));
	std::lock_guard<std::mutex> guard(delegate->lock);
	// The 25 s limit separates the two runs: new output starts around 10 s, while the old run
	// began at 25.5 s or later. An all-ones timestamp would look like a huge time and fail, hence
	// the exception.
	for (const Chunk& chunk : delegate->chunks[live.tsPlaylist])
		if (chunk.timestamp != static_cast<unsigned long>(-1))
		{
			EXPECT_LT(chunk.timestamp / 1e9, 25.0);
		}
}

TEST_F(LiveTranscoderPeerTest, IFrameChunksStartWithPatAndPmt)
{
	AutoPtr<LiveTopology> topology(new LiveTopology(LiveTopology::IFRAME, 3.0, 40.0, "iframe"));
	AutoPtr<Topology::Stream> video(new Topology::VideoStream("video_0"));
	topology->addStream(video);
	AutoPtr<Topology::Branch> branch(new Topology::Branch(AutoPtr<Profile>(new VideoIFrameProfile)));
	video->addBranch(branch);
	AutoPtr<LiveTopology::LiveMuxer> ts(new LiveTopology::LiveMuxer("ts"));
	ts->branches.push_back(branch);
	topology->addMuxer(ts);
	AutoPtr<LiveTopology::MainPlaylist> playlist(new LiveTopology::MainPlaylist);
	ts->addPlaylist(playlist);
	const std::string name = playlist->playlistName();
	AutoPtr<TestDelegate> delegate(new TestDelegate);
	AutoPtr<GstLiveTranscoder> t = make(topology, delegate);
	// Set ahead of setPosition, so the mode is in place when output begins.
	t->iFrameMode = true;
	t->setPosition(0);
	ASSERT_TRUE(delegate->waitFor([&] { return delegate->chunks[name].size() >= 3; }));
	std::lock_guard<std::mutex> guard(delegate->lock);
	for (const Chunk& chunk : delegate->chunks[name])
	{
		// Two TS packets of 188 bytes each: the PAT has to be the first and the PMT the second, so
		// a player can decode from any chunk alone.
		ASSERT_GE(chunk.bytes.size(), 376u);
		EXPECT_EQ(0x47, static_cast<unsigned char>(chunk.bytes[0]));
		// A PID has 13 bits: the low 5 of the second byte, then the whole third byte. Bytes 0x40
		// 0x00 give 0, the PID reserved for the PAT; 0x40 0x20 would give 32.
		const int pid0 = ((static_cast<unsigned char>(chunk.bytes[1]) & 0x1f) << 8) | static_cast<unsigned char>(chunk.bytes[2]);
		EXPECT_EQ(0, pid0);
		EXPECT_EQ(0x47, static_cast<unsigned char>(chunk.bytes[188]));
		const int pid1 = ((static_cast<unsigned char>(chunk.bytes[189]) & 0x1f) << 8) | static_cast<unsigned char>(chunk.bytes[190]);
		EXPECT_NE(0, pid1);
		EXPECT_EQ(0x40, static_cast<unsigned char>(chunk.bytes[189]) & 0x40); // payload unit start: the PMT section
	}
}

TEST_F(LiveTranscoderPeerTest, ASiblingOfTheSameClientPausesAndResumesASecondAfterTheLastCall)
{
	Live a = regularTopology();
	Live b = regularTopology();
	Live c = regularTopology();
	AutoPtr<TestDelegate> da(new TestDelegate);
	AutoPtr<TestDelegate> db(new TestDelegate);
	AutoPtr<TestDelegate> dc(new TestDelegate);
	// The first two share a client name, so a call on ta should pause tb. The third belongs to
	// another client and must be left alone.
	AutoPtr<GstLiveTranscoder> ta = make(a.topology, da, "one");
	AutoPtr<GstLiveTranscoder> tb = make(b.topology, db, "one");
	AutoPtr<GstLiveTranscoder> tc = make(c.topology, dc, "other");
	tb->setPosition(0);
	ASSERT_TRUE(db->waitFor([&] { return !db->chunks[b.tsPlaylist].empty(); }));
	ta->temporarilyPauseOtherTranscodersFromSameClient();
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	// The pause may take effect after the call has returned, so it is polled for up to 2 s.
	while (!tb->paused() && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_TRUE(tb->paused());
	EXPECT_FALSE(tc->paused());
	// With the first call at 0 ms, the second comes at about 600 and the check at about 1300. Had
	// the second call not restarted the one-second timer, tb would have resumed at about 1000 and
	// the check would fail.
	std::this_thread::sleep_for(std::chrono::milliseconds(600));
	ta->temporarilyPauseOtherTranscodersFromSameClient();
	const auto second = std::chrono::steady_clock::now();
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	EXPECT_TRUE(tb->paused());
	while (tb->paused() && std::chrono::steady_clock::now() - second < std::chrono::seconds(3))
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	const auto pausedFor = std::chrono::steady_clock::now() - second;
	EXPECT_FALSE(tb->paused());
	// Measured from the second call: one second, with 50 ms of slack below for timer rounding and
	// 800 ms above for a busy machine.
	EXPECT_GE(pausedFor, std::chrono::milliseconds(950));
	EXPECT_LT(pausedFor, std::chrono::milliseconds(1800));
}

TEST_F(LiveTranscoderPeerTest, TeardownNeverHangsRunningPausedOrUnstarted)
{
	// Kind 0 is never given a position, kind 1 is running and kind 2 is paused when it is
	// released.
	for (int kind = 0; kind < 3; ++kind)
	{
		SCOPED_TRACE(kind);
		Live live = regularTopology();
		AutoPtr<TestDelegate> delegate(new TestDelegate);
		AutoPtr<GstLiveTranscoder> t = make(live.topology, delegate);
		if (kind > 0)
		{
			t->setPosition(5.0);
			ASSERT_TRUE(delegate->waitFor([&] { return !delegate->chunks[live.tsPlaylist].empty(); }));
		}
		if (kind == 2)
		{
			// pause is called with the transcoder's mutex held. The block ends before the
			// reference is dropped, so teardown doesn't start while this thread still owns the
			// mutex.
			Poco::ScopedLock<TranscodingMutex> lock(t->mutex());
			t->pause();
		}
		WeakPtr<GstLiveTranscoder> weak(t);
		// Drops the test's own reference. Another thread may hold one briefly, as receivedSample
		// does, so the object's end is polled for, and 15 s without it counts as a hang.
		t = nullptr;
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
		while (weak.get() && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		EXPECT_FALSE(weak.get());
	}
}

} // namespace
