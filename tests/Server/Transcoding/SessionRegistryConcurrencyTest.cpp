// The session registry under many HTTP workers at once: first segment
// requests racing for one topology make one state, a close waiting for a
// stuck state holds up no other call, and starts, segment requests, keeps,
// closes, idle stops and closing everything run together without a
// deadlock, leaving every made state shut down once.
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"
#include "RegistryStubs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using namespace Vornex::Tindral::Transcoding;

namespace {

typedef TranscodingService::InitRequest InitRequest;

class SessionRegistryConcurrencyTest: public QuillonTest::GStreamerTest
{
protected:
	static void SetUpTestSuite()
	{
		QuillonTest::GStreamerTest::SetUpTestSuite();
		folder = new QuillonTest::TempDir("session-registry-concurrency");
		QuillonTest::writeFile(folder->file("movie.mkv"), "not analysed here");
	}

	static void TearDownTestSuite()
	{
		delete folder;
	}

	void SetUp() override
	{
		log = std::make_shared<QuillonTest::StateLog>();
		service.stored = QuillonTest::movie();
		MediaInfoService::setInstance(&service);
	}

	void TearDown() override
	{
		MediaInfoService::setInstance(nullptr);
	}

	static InitRequest request(const std::string& client)
	{
		InitRequest r;
		r.path = folder->file("movie.mkv");
		r.clientId = client;
		r.userId = "user";
		r.videoStreamName = "video0";
		r.audioStreamName = "audio0";
		r.videoProfiles.push_back("400");
		r.alternativeAudioProfiles.push_back("64");
		r.surroundAudioMode = 2;
		r.clientVersion = 210.0;
		return r;
	}

