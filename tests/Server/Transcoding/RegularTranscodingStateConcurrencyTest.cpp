// The regular segment state between a scripted transcoder, which delivers
// output from its own thread under the pipeline lock, and clients that
// read segments as the HTTP workers do: seeks, the window and its
// back-pressure, the throttle, renditions kept to the main playlists'
// pace, the end of stream, the prepare guard, errors, the bounded
// hold-back of segments, the bound on waiting rendition requests, shut-down
// and destruction; and seeded random players against a simulated pipeline.
#include "LivePeerSupport.h"
#include "ScriptedTranscoder.h"

#include "Vornex/Platform/Memory.h"
#include "Vornex/Tindral/Transcoding/Profile.h"
#include "Vornex/Tindral/Transcoding/RegularTranscodingState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::WeakPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

typedef AutoPtr<Topology::Branch> BranchPtr;
typedef std::chrono::steady_clock Clock;

long millisecondsSince(Clock::time_point start)
{
	return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A regular topology with 3 s segments; the playlist names come from it.
struct Session
{
	enum Shape
	{
		TwoTranscodedVariants,
		PassthroughVariantWithRenditionAndAudioOnly
	};

	explicit Session(Shape shape):
		topology(new LiveTopology(LiveTopology::REGULAR, 3, 120, "")),
		transcoder(new ScriptedTranscoder)
	{
		AutoPtr<Topology::VideoStream> video(new Topology::VideoStream("video"));
		AutoPtr<Topology::AudioStream> audio(new Topology::AudioStream("audio"));
		topology->addStream(video);
		topology->addStream(audio);
		LiveTopology::BranchList videoBranches;
		LiveTopology::BranchList mainAudio;
		if (shape == TwoTranscodedVariants)
		{
			for (int bitrate : {2000000, 1000000})
			{
				BranchPtr branch(new Topology::Branch(AutoPtr<Profile>(new VideoTranscodingProfile(bitrate, bitrate))));
				video->addBranch(branch);
				videoBranches.push_back(branch);
			}
		}
		else
		{
			BranchPtr branch(new Topology::Branch(AutoPtr<Profile>(new VideoPassthroughProfile(3000000))));
			video->addBranch(branch);
			videoBranches.push_back(branch);
			BranchPtr audioOnly(new Topology::Branch(AutoPtr<Profile>(new AudioTranscodingProfile("mp4a.40.2", 64000))));
			audio->addBranch(audioOnly);
			mainAudio.push_back(audioOnly);
		}
		BranchPtr aac(new Topology::Branch(AutoPtr<Profile>(new AudioTranscodingProfile("mp4a.40.2", 128000))));
		audio->addBranch(aac);
		LiveTopology::BranchList alternatives;
		alternatives.push_back(aac);
		topology->generate(videoBranches, mainAudio, alternatives, BranchPtr());

		for (const AutoPtr<LiveTopology::MainPlaylistDescription>& description : topology->mainPlaylistDescriptions)
		{
			String name = description->playlist->playlistName();
			if (std::find(mains.begin(), mains.end(), name) == mains.end())
				mains.push_back(name);
		}
		rendition = topology->groups[0]->playlists[0]->playlistName();
		state = new RegularTranscodingState(Vornex::Tindral::Logging::Tag("live", 1), transcoder, topology, 15, 5);
	}

	~Session()
	{
		if (state)
			state->shutDown();
	}

	// The rendition's segment of that index asked for while the variant is
	// read: its newest index is asked for again until the answer comes.
	Segment::Ptr askBesideTheVariant(int index, int variantIndex)
	{
		std::future<Segment::Ptr> answer = std::async(std::launch::async,
			[this, index] { return state->getSegment(rendition, index, false); });
		while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
			state->getSegment(mains[0], variantIndex, false);
		return answer.get();
	}

	// One chunk of the given index for the given playlists.
	void deliver(const Names& playlists, int index, std::size_t size = 100)
	{
		transcoder->deliver(playlists, Chunk(size, seconds(index * 3.0 + 0.5)));
	}

	AutoPtr<LiveTopology> topology;
	AutoPtr<ScriptedTranscoder> transcoder;
	AutoPtr<RegularTranscodingState> state;
	std::vector<String> mains;
	String rendition;
};

class RegularTranscodingStateTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		Segment::setReaderWaitMilliseconds(200);
		RegularTranscodingState::setPrepareGuardMilliseconds(100);
	}

	void TearDown() override
	{
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
		RegularTranscodingState::setPrepareGuardMilliseconds(1000);
		RegularTranscodingState::setRenditionGraceMilliseconds(RegularTranscodingState::DEFAULT_RENDITION_GRACE_MILLISECONDS);
		RegularTranscodingState::setVariantWaitMilliseconds(RegularTranscodingState::DEFAULT_VARIANT_WAIT_MILLISECONDS);
	}
};

TEST_F(RegularTranscodingStateTest, SeeksOnlyForAMainIndexNoMainPlaylistHasQueued)
{
	Session s(Session::TwoTranscodedVariants);
	ASSERT_EQ(s.mains.size(), 2u);
	EXPECT_EQ(s.transcoder->delegate().get().get(), static_cast<Transcoder::Delegate*>(s.state.get()));

	// A rendition asked first positions the transcoder that nothing has
	// positioned yet (else its reader would wait for ever, as ffmpeg does
	// when it opens the audio rendition before the variant)...
	Segment::Ptr rendition = s.state->getSegment(s.rendition, 9, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{27.0});

	Segment::Ptr first = s.state->getSegment(s.mains[0], 7, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{27.0, 21.0}));
	EXPECT_EQ(s.transcoder->disableCalls.load(), 2);
	EXPECT_EQ(s.state->startSegmentIndex(), 7);
	// ...and never seeks once a main playlist has asked since the position
	// and goes on asking.
	s.askBesideTheVariant(2, 7);
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 2u) << "renditions follow the variant";
	EXPECT_EQ(s.state->getSegment(s.mains[0], 7, false).get(), first.get());
	Segment::Ptr other = s.state->getSegment(s.mains[1], 7, false);
	EXPECT_NE(other.get(), first.get());
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 2u) << "a variant switch does not seek";
	EXPECT_TRUE(s.state->hasAnySegments());

	// The variant's first request for the index a rendition positioned at
	// joins that position instead of seeking again (which would cancel the
	// rendition's segment under its reader).
	Session t(Session::TwoTranscodedVariants);
	Segment::Ptr audio = t.state->getSegment(t.rendition, 5, false);
	Segment::Ptr video = t.state->getSegment(t.mains[0], 5, false);
	EXPECT_EQ(t.transcoder->recordedPositions(), std::vector<double>{15.0});
	EXPECT_FALSE(audio->cancelled());
	EXPECT_FALSE(video->cancelled());
}

TEST_F(RegularTranscodingStateTest, InOrderReaderNeverSeeksAndGetsEverything)
{
	Session s(Session::TwoTranscodedVariants);
	const int count = 30;
	const Names both = names({s.mains[0].c_str(), s.rendition.c_str()});
	Producer producer([&] {
		s.transcoder->waitForPositions(1);
		for (int i = 0; i < count; ++i)
		{
			s.deliver(both, i, 50);
			s.deliver(both, i, 50);
		}
		s.transcoder->deliverEos(both);
	});
	Clock::time_point start = Clock::now();
	for (int i = 0; i < count; ++i)
	{
		for (const String& playlist : {s.mains[0], s.rendition})
		{
			ReadResult read = readSegment(s.state->getSegment(playlist, i, false), 20);
			ASSERT_TRUE(read.finished) << playlist << " " << i;
			EXPECT_FALSE(read.cancelled);
			EXPECT_EQ(read.bytes.size(), 100u) << playlist << " " << i;
			EXPECT_EQ(read.bytes[0], 'F');
		}
	}
	EXPECT_LT(millisecondsSince(start), 20000);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{0.0});
	EXPECT_TRUE(producer.finishesWithin(5000));
}