	static QuillonTest::TempDir* folder;
	std::shared_ptr<QuillonTest::StateLog> log;
	QuillonTest::MediaInfoDouble service;
};

QuillonTest::TempDir* SessionRegistryConcurrencyTest::folder = nullptr;

TEST_F(SessionRegistryConcurrencyTest, RacingFirstRequestsForOneTopologyMakeOneState)
{
	// A slow factory widens the window in which the requests race.
	const TranscodingSession::StateFactory stubs = QuillonTest::stubFactory(log);
	std::atomic<int> inFactory{0};
	TranscodingManagerImpl registry([&](const Vornex::Tindral::Logging::Tag& tag, const InitRequest& r,
		const Vornex::Foundation::AutoPtr<LiveTopology>& topology, const TranscodingOptions& options)
	{
		++inFactory;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		return stubs(tag, r, topology, options);
	});
	const String id = registry.initLiveTranscoding(request("client"), MediaInfo::Ptr()).playbackId;
	ASSERT_FALSE(id.empty());

	std::mutex gate;
	std::condition_variable opened;
	bool open = false;
	std::atomic<int> served{0};
	std::vector<std::thread> workers;
	for (int i = 0; i < 8; ++i)
	{
		workers.emplace_back([&, i]
		{
			{
				std::unique_lock<std::mutex> lock(gate);
				opened.wait(lock, [&] { return open; });
			}
			if (registry.getSegment(id, i % 2 ? "mx0-pl0" : "mx1-pl0-alt", i / 2))
				++served;
		});
	}
	{
		std::lock_guard<std::mutex> lock(gate);
		open = true;
	}
	opened.notify_all();
	for (std::thread& worker : workers)
		worker.join();
	EXPECT_EQ(served.load(), 8);
	EXPECT_EQ(inFactory.load(), 1);
	std::lock_guard<std::mutex> guard(log->mutex);
	EXPECT_EQ(log->createdTags.size(), 1u);
}

TEST_F(SessionRegistryConcurrencyTest, AStateThatCannotAnswerItsErrorHoldsUpOnlyTheCloseThatAsks)
{
	TranscodingManagerImpl registry(QuillonTest::stubFactory(log));
	const String id = registry.initLiveTranscoding(request("client"), MediaInfo::Ptr()).playbackId;
	ASSERT_TRUE(registry.getSegment(id, "mx0-pl0", 0));
	// The stand-in state answers its error under the log's lock, as a real
	// one does under its pipeline's lock, which a stuck pipeline holds.
	std::unique_lock<std::mutex> stuck(log->mutex);
	auto closing = std::async(std::launch::async, [&] { return registry.closeLiveTranscoding(id, "user"); });
	auto starting = std::async(std::launch::async, [&]
	{
		return registry.initLiveTranscoding(request("other"), MediaInfo::Ptr()).playbackId;
	});
	ASSERT_EQ(starting.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a later start waits for the close";
	EXPECT_FALSE(starting.get().empty());
	stuck.unlock();
	ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
	closing.get();
	registry.closeAllSessions();
}

TEST_F(SessionRegistryConcurrencyTest, AStateThatCannotShutDownHoldsUpOnlyTheCloseOfAll)
{
	TranscodingManagerImpl registry(QuillonTest::stubFactory(log));
	const String id = registry.initLiveTranscoding(request("client"), MediaInfo::Ptr()).playbackId;
	ASSERT_TRUE(registry.getSegment(id, "mx0-pl0", 0));
	// Declared first, so that a failed check lets go of the state before
	// the calls are waited for.
	std::future<void> closing;
	std::future<Segment::Ptr> asking;
	// The stand-in state shuts down under the log's lock, as a real one does
	// under its pipeline's lock, which a stuck pipeline holds.
	std::unique_lock<std::mutex> stuck(log->mutex);
	closing = std::async(std::launch::async, [&] { registry.closeAllSessions(); });
	for (int i = 0; i < 2000 && log->shutDownsBegun.load() == 0; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	ASSERT_EQ(1, log->shutDownsBegun.load());
	// The shut-down waits; other requests are answered meanwhile.
	asking = std::async(std::launch::async, [&] { return registry.getSegment(id, "mx0-pl0", 1); });
	ASSERT_EQ(asking.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a request waits for the shut-down";
	EXPECT_FALSE(asking.get());
	stuck.unlock();
	ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
	closing.get();
	std::lock_guard<std::mutex> guard(log->mutex);
	EXPECT_EQ(1, log->shutDowns);
}

TEST_F(SessionRegistryConcurrencyTest, StartsRequestsClosesAndCloseAllRunTogether)
{
	TranscodingManagerImpl registry(QuillonTest::stubFactory(log));
	// Idle stops race with the rest as well.
	TranscodingManagerImpl::Limits limits = TranscodingManagerImpl::Limits::fromSettings();
	limits.idleTime = std::chrono::milliseconds(1);
	registry.setLimits(limits);
	std::atomic<bool> stop{false};
	auto run = std::async(std::launch::async, [&]
	{
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; ++t)
		{
			threads.emplace_back([&, t]
			{
				for (int round = 0; round < 40; ++round)
				{
					// Two threads share each client, so starts end each other's sessions.
					const String id = registry.initLiveTranscoding(request("client" + std::to_string(t % 2)),
						MediaInfo::Ptr()).playbackId;
					registry.getSegment(id, "mx0-pl0", round % 3);
					registry.getSegmentLength(id, "mx0-pl0");
					registry.hasError(id);
					if (round % 5 == 0)
						registry.keepSessionOpen(id);
					if (round % 4 == 0)
						registry.prepareSegment(id, 3.5, "user");
					registry.closeLiveTranscoding(id, "user");
				}
			});
		}
		threads.emplace_back([&]
		{
			while (!stop)
			{
				registry.stopIdleSessions();
				registry.closeAllSessions();
				registry.liveSessions().sessions();
			}
		});
		for (int t = 0; t < 4; ++t)
			threads[t].join();
		stop = true;
		threads.back().join();
	});
	ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a deadlock";
	registry.closeAllSessions();
	EXPECT_TRUE(registry.liveSessions().sessions()->empty());
	std::lock_guard<std::mutex> guard(log->mutex);
	EXPECT_FALSE(log->createdTags.empty());
	EXPECT_EQ(static_cast<std::size_t>(log->shutDowns), log->createdTags.size());
}

} // namespace