// A player that asks for the next segment while the current one is still
// arriving (ffmpeg on a second connection) reads in order: the segment
// after the one in production waits for the pipeline instead of seeking.
TEST_F(RegularTranscodingStateTest, NextSegmentAskedWhileTheCurrentOneArrivesDoesNotSeek)
{
	Session s(Session::TwoTranscodedVariants);
	const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
	const Names audio = names({s.rendition.c_str()});
	s.state->getSegment(s.rendition, 0, false);
	for (int i = 0; i <= 3; ++i)
		s.deliver(audio, i); // the encoder's delay keeps the video behind
	s.deliver(video, 0);
	Segment::Ptr video0 = s.state->getSegment(s.mains[0], 0, false);
	Segment::Ptr video1 = s.state->getSegment(s.mains[0], 1, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{0.0});
	Segment::Ptr video2 = s.state->getSegment(s.mains[0], 2, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 6.0}))
		<< "2 is no next segment while 0 arrives: a real jump still seeks";
	EXPECT_TRUE(video0->cancelled());
	EXPECT_TRUE(video1->cancelled());

	// After the jump, the next segment of the new position joins it too.
	Segment::Ptr video3 = s.state->getSegment(s.mains[0], 3, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 6.0}));
	EXPECT_FALSE(video2->cancelled());
	EXPECT_FALSE(video3->cancelled());
	s.deliver(video, 2);
	s.deliver(video, 3);
	s.deliver(video, 4);
	EXPECT_EQ(readSegment(video2, 1).bytes.size(), 100u);
	EXPECT_EQ(readSegment(video3, 1).bytes.size(), 100u);
}

// Between two segments' data (the producer waiting for room in the window
// once one has ended), the next segment and the one after it wait for the
// pipeline; one further still is a jump.
TEST_F(RegularTranscodingStateTest, TheSegmentsAfterOneThatJustEndedDoNotSeek)
{
	Session s(Session::TwoTranscodedVariants);
	const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
	s.state->getSegment(s.mains[0], 0, false);
	s.transcoder->deliver(video, Chunk(100, seconds(0.5), 0)); // ends segment 0
	Segment::Ptr video1 = s.state->getSegment(s.mains[0], 1, false);
	Segment::Ptr video2 = s.state->getSegment(s.mains[0], 2, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{0.0});
	s.deliver(video, 1);
	s.deliver(video, 2);
	s.deliver(video, 3);
	EXPECT_EQ(readSegment(video1, 1).bytes.size(), 100u);
	EXPECT_EQ(readSegment(video2, 1).bytes.size(), 100u);

	Session jump(Session::TwoTranscodedVariants);
	jump.state->getSegment(jump.mains[0], 0, false);
	jump.transcoder->deliver(video, Chunk(100, seconds(0.5), 0));
	jump.state->getSegment(jump.mains[0], 1, false);
	jump.state->getSegment(jump.mains[0], 3, false);
	EXPECT_EQ(jump.transcoder->recordedPositions(), (std::vector<double>{0.0, 9.0}));
}

// ffmpeg's order on a cold session: the audio rendition's first segment,
// then the variant's, then both playlists in parallel, each reader asking
// for the next segment before the current one has ended; the video lags
// behind the audio as an encoder's does.
TEST_F(RegularTranscodingStateTest, PrefetchingReadersOfVariantAndRenditionPositionOnce)
{
	Session s(Session::TwoTranscodedVariants);
	const int count = 12;
	const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
	const Names audio = names({s.rendition.c_str()});
	Producer producer([&] {
		s.transcoder->waitForPositions(1);
		for (int i = 0; i < count + 2; ++i)
		{
			if (i < count)
				s.deliver(audio, i, 50);
			if (i >= 2)
				s.deliver(video, i - 2, 50);
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			if (i < count)
				s.deliver(audio, i, 50);
			if (i >= 2)
				s.deliver(video, i - 2, 50);
		}
		s.transcoder->deliverEos(audio);
		s.transcoder->deliverEos(video);
	});
	Segment::Ptr firstAudio = s.state->getSegment(s.rendition, 0, false);
	Segment::Ptr firstVideo = s.state->getSegment(s.mains[0], 0, false);
	std::atomic<int> cancelled(0);
	std::atomic<int> incomplete(0);
	auto reader = [&](const String& playlist, Segment::Ptr current) {
		for (int i = 0; i < count; ++i)
		{
			Segment::Ptr next = i + 1 < count ? s.state->getSegment(playlist, i + 1, false) : Segment::Ptr();
			ReadResult read = readSegment(current, 20);
			if (read.cancelled)
				++cancelled;
			else if (!read.finished || read.bytes.size() != 100u)
				++incomplete;
			current = next;
		}
	};
	std::thread videoReader(reader, s.mains[0], firstVideo);
	std::thread audioReader(reader, s.rendition, firstAudio);
	videoReader.join();
	audioReader.join();
	EXPECT_EQ(cancelled.load(), 0);
	EXPECT_EQ(incomplete.load(), 0);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{0.0});
	EXPECT_TRUE(producer.finishesWithin(5000));
}

// A rendition read on its own, as a player reads the sound of a video it
// no longer shows: no main request positions the pipeline or makes room in
// its window, so the rendition's requests do.
TEST_F(RegularTranscodingStateTest, ARenditionReadAloneSetsThePositionAndThePace)
{
	{
		Session s(Session::TwoTranscodedVariants);
		const Names audio = names({s.rendition.c_str()});
		s.state->getSegment(s.rendition, 17, false);
		Segment::Ptr behind = s.state->getSegment(s.rendition, 3, false);
		EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{51.0, 9.0})) << "behind the position";
		s.state->getSegment(s.rendition, 4, false);
		s.deliver(audio, 3);
		s.deliver(audio, 4);
		s.state->getSegment(s.rendition, 5, false);
		EXPECT_EQ(s.transcoder->recordedPositions().size(), 2u) << "the next ones come from the position";
		EXPECT_EQ(readSegment(behind, 1).bytes.size(), 100u);
		s.state->getSegment(s.rendition, 12, false);
		EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{51.0, 9.0, 36.0})) << "a jump ahead";

		// The variant joins that position, and the rendition follows it from then on.
		Segment::Ptr video = s.state->getSegment(s.mains[0], 12, false);
		s.askBesideTheVariant(2, 12);
		EXPECT_EQ(s.transcoder->recordedPositions().size(), 3u);
		EXPECT_FALSE(video->cancelled());
	}
	for (const int variantRead : {0, 3})
	{
		// Read in order past the window of the main playlists, whose
		// producer would otherwise wait at twenty queued for good: alone
		// from the start, and after the variant's first segments. The
		// rendition comes in whole segments, as packed audio does, so its
		// next one is often not queued yet when asked for.
		Session s(Session::TwoTranscodedVariants);
		const int count = 40;
		const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
		const Names audio = names({s.rendition.c_str()});
		Producer producer([&] {
			s.transcoder->waitForPositions(1);
			for (int i = 0; i < count; ++i)
			{
				s.deliver(video, i, 50);
				s.deliver(video, i, 50);
				s.transcoder->deliver(audio, Chunk(100, seconds(i * 3.0 + 0.5), i));
			}
			s.transcoder->deliverEos(video);
			s.transcoder->deliverEos(audio);
		});
		for (int i = 0; i < count; ++i)
		{
			const String& playlist = i < variantRead ? s.mains[0] : s.rendition;
			ReadResult read = readSegment(s.state->getSegment(playlist, i, false), 20);
			ASSERT_TRUE(read.finished) << variantRead << " " << i;
			EXPECT_EQ(read.bytes.size(), 100u) << variantRead << " " << i;
		}
		EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{0.0});
		EXPECT_TRUE(producer.finishesWithin(5000));
	}
}

// A variant read without its rendition, as a client that shows the
// pictures only: the rendition's segments go with the variant's window.
TEST_F(RegularTranscodingStateTest, ARenditionNobodyReadsIsNotKeptForGood)
{
	Session s(Session::TwoTranscodedVariants);
	const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
	const Names audio = names({s.rendition.c_str()});
	s.state->getSegment(s.mains[0], 0, false);
	for (int i = 0; i < 40; ++i)
	{
		s.deliver(video, i);
		s.transcoder->deliver(audio, Chunk(100, seconds(i * 3.0 + 0.5), i));
		s.state->getSegment(s.mains[0], i, false);
	}
	EXPECT_TRUE(s.askBesideTheVariant(2, 39)->empty()) << "gone, asked for anew";
	EXPECT_EQ(readSegment(s.state->getSegment(s.rendition, 30, false), 1).bytes.size(), 100u) << "in the window";
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 1u);
}

// The player's sound asked for before its picture after a jump back: the
// end of the stream where the pipeline is does not end it empty, and the
// picture's seek fills it; the picture going on past the end instead
// (the request it made before the jump back) leaves it behind, cancelled.
TEST_F(RegularTranscodingStateTest, ARenditionBehindThePositionOutlivesTheEndOfStream)
{
	for (const bool back : {true, false})
	{
		Session s(Session::TwoTranscodedVariants);
		const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
		const Names audio = names({s.rendition.c_str()});
		s.state->getSegment(s.mains[0], 17, false);
		Segment::Ptr behind = s.askBesideTheVariant(3, 17);
		for (int i = 17; i <= 19; ++i)
		{
			s.deliver(video, i);
			s.deliver(audio, i);
		}
		s.transcoder->deliverEos(video);
		s.transcoder->deliverEos(audio);
		EXPECT_FALSE(behind->finished());
		if (!back)
		{
			EXPECT_EQ(readSegment(s.state->getSegment(s.mains[0], 20, false), 1).bytes, "");
			ReadResult read = readSegment(behind, 1);
			EXPECT_TRUE(read.finished && read.cancelled);
			EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{51.0});
			continue;
		}
		s.state->getSegment(s.mains[0], 3, false);
		EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{51.0, 9.0}));
		s.deliver(audio, 3);
		s.deliver(audio, 4);
		ReadResult read = readSegment(behind, 1);
		EXPECT_TRUE(read.finished);
		EXPECT_FALSE(read.cancelled);
		EXPECT_EQ(read.bytes.size(), 100u);
	}
}

// A player that asks for the sound where only the variant takes the
// pipeline, and never takes it there: behind the position (the variant's
// seek), or past what the producer makes before the variant goes on. Its
// reader gives up once the pipeline has come no nearer for the wait limit;
// the segment stays for the variant's seek. One that the pipeline comes
// nearer to in order, or at the position, is waited for.
TEST_F(RegularTranscodingStateTest, ARenditionThatOnlyTheVariantBringsThePipelineToGivesUp)
{
	RegularTranscodingState::setVariantWaitMilliseconds(1000);
	{
		Session s(Session::TwoTranscodedVariants);
		const Names audio = names({s.rendition.c_str()});
		s.state->getSegment(s.mains[0], 17, false);
		const Segment::Ptr behind = s.askBesideTheVariant(3, 17);
		ReadResult read = readSegment(behind, 100);
		EXPECT_TRUE(read.gaveUp);
		EXPECT_FALSE(behind->cancelled());
		EXPECT_EQ(s.askBesideTheVariant(3, 17).get(), behind.get()) << "asked again";
		s.state->getSegment(s.mains[0], 3, false);
		EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{51.0, 9.0}));
		s.deliver(audio, 3);
		s.deliver(audio, 4);
		read = readSegment(behind, 100);
		EXPECT_FALSE(read.cancelled);
		EXPECT_EQ(read.bytes.size(), 100u);
	}
	{
		Session s(Session::TwoTranscodedVariants);
		const Names both = names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()});
		s.state->getSegment(s.mains[0], 17, false);
		const Segment::Ptr here = s.askBesideTheVariant(17, 17);
		EXPECT_TRUE(readSegment(s.askBesideTheVariant(40, 17), 100).gaveUp);
		const Segment::Ptr nearer = s.askBesideTheVariant(30, 17);
		Producer producer([&] {
			for (int i = 17; i <= 31; ++i)
			{
				s.deliver(both, i);
				std::this_thread::sleep_for(std::chrono::milliseconds(100));
			}
		});
		for (const Segment::Ptr& waited : {here, nearer})
		{
			const ReadResult read = readSegment(waited, 100);
			EXPECT_FALSE(read.cancelled) << waited->index();
			EXPECT_EQ(read.bytes.size(), 100u) << waited->index();
		}
		EXPECT_TRUE(producer.finishesWithin(5000));
		EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{51.0});
	}
}

// A player that waits for the sound before it asks for the picture after
// a seek (ffmpeg): the rendition's request away from the pipeline seeks
// once no main request has come for a while, also within the window ahead
// of the variant's newest request when that request has been answered;
// after one such grace, far requests seek at once. Asked for beside the
// variant, or in the window while the variant's request is still being
// answered, it follows.
TEST_F(RegularTranscodingStateTest, ARenditionJumpSeeksUnlessAVariantIsAskedMeanwhile)
{
	RegularTranscodingState::setRenditionGraceMilliseconds(100);
	Session s(Session::TwoTranscodedVariants);
	const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
	const Names audio = names({s.rendition.c_str()});
	s.state->getSegment(s.mains[0], 0, false);
	s.state->getSegment(s.rendition, 4, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{0.0}) << "in the window";
	s.askBesideTheVariant(10, 0);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{0.0}) << "beside the variant";

	Segment::Ptr far = s.state->getSegment(s.rendition, 40, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 120.0})) << "alone for the grace";
	s.deliver(audio, 40);
	s.state->getSegment(s.rendition, 41, false);
	Segment::Ptr picture = s.state->getSegment(s.mains[0], 40, false);
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 2u) << "the next one and the variant join the position";
	EXPECT_FALSE(far->cancelled());
	EXPECT_FALSE(picture->cancelled());

	// The variant's segment answered, nothing asked since: the sound four
	// segments on is not waited for in order.
	s.deliver(video, 40);
	s.deliver(video, 41);
	ASSERT_TRUE(readSegment(picture, 1).finished);
	s.state->getSegment(s.rendition, 44, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 120.0, 132.0})) << "within the window";

	// Now known to ask for the sound first: far from the variant no grace.
	RegularTranscodingState::setRenditionGraceMilliseconds(120000);
	s.state->getSegment(s.mains[0], 44, false);
	std::future<Segment::Ptr> back = std::async(std::launch::async, [&] { return s.state->getSegment(s.rendition, 5, false); });
	const bool answered = back.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
	if (!answered)
		s.state->shutDown();
	ASSERT_TRUE(answered) << "waited for the grace";
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 120.0, 132.0, 15.0}));
	EXPECT_FALSE(back.get()->cancelled());

	// Sound first, the picture of the same index right after: one seek,
	// which the other request joins.
	std::future<Segment::Ptr> sound = std::async(std::launch::async, [&] { return s.state->getSegment(s.rendition, 20, false); });
	Segment::Ptr twenty = s.state->getSegment(s.mains[0], 20, false);
	EXPECT_FALSE(sound.get()->cancelled());
	EXPECT_FALSE(twenty->cancelled());
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 120.0, 132.0, 15.0, 60.0}));

	// In the window the grace holds, and a shut-down ends it.
	std::future<Segment::Ptr> waiting = std::async(std::launch::async, [&] { return s.state->getSegment(s.rendition, 24, false); });
	EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
	s.state->shutDown();
	EXPECT_TRUE(waiting.get()->cancelled());
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 5u);
}

// A player that leaves the picture it was reading and asks for the sound
// elsewhere (ffmpeg as it seeks) has no picture request to wait for: the
// sound seeks without the grace, far from the picture or within its window.
// While the picture's reader stays, the grace holds.
TEST_F(RegularTranscodingStateTest, TheSoundAskedAfterThePictureWasLeftSeeksAtOnce)
{
	RegularTranscodingState::setRenditionGraceMilliseconds(120000);
	for (const int sound : {12, 3})
	{
		for (const bool left : {true, false})
		{
			Session s(Session::TwoTranscodedVariants);
			const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
			s.state->getSegment(s.mains[0], 0, false);
			s.deliver(video, 0);
			Segment::Ptr picture = s.state->getSegment(s.mains[0], 1, false);
			s.deliver(video, 1);
			if (left)
				picture->setReaderLeft(true);
			std::future<Segment::Ptr> asked = std::async(std::launch::async,
				[&] { return s.state->getSegment(s.rendition, sound, false); });
			const bool answered = asked.wait_for(std::chrono::milliseconds(left ? 10000 : 300)) == std::future_status::ready;
			EXPECT_EQ(answered, left) << sound << (left ? ", left" : "");
			if (!answered)
				s.state->shutDown();
			EXPECT_EQ(s.transcoder->recordedPositions().back(), left ? sound * 3.0 : 0.0) << sound;
			EXPECT_EQ(asked.get()->cancelled(), !left);
		}
	}
}

// The transcoder's pipeline at work: from the newest position on, every
// playlist's segments in order (two chunks each) up to `end`, then the end
// of stream; a new position starts it over.
class SimulatedPipeline
{
public:
	SimulatedPipeline(ScriptedTranscoder& transcoder, const Names& playlists, int end):
		_stop(false),
		_producer([this, &transcoder, playlists, end] {
			std::size_t made = 0;
			while (!_stop)
			{
				const std::vector<double> positions = transcoder.recordedPositions();
				if (positions.size() == made)
				{
					transcoder.waitForPositions(made + 1, 20);
					continue;
				}
				made = positions.size();
				bool current = true;
				for (int i = static_cast<int>(positions.back() / 3.0); current && i < end && !_stop; ++i)
				{
					const Chunk first(50, seconds(i * 3.0 + 0.5));
					const Chunk second(50, seconds(i * 3.0 + 1.5));
					current = transcoder.deliverAtPosition(made, playlists, &first)
						&& transcoder.deliverAtPosition(made, playlists, &second);
				}
				if (current && !_stop)
					transcoder.deliverAtPosition(made, playlists, nullptr);
			}
		})
	{
	}

	~SimulatedPipeline() { stop(); }

	bool stop()
		/// Ends the pipeline (after the state's shut-down, which frees a producer that waits).
	{
		_stop = true;
		return _producer.finishesWithin(5000);
	}

private:
	std::atomic<bool> _stop;
	Producer _producer;
};

struct Answer
{
	bool answered = false; // getSegment returned within its bound
	ReadResult read;
};

// The answer to a request under way; a request or a read that stands still
// is freed by the state's shut-down.
Answer answerOf(RegularTranscodingState& state, std::future<Segment::Ptr>& asked)
{
	Answer answer;
	answer.answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
	if (!answer.answered)
	{
		state.shutDown();
		return answer;
	}
	answer.read = readSegment(asked.get(), 50);
	if (!answer.read.finished)
		state.shutDown();
	return answer;
}

Answer askAndRead(RegularTranscodingState& state, const String& playlist, int index, bool prepare)
{
	std::future<Segment::Ptr> asked = std::async(std::launch::async,
		[&] { return state.getSegment(playlist, index, prepare); });
	return answerOf(state, asked);
}

// A player that asks for one segment at a time, in any order, of any
// playlist, in or past the stream, sometimes as a prepare: each request is
// answered, whole or cancelled, a whole segment holds what was made for it,
// and only one past the end is empty. Seeded, so that a failure replays.
// In the session whose variant passes the video through it also reads the
// picture held back for a sound it does not ask for.
TEST_F(RegularTranscodingStateTest, ARandomPlayerIsAnsweredEveryTime)
{
	RegularTranscodingState::setRenditionGraceMilliseconds(30);
	RegularTranscodingState::setPrepareGuardMilliseconds(20);
	RegularTranscodingState::setVariantWaitMilliseconds(200);
	const int end = 30;
	for (unsigned run = 0; run < 16; ++run)
	{
		const Session::Shape shape = run < 8 ? Session::TwoTranscodedVariants
			: Session::PassthroughVariantWithRenditionAndAudioOnly;
		const unsigned seed = run % 8 + 1;
		Session s(shape);
		const std::vector<String> playlists = {s.mains[0], s.mains[1], s.rendition};
		SimulatedPipeline pipeline(*s.transcoder, names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()}),
			end);
		std::mt19937 random(seed);
		std::vector<int> next(playlists.size(), 0);
		std::string asked;
		for (int step = 0; step < 150; ++step)
		{
			// Mostly the variant, or the rendition, in order; else the
			// other's index, a jump, the one before, or past the end.
			const unsigned roll = random() % 100;
			const std::size_t which = roll < 45 ? 0 : (roll < 55 ? 1 : 2);
			const unsigned kind = random() % 100;
			int index = next[which];
			if (kind < 15)
				index = next[(which + 1 + random() % 2) % playlists.size()];
			else if (kind < 30)
				index = static_cast<int>(random() % (end + 3));
			else if (kind < 35)
				index = std::max(0, index - 1);
			else if (kind < 40)
				index = end + static_cast<int>(random() % 5);
			const bool prepare = random() % 12 == 0;
			asked += " " + std::to_string(which) + ":" + std::to_string(index) + (prepare ? "p" : "");
			const Answer answer = askAndRead(*s.state, playlists[which], index, prepare);
			ASSERT_TRUE(answer.answered && answer.read.finished) << "shape " << shape << ", seed " << seed << ", asked"
				<< asked;
			if (!answer.read.cancelled)
			{
				EXPECT_EQ(answer.read.bytes.size(), index < end ? 100u : 0u) << "shape " << shape << ", seed " << seed
					<< ", asked" << asked;
				EXPECT_TRUE(answer.read.bytes.empty() || answer.read.bytes[0] == 'F');
			}
			next[which] = index + 1;
		}
		s.state->shutDown();
		EXPECT_TRUE(pipeline.stop());
	}
}

// A player that reads the picture and the sound side by side, the sound
// near the picture's index, both jumping when the picture jumps; a sound
// request still under way at a jump is dropped; a switching player goes
// over to the other main playlist now and then, as one that follows its
// bandwidth does. What went wrong, or nothing: every picture request and
// every sound request the player still wants is answered, whole or
// cancelled. Seeded, so that a failure replays.
std::string readPictureAndSound(Session::Shape shape, unsigned seed, bool switching, bool prefetching)
{
	const int end = 30;
	Session s(shape);
	SimulatedPipeline pipeline(*s.transcoder, names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()}),
		end);
	std::atomic<int> pictureAt(0);
	std::atomic<int> jumps(0);
	std::atomic<bool> done(false);
	std::mutex logMutex;
	std::string asked;
	std::string failure;
	const auto note = [&](const std::string& what, bool failed) {
		std::lock_guard<std::mutex> guard(logMutex);
		asked += " " + what;
		if (failed && failure.empty())
			failure = what + " after" + asked;
		if (failed)
			done = true;
	};
	const auto whole = [&](const ReadResult& read, int index) {
		return read.cancelled || (read.bytes.size() == (index < end ? 100u : 0u) &&
			(read.bytes.empty() || read.bytes[0] == 'F'));
	};
	// The sound in order from near where the picture jumped to; a
	// cancelled answer asked again, twice, then passed over.
	std::atomic<int> soundAt(-1);
	std::thread sound([&] {
		std::mt19937 random(seed * 7919);
		static const int offsets[] = {-1, 0, 0, 0, 1, 2};
		int jump = -1;
		int index = 0;
		int tries = 0;
		while (!done)
		{
			if (jump != jumps)
			{
				jump = jumps;
				index = std::max(0, pictureAt + offsets[random() % 6]);
				tries = 0;
			}
			note("s" + std::to_string(index), false);
			std::future<Segment::Ptr> request = std::async(std::launch::async,
				[&, index] { return s.state->getSegment(s.rendition, index, false); });
			if (request.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
			{
				note("sound " + std::to_string(index) + " not returned", true);
				s.state->shutDown();
				break;
			}
			const Segment::Ptr segment = request.get();
			const Clock::time_point start = Clock::now();
			ReadResult read;
			while (!read.finished && jumps == jump && !done && millisecondsSince(start) < 10000)
				read = readSegment(segment, 0);
			if (jumps != jump || done)
				continue;
			if (!read.finished || !whole(read, index))
			{
				note("sound " + std::to_string(index) + (read.finished ? " not whole" : " not answered"), true);
				break;
			}
			if (read.cancelled && ++tries <= 2)
				continue;
			soundAt = index;
			tries = 0;
			if (index > end)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			else
				++index;
		}
	});
	// The picture no more than four segments ahead of the sound.
	std::mt19937 random(seed);
	int index = 0;
	std::size_t main = 0;
	std::future<Segment::Ptr> ahead;
	int aheadIndex = -1;
	std::size_t aheadMain = 0;
	std::vector<std::future<Segment::Ptr>> dropped;
	const auto ask = [&s](std::size_t playlist, int asked) {
		return std::async(std::launch::async,
			[&s, playlist, asked] { return s.state->getSegment(s.mains[playlist], asked, false); });
	};
	for (int step = 0; step < 100 && !done; ++step)
	{
		if (random() % 100 < 12 || index > end + 1)
		{
			index = static_cast<int>(random() % (end + 2));
			pictureAt = index;
			soundAt = index - 1;
			++jumps;
		}
		if (switching && random() % 100 < 10)
		{
			main = (main + 1) % s.mains.size();
			note("switch", false);
		}
		pictureAt = index;
		const Clock::time_point start = Clock::now();
		while (index > soundAt + 4 && !done && millisecondsSince(start) < 10000)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		if (index > soundAt + 4)
			note("picture " + std::to_string(index) + ": the sound stands at " + std::to_string(soundAt), true);
		note("p" + std::to_string(index), false);
		std::future<Segment::Ptr> asked;
		if (ahead.valid() && aheadIndex == index && aheadMain == main)
			asked = std::move(ahead);
		else
		{
			if (ahead.valid())
				dropped.push_back(std::move(ahead));
			asked = ask(main, index);
		}
		// The next one asked for while this one is read.
		if (prefetching)
		{
			aheadIndex = index + 1;
			aheadMain = main;
			note("a" + std::to_string(aheadIndex), false);
			ahead = ask(main, aheadIndex);
		}
		const Answer answer = answerOf(*s.state, asked);
		if (!answer.answered || !answer.read.finished || !whole(answer.read, index))
			note("picture " + std::to_string(index) + " not answered whole", true);
		++index;
	}
	done = true;
	sound.join();
	s.state->shutDown();
	if (ahead.valid())
		dropped.push_back(std::move(ahead));
	for (std::future<Segment::Ptr>& request : dropped)
	{
		if (request.wait_for(std::chrono::seconds(5)) != std::future_status::ready && failure.empty())
			failure = "a request still waits after the shut-down";
	}
	if (!pipeline.stop() && failure.empty())
		failure = "the pipeline did not stop";
	return failure;
}

TEST_F(RegularTranscodingStateTest, APlayerReadingPictureAndSoundIsAnsweredEveryTime)
{
	RegularTranscodingState::setRenditionGraceMilliseconds(30);
	RegularTranscodingState::setVariantWaitMilliseconds(1000);
	const struct
	{
		Session::Shape shape;
		bool switching;
		bool prefetching;
	} players[] = {
		{Session::TwoTranscodedVariants, false, false},
		{Session::TwoTranscodedVariants, true, false},
		{Session::TwoTranscodedVariants, false, true},
		{Session::PassthroughVariantWithRenditionAndAudioOnly, true, false},
		{Session::PassthroughVariantWithRenditionAndAudioOnly, false, true},
		{Session::PassthroughVariantWithRenditionAndAudioOnly, true, true},
	};
	for (const auto& player : players)
	{
		for (unsigned seed = 1; seed <= 12; ++seed)
			EXPECT_EQ(readPictureAndSound(player.shape, seed, player.switching, player.prefetching), "")
				<< "shape " << player.shape << (player.switching ? ", switching" : "")
				<< (player.prefetching ? ", prefetching" : "") << ", seed " << seed;
	}
}

TEST_F(RegularTranscodingStateTest, ProducerWaitsAtTwentyQueuedUntilARequestMakesRoom)
{
	Session s(Session::TwoTranscodedVariants);
	const Names main = names({s.mains[0].c_str()});
	s.state->getSegment(s.mains[0], 0, false);
	Producer producer([&] {
		for (int i = 0; i <= 24; ++i)
			s.deliver(main, i);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_FALSE(producer.done()) << "segments 0..19 fill the window";
	s.state->getSegment(s.mains[0], 15, false);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_FALSE(producer.done()) << "15 keeps 0 in the window";
	for (int i = 16; i <= 19; ++i)
		s.state->getSegment(s.mains[0], i, false);
	// Each request dropped one past segment: room for 20..23.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_FALSE(producer.done());
	s.state->getSegment(s.mains[0], 20, false);
	EXPECT_TRUE(producer.finishesWithin(3000));
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 1u);
	ReadResult read = readSegment(s.state->getSegment(s.mains[0], 23, false), 2);
	EXPECT_TRUE(read.finished) << "24 finished 23";
}

// The sound asked for ahead of the pipeline while the variant stands (a
// player whose picture buffer is full, or whose last picture request sent
// the pipeline back): once the pipeline comes to it, the request moves the
// window as one asked for then does, and the producer goes on to finish it.
TEST_F(RegularTranscodingStateTest, ARenditionAskedAheadMovesTheWindowOnceThePipelineComes)
{
	Session s(Session::TwoTranscodedVariants);
	const Names both = names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()});
	s.state->getSegment(s.mains[0], 7, false);
	const Segment::Ptr sound = s.askBesideTheVariant(26, 7);
	Producer producer([&] {
		for (int i = 7; i <= 27; ++i)
			s.deliver(both, i);
	});
	const ReadResult read = readSegment(sound, 25);
	EXPECT_TRUE(read.finished);
	EXPECT_FALSE(read.cancelled);
	EXPECT_EQ(read.bytes.size(), 100u);
	const bool wentOn = producer.finishesWithin(5000);
	if (!wentOn)
		s.state->shutDown();
	EXPECT_TRUE(wentOn);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{21.0});
}

TEST_F(RegularTranscodingStateTest, JumpCancelsQueuedSegmentsButKeepsUnfilledOnesOfTheTarget)
{
	Session s(Session::TwoTranscodedVariants);
	const Names main = names({s.mains[0].c_str()});
	Segment::Ptr first = s.state->getSegment(s.mains[0], 0, false);
	for (int i = 0; i <= 10; ++i)
		s.deliver(main, i);
	Segment::Ptr current = s.state->getSegment(s.mains[0], 10, false);
	Segment::Ptr renditionTarget = s.askBesideTheVariant(100, 10);
	ReadResult pending;
	std::thread reader([&] { pending = readSegment(current, 50); });

	Segment::Ptr target = s.state->getSegment(s.mains[0], 100, false);
	reader.join();
	EXPECT_TRUE(pending.cancelled) << "its reader ends";
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 300.0}));
	EXPECT_TRUE(first->cancelled()) << "everything queued goes";
	EXPECT_FALSE(renditionTarget->cancelled());
	EXPECT_EQ(s.state->getSegment(s.rendition, 100, false).get(), renditionTarget.get());
}

TEST_F(RegularTranscodingStateTest, RequestBehindTheWindowSeeksBack)
{
	Session s(Session::TwoTranscodedVariants);
	const Names main = names({s.mains[0].c_str()});
	s.state->getSegment(s.mains[0], 0, false);
	for (int i = 0; i <= 31; ++i)
	{
		s.deliver(main, i);
		s.state->getSegment(s.mains[0], i, false);
	}
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 1u);
	s.state->getSegment(s.mains[0], 2, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 6.0}));
}

TEST_F(RegularTranscodingStateTest, RenditionIsSlowedButNeverBlocked)
{
	Session s(Session::TwoTranscodedVariants);
	const Names audio = names({s.rendition.c_str()});
	Clock::time_point start = Clock::now();
	Producer producer([&] {
		for (int i = 0; i < 30; ++i)
			s.deliver(audio, i);
	});
	EXPECT_TRUE(producer.finishesWithin(5000));
	// No main playlist has data: chunks from index 2 on are ahead of it,
	// about 50 ms each.
	EXPECT_GE(millisecondsSince(start), 300);
}

TEST_F(RegularTranscodingStateTest, RenditionWaitsWhileAheadOfTheMainPlaylistsUntilTheyCatchUpOrEnd)
{
	for (const bool ending : {false, true})
	{
		Session s(Session::TwoTranscodedVariants);
		const Names audio = names({s.rendition.c_str()});
		const Names video = names({s.mains[0].c_str(), s.mains[1].c_str()});
		s.state->getSegment(s.mains[0], 0, false);
		// 200 chunks held about 50 ms each would take 10 s.
		Producer producer([&] {
			for (int i = 0; i < 200; ++i)
				s.deliver(audio, 4, 10);
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		EXPECT_FALSE(producer.done()) << "index 4 is ahead of main data at none";
		if (ending)
			s.transcoder->deliverEos(video);
		else
			s.deliver(video, 3);
		EXPECT_TRUE(producer.finishesWithin(5000)) << (ending ? "the main playlists ended" : "main data at 3");
	}
}

TEST_F(RegularTranscodingStateTest, RenditionRequestsFarFromThePositionHoldAtMostSevenReaders)
{
	Session s(Session::TwoTranscodedVariants);
	Segment::Ptr video = s.state->getSegment(s.mains[0], 0, false);
	// Requests that production may never reach each wait for their data;
	// past seven, the oldest of them gives way, cancelled.
	std::vector<Segment::Ptr> far;
	for (int index = 100; index < 200; ++index)
		far.push_back(s.askBesideTheVariant(index, 0));
	int waiting = 0;
	for (std::size_t i = 0; i < far.size(); ++i)
	{
		EXPECT_EQ(far[i]->cancelled(), i < far.size() - 7) << i;
		waiting += !far[i]->cancelled();
	}
	EXPECT_EQ(waiting, 7);
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 1u) << "renditions beside the variant never seek";

	// A rendition segment with data is never given way for them.
	s.deliver(names({s.rendition.c_str()}), 0);
	Segment::Ptr audio = s.state->getSegment(s.rendition, 0, false);
	for (int index = 300; index < 320; ++index)
		s.askBesideTheVariant(index, 0);
	EXPECT_FALSE(audio->cancelled());
	EXPECT_FALSE(video->cancelled());
}

TEST_F(RegularTranscodingStateTest, RequestsPastTheEndGetEmptyFinishedSegments)
{
	Session s(Session::TwoTranscodedVariants);
	const Names main = names({s.mains[0].c_str()});
	s.state->getSegment(s.mains[0], 0, false);
	for (int i = 0; i <= 3; ++i)
		s.deliver(main, i);
	s.transcoder->deliverEos(main);
	s.transcoder->deliverEos(names({s.rendition.c_str()}));

	Segment::Ptr past = s.state->getSegment(s.mains[0], 10, false);
	EXPECT_TRUE(past->finished());
	EXPECT_FALSE(past->cancelled());
	EXPECT_NE(s.state->getSegment(s.mains[0], 10, false).get(), past.get()) << "not queued";
	ReadResult last = readSegment(s.state->getSegment(s.mains[0], 3, false), 1);
	EXPECT_TRUE(last.finished);
	EXPECT_EQ(last.bytes.size(), 100u);

	Segment::Ptr audio = s.state->getSegment(s.rendition, 5, false);
	EXPECT_TRUE(audio->finished());
	EXPECT_EQ(s.state->getSegment(s.rendition, 5, false).get(), audio.get()) << "queued";
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 1u);
}

// Where the pipeline has already been, or has ended, nothing more comes
// without a seek: a request there seeks, or is answered as past the end,
// and never waits for good nor gets an empty segment for one that exists.
TEST_F(RegularTranscodingStateTest, WhatThePipelinePassedOrEndedBeforeIsSoughtOrEndsAtOnce)
{
	RegularTranscodingState::setRenditionGraceMilliseconds(30);
	{
		// The sound read alone for a while, then the picture from the start,
		// whose segments have gone with the window: joining the position
		// would wait for pictures that came long ago.
		Session s(Session::TwoTranscodedVariants);
		const Names every = names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()});
		s.state->getSegment(s.rendition, 0, false);
		for (int i = 0; i <= 17; ++i)
			s.deliver(every, i);
		for (int i = 0; i <= 16; ++i)
			ASSERT_EQ(readSegment(s.state->getSegment(s.rendition, i, false), 1).bytes.size(), 100u) << i;
		Segment::Ptr picture = s.state->getSegment(s.mains[0], 0, false);
		EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{0.0, 0.0})) << "sought again";
		s.deliver(every, 0);
		s.deliver(every, 1);
		EXPECT_EQ(readSegment(picture, 1).bytes.size(), 100u);
	}
	{
		// The sound asked for where the stream has already ended (its
		// length was given too long), then the picture there.
		Session s(Session::TwoTranscodedVariants);
		const Names every = names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()});
		s.state->getSegment(s.rendition, 25, false);
		s.transcoder->deliverEos(every);
		const ReadResult picture = readSegment(s.state->getSegment(s.mains[0], 25, false), 1);
		EXPECT_TRUE(picture.finished) << "not waiting for a pipeline that has ended";
		EXPECT_FALSE(picture.cancelled);
		EXPECT_TRUE(picture.bytes.empty());
		EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{75.0});
	}
	{
		// A seek past the end, then the sound's last segment behind it: it
		// exists, so it is made, not answered empty.
		Session s(Session::TwoTranscodedVariants);
		const Names every = names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()});
		s.state->getSegment(s.mains[0], 30, false);
		s.transcoder->deliverEos(every);
		Segment::Ptr last = s.state->getSegment(s.rendition, 29, false);
		EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{90.0, 87.0}));
		s.deliver(every, 29);
		s.transcoder->deliverEos(every);
		EXPECT_EQ(readSegment(last, 1).bytes.size(), 100u);
		// Answers past the end do not count as made: the next one is past it too.
		EXPECT_TRUE(readSegment(s.state->getSegment(s.rendition, 31, false), 1).bytes.empty());
		EXPECT_TRUE(readSegment(s.state->getSegment(s.rendition, 30, false), 1).finished);
	}
	{
		// A prepare answered past the end owns no position: a plain
		// request after it is served, not refused.
		RegularTranscodingState::setPrepareGuardMilliseconds(5000);
		Session s(Session::TwoTranscodedVariants);
		const Names every = names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()});
		s.state->getSegment(s.mains[0], 28, false);
		s.deliver(every, 28);
		s.transcoder->deliverEos(every);
		EXPECT_TRUE(s.state->getSegment(s.mains[0], 40, true)->finished());
		Segment::Ptr back = s.state->getSegment(s.mains[0], 3, false);
		EXPECT_FALSE(back->cancelled());
		EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{84.0, 9.0}));
	}
}

// The sound asked for behind the position that the picture's seek has just
// set, the picture's answer still to come: the pipeline never goes back.
// One segment behind it is sought, the picture's request kept; further
// behind with the picture asked for during the grace, or once the new
// position has data, the sound is refused at once, and asked again after
// the picture's answer it seeks.
TEST_F(RegularTranscodingStateTest, TheSoundBehindThePicturesNewPositionIsNotLeftWaiting)
{
	RegularTranscodingState::setRenditionGraceMilliseconds(300);
	struct Case
	{
		int sound;
		bool soundFirst;
		bool made; // the new position had data before the sound was asked for
		bool sought;
	};
	const Case cases[] = {
		{9, false, false, true},
		{9, true, false, true},
		{7, true, false, false},
		{9, false, true, false},
	};
	for (const Case& c : cases)
	{
		const std::string name = "sound " + std::to_string(c.sound) + (c.soundFirst ? ", first" : "") +
			(c.made ? ", after data" : "");
		Session s(Session::TwoTranscodedVariants);
		const Names every = names({s.mains[0].c_str(), s.mains[1].c_str(), s.rendition.c_str()});
		// What the pipeline makes next, from its newest position on.
		std::size_t positionCount = 0;
		int next = 0;
		const auto produce = [&](int count) {
			const std::vector<double> positions = s.transcoder->recordedPositions();
			if (positions.size() != positionCount)
			{
				positionCount = positions.size();
				next = static_cast<int>(positions.back() / 3.0);
			}
			for (const int end = next + count; next < end; ++next)
				s.deliver(every, next);
		};
		s.state->getSegment(s.mains[0], 0, false);
		std::future<Segment::Ptr> sound;
		Segment::Ptr picture;
		if (c.soundFirst)
		{
			sound = std::async(std::launch::async, [&] { return s.state->getSegment(s.rendition, c.sound, false); });
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			picture = s.state->getSegment(s.mains[0], 10, false);
		}
		else
		{
			picture = s.state->getSegment(s.mains[0], 10, false);
			if (c.made)
				produce(1);
			sound = std::async(std::launch::async, [&] { return s.state->getSegment(s.rendition, c.sound, false); });
		}
		ASSERT_EQ(sound.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
		const Segment::Ptr asked = sound.get();
		const std::vector<double> positions = s.transcoder->recordedPositions();
		EXPECT_EQ(positions.back(), c.sought ? c.sound * 3.0 : 30.0) << name;
		produce(3);
		const ReadResult soundRead = readSegment(asked, 2);
		EXPECT_TRUE(soundRead.finished) << name;
		EXPECT_EQ(soundRead.cancelled, !c.sought) << name;
		const ReadResult pictureRead = readSegment(picture, 2);
		EXPECT_TRUE(pictureRead.finished && !pictureRead.cancelled) << name << ": the picture's request is kept";
		EXPECT_EQ(pictureRead.bytes.size(), 100u) << name;
		if (!c.sought)
		{
			// Once the picture is answered, the sound asked again seeks.
			Segment::Ptr again = s.state->getSegment(s.rendition, c.sound, false);
			EXPECT_EQ(s.transcoder->recordedPositions().back(), c.sound * 3.0) << name;
			produce(2);
			EXPECT_EQ(readSegment(again, 2).bytes.size(), 100u) << name;
		}
	}
}

TEST_F(RegularTranscodingStateTest, PlainRequestsWaitForAPrepareToBeServed)
{
	Session s(Session::TwoTranscodedVariants);
	Segment::Ptr prepared = s.state->getSegment(s.mains[0], 12, true);
	EXPECT_EQ(s.transcoder->recordedPositions(), std::vector<double>{36.0});

	Clock::time_point start = Clock::now();
	Segment::Ptr refused = s.state->getSegment(s.mains[0], 30, false);
	EXPECT_GE(millisecondsSince(start), 90);
	EXPECT_TRUE(refused->cancelled());
	EXPECT_EQ(s.transcoder->recordedPositions().size(), 1u) << "no seek away from the prepared position";

	EXPECT_EQ(s.state->getSegment(s.mains[0], 12, false).get(), prepared.get());
	s.state->getSegment(s.mains[0], 30, false);
	EXPECT_EQ(s.transcoder->recordedPositions(), (std::vector<double>{36.0, 90.0}));
}

TEST_F(RegularTranscodingStateTest, ErrorEndsReadersAndEmptiesLaterRequests)
{
	Session s(Session::TwoTranscodedVariants);
	const Names main = names({s.mains[0].c_str()});
	Segment::Ptr waiting = s.state->getSegment(s.mains[0], 4, false);
	ReadResult read;
	std::thread reader([&] { read = readSegment(waiting, 50); });
	EXPECT_FALSE(s.state->error());
	Producer failing([&] { s.transcoder->deliverError("decoder failed"); });
	reader.join();
	failing.join();
	EXPECT_TRUE(read.cancelled);
	EXPECT_TRUE(s.state->error());
	EXPECT_EQ(s.state->errorMessage(), "decoder failed");
	EXPECT_FALSE(s.state->getSegment(s.mains[0], 4, false));
	s.deliver(main, 4);
	EXPECT_FALSE(s.state->hasAnySegments());
}

TEST_F(RegularTranscodingStateTest, OutputWithoutIndexOrTimeIsDropped)
{
	Session s(Session::TwoTranscodedVariants);
	s.transcoder->deliver(names({s.mains[0].c_str()}), Chunk(10, static_cast<unsigned long>(-1)));
	EXPECT_FALSE(s.state->hasAnySegments());
	// A chunk that is a segment of its own finishes it at once.
	s.transcoder->deliver(names({s.rendition.c_str()}), Chunk(10, 0, 4));
	EXPECT_TRUE(s.state->getSegment(s.rendition, 4, false)->finished());
}

TEST_F(RegularTranscodingStateTest, UnknownPlaylistsAndNegativeIndicesGetCancelledSegments)
{
	Session s(Session::TwoTranscodedVariants);
	for (const auto& request : {std::make_pair(String("nosuch-pl0"), 1), std::make_pair(s.mains[0], -1),
			 std::make_pair(s.rendition, -3)})
	{
		Segment::Ptr segment = s.state->getSegment(request.first, request.second, false);
		ASSERT_TRUE(segment);
		EXPECT_TRUE(segment->cancelled()) << request.first << " " << request.second;
	}
	EXPECT_TRUE(s.transcoder->recordedPositions().empty());
}

TEST_F(RegularTranscodingStateTest, SamplesOfMainPlaylistsAdvanceThePipeline)
{
	Session s(Session::TwoTranscodedVariants);
	s.transcoder->deliverSample(names({s.rendition.c_str()}), 5);
	EXPECT_EQ(s.transcoder->advancedTo.load(), 0ul);
	s.transcoder->deliverSample(names({s.rendition.c_str(), s.mains[1].c_str()}), 7);
	EXPECT_EQ(s.transcoder->advancedTo.load(), 7ul);
}

// Pass-through video and the audio-only variant are held back only for a
// client that reads an audio rendition; in-order readers of every kind
// reach the end.
TEST_F(RegularTranscodingStateTest, HoldBackNeverStallsInOrderReaders)
{
	enum Reader
	{
		VariantAndRendition,
		VariantOnly,
		AudioOnlyVariant
	};
	for (Reader kind : {VariantAndRendition, VariantOnly, AudioOnlyVariant})
	{
		Session s(Session::PassthroughVariantWithRenditionAndAudioOnly);
		ASSERT_EQ(s.mains.size(), 2u);
		const String variant = s.mains[0];
		const String audioOnly = s.mains[1];
		const Names all = names({variant.c_str(), audioOnly.c_str(), s.rendition.c_str()});
		const int count = 12;
		Producer producer([&] {
			s.transcoder->waitForPositions(1);
			for (int i = 0; i < count; ++i)
				s.deliver(all, i);
			s.transcoder->deliverEos(all);
		});
		std::vector<String> order;
		if (kind == VariantAndRendition)
			order = {variant, s.rendition};
		else if (kind == VariantOnly)
			order = {variant};
		else
			order = {audioOnly};
		Clock::time_point start = Clock::now();
		for (int i = 0; i < count; ++i)
		{
			for (const String& playlist : order)
			{
				ReadResult read = readSegment(s.state->getSegment(playlist, i, false), 5);
				ASSERT_TRUE(read.finished) << "reader " << kind << " stalled at " << playlist << " " << i;
				EXPECT_EQ(read.bytes.size(), 100u);
			}
		}
		EXPECT_LT(millisecondsSince(start), 10000);
		EXPECT_EQ(s.transcoder->recordedPositions().size(), 1u);
	}
}

TEST_F(RegularTranscodingStateTest, SegmentsAheadOfTheRequestedAudioAreHeldBack)
{
	Session s(Session::PassthroughVariantWithRenditionAndAudioOnly);
	const String variant = s.mains[0];
	const Names video = names({variant.c_str()});
	s.state->getSegment(variant, 0, false);
	s.state->getSegment(s.rendition, 0, false); // holds back from index 2
	for (int i = 0; i <= 4; ++i)
		s.deliver(video, i);
	Segment::Ptr one = s.state->getSegment(variant, 1, false);
	Segment::Ptr three = s.state->getSegment(variant, 3, false);
	EXPECT_FALSE(one->paused());
	EXPECT_TRUE(three->paused());
	EXPECT_EQ(readSegment(three, 1).bytes, "") << "hidden while held back";
	s.state->getSegment(s.rendition, 2, false);
	EXPECT_FALSE(three->paused());
	ReadResult read = readSegment(three, 1);
	EXPECT_TRUE(read.finished);
	EXPECT_EQ(read.bytes.size(), 100u);

	// A player that asked for the sound once and reads only the picture
	// from then on: the held segment is shown once its reader has waited
	// the limit, and nothing is held back until the sound is asked again.
	RegularTranscodingState::setVariantWaitMilliseconds(300);
	Session t(Session::PassthroughVariantWithRenditionAndAudioOnly);
	t.state->getSegment(variant, 0, false);
	t.state->getSegment(t.rendition, 0, false);
	for (int i = 0; i <= 5; ++i)
		t.deliver(video, i);
	const Segment::Ptr held = t.state->getSegment(variant, 3, false);
	EXPECT_TRUE(held->paused());
	read = readSegment(held, 25);
	EXPECT_TRUE(read.finished);
	EXPECT_FALSE(read.cancelled);
	EXPECT_EQ(read.bytes.size(), 100u);
	EXPECT_FALSE(t.state->getSegment(variant, 4, false)->paused()) << "no longer held back";
	t.deliver(video, 6);
	EXPECT_FALSE(t.state->getSegment(variant, 6, false)->paused());
	t.state->getSegment(t.rendition, 5, false);
	t.deliver(video, 7);
	t.deliver(video, 8);
	EXPECT_TRUE(t.state->getSegment(variant, 7, false)->paused()) << "held back again behind the sound";
}

TEST_F(RegularTranscodingStateTest, ShutDownReturnsPromptlyInEveryPhase)
{
	// Unstarted.
	{
		Session s(Session::TwoTranscodedVariants);
		Clock::time_point start = Clock::now();
		s.state->shutDown();
		EXPECT_LT(millisecondsSince(start), 1000);
		EXPECT_TRUE(s.state->getSegment(s.mains[0], 0, false)->cancelled());
	}
	// Producer blocked at the window, a reader waiting on a held-back segment.
	{
		Session s(Session::PassthroughVariantWithRenditionAndAudioOnly);
		const String variant = s.mains[0];
		s.state->getSegment(variant, 0, false);
		s.state->getSegment(s.rendition, 0, false);
		Producer producer([&] {
			for (int i = 0; i < 40; ++i)
				s.deliver(names({variant.c_str()}), i);
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		Segment::Ptr held = s.state->getSegment(variant, 5, false);
		ASSERT_TRUE(held->paused());
		ReadResult read;
		std::thread reader([&] { read = readSegment(held, 50); });
		EXPECT_FALSE(producer.done());

		Clock::time_point start = Clock::now();
		s.state->shutDown();
		EXPECT_LT(millisecondsSince(start), 1000);
		EXPECT_TRUE(producer.finishesWithin(1000));
		reader.join();
		EXPECT_TRUE(read.cancelled);
	}
}

TEST_F(RegularTranscodingStateTest, TheHeapIsGivenBackOnceTheLastStateIsGone)
{
	// Its queued segments go with the state, after its transcoder's
	// pipeline: the memory they leave is handed back then. States are
	// destroyed on the default executor, which also runs the process's run
	// loop once a test has started it: what is counted is awaited, and the
	// states of earlier tests go first.
	QuillonTest::waitUntil([] { return Vornex::Platform::Memory::Work::count() == 0; }, 5000);
	const int running = Vornex::Platform::Memory::Work::count();
	const unsigned long releases = Vornex::Platform::Memory::releases();
	{
		Session s(Session::TwoTranscodedVariants);
		EXPECT_EQ(running + 1, Vornex::Platform::Memory::Work::count());
		Segment::Ptr segment = s.state->getSegment(s.mains[0], 0, false);
		ASSERT_TRUE(segment);
		s.deliver(names({s.mains[0].c_str()}), 0, 4096);
		s.deliver(names({s.mains[0].c_str()}), 1);
		EXPECT_EQ(4096u, readSegment(segment, 20).bytes.size());
		s.state->shutDown();
		s.state = AutoPtr<RegularTranscodingState>();
	}
	EXPECT_TRUE(QuillonTest::waitUntil([&] {
		return Vornex::Platform::Memory::Work::count() == running
			&& (running != 0 || Vornex::Platform::Memory::releases() > releases);
	}, 5000));
	EXPECT_EQ(running, Vornex::Platform::Memory::Work::count());
	if (running == 0)
	{
		EXPECT_EQ(releases + 1, Vornex::Platform::Memory::releases());
	}
}

TEST_F(RegularTranscodingStateTest, LastReferenceDroppedInsideADelegateCallDoesNotDeadlock)
{
	Session s(Session::TwoTranscodedVariants);
	const Names audio = names({s.rendition.c_str()});
	WeakPtr<Transcoder::Delegate> watcher(s.transcoder->delegate());
	// From the 22nd queued rendition segment on, each chunk waits inside
	// newData; the producer then holds the state's last reference there.
	Producer producer([&] {
		for (int i = 0; i < 40; ++i)
			s.deliver(audio, i);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	ASSERT_FALSE(producer.done());
	s.state = AutoPtr<RegularTranscodingState>();
	EXPECT_TRUE(producer.finishesWithin(5000));
	Clock::time_point start = Clock::now();
	while (watcher.get() && millisecondsSince(start) < 5000)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_FALSE(watcher.get()) << "destroyed on the executor";
	// The executor may still be finishing the destructor under the lock.
	bool locked = false;
	start = Clock::now();
	while (!(locked = s.transcoder->mutex().tryLock()) && millisecondsSince(start) < 5000)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_TRUE(locked) << "the pipeline lock is free again";
	if (locked)
		s.transcoder->mutex().unlock();
}

} // namespace
