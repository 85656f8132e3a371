#ifndef QuillonTest_FakeMediaAnalyzer_INCLUDED
#define QuillonTest_FakeMediaAnalyzer_INCLUDED

// A media analyzer whose answers a test scripts per file: a record and a
// picture at once, an error, nothing (a hang), an answer held back until
// the test opens a gate, or a call that itself does not return until then
// (a pipeline that does not start, a seek that does not end); its cancel may
// hang until the test lets it go; it may go on writing to a record it
// answered until it is cancelled, as streaming threads do. Every analyze and
// cancel is recorded, and every record answered.

#include "Vornex/Foundation/Future.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/MediaInfoCreator.h"
#include "Vornex/Tindral/Transcoding/BufferImage.h"
#include "Vornex/Tindral/Transcoding/MediaAnalyzer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {

using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::Value;
using Vornex::Tindral::Transcoding::BufferImage;
using Vornex::Tindral::Transcoding::Image;
using Vornex::Tindral::Transcoding::MediaAnalyzer;

struct Script
	/// What the analyzer of one file answers to each analyze.
{
	enum Kind
	{
		ANSWER,   /// the record (and picture) at once
		ERROR,    /// an error text
		HANG,     /// nothing until cancelled
		GATED,    /// the record once the test opens the file's gate
		STUCK     /// the call itself returns only once the test opens the gate
	};

	Kind first = ANSWER;
	Kind second = ANSWER;        /// for a second analyze
	double duration = 10.0;      /// < 0: no "Duration"
	bool video = true;
	int width = 64;              /// of the picture; 0 for none
	int height = 36;
	std::vector<std::string> errors;
	bool missingPlugin = false;
	bool stuckCancel = false;    /// cancel returns only after releaseCancels
	bool writesOn = false;       /// the first record answered changes until cancel
};

inline MediaInfo::Ptr makeRecord(const Script& script, int pass)
{
	MediaInfo::Ptr record(new MediaInfo);
	if (script.duration >= 0)
		record->setProperty(MediaInfo::PROP_DURATION, Value(script.duration));
	record->setProperty("Pass", Value(pass));
	if (script.video)
	{
		MediaInfo::Stream::Ptr video(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video0"));
		video->setProperty(MediaInfo::PROP_WIDTH, Value(script.width));
		video->setProperty(MediaInfo::PROP_MIME_TYPE, Value("video/x-h264"));
		video->setProperty(MediaInfo::PROP_H264_PROFILE, Value("high"));
		video->setProperty(MediaInfo::PROP_H264_LEVEL, Value("4"));
		record->addStream(video);
	}
	MediaInfo::Stream::Ptr audio(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio0"));
	audio->setProperty(MediaInfo::PROP_CHANNELS, Value(2));
	if (script.missingPlugin)
	{
		audio->setProperty(MediaInfo::PROP_MISSING_PLUGIN, Value(true));
		audio->setProperty(MediaInfo::PROP_CODEC_DESCRIPTION_SHORT, Value("Fake"));
		audio->setProperty(MediaInfo::PROP_CAPS, Value("audio/x-quillon-none"));
	}
	record->addStream(audio);
	for (const std::string& error: script.errors)
		record->errors->insert(error);
	return record;
}

class FakeAnalyzers
	/// The scripts, gates and call records of one test.
{
public:
	struct Call
	{
		std::string path;
		double offset;
		MediaAnalyzer::BitrateMode mode;
	};

	void script(const std::string& path, const Script& script)
	{
		std::lock_guard<std::mutex> lock(mutex);
		scripts[path] = script;
	}

	Vornex::Tindral::Model::MediaInfoCreator::AnalyzerFactory factory();

	struct Gated
	{
		Vornex::Foundation::Future<MediaAnalyzer::Result> future;
		MediaInfo::Ptr record;
		Script script;
	};

	void open(const std::string& path);
		/// Answers the gated analyses of the file, now and from now on.

	bool waitForCalls(size_t count, int milliseconds = 5000)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return calls.size() >= count; });
	}

	std::vector<Call> allCalls()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return calls;
	}

	size_t callsFor(const std::string& path)
	{
		std::lock_guard<std::mutex> lock(mutex);
		size_t n = 0;
		for (const Call& call: calls)
			n += call.path == path;
		return n;
	}

	bool waitUntilNoneStuck(int milliseconds = 5000)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stuck == 0; });
	}

	void releaseCancels()
	{
		std::lock_guard<std::mutex> lock(mutex);
		cancelsReleased = true;
		changed.notify_all();
	}

	bool waitForCancelsDone(int count, int milliseconds = 5000)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return cancelsDone >= count; });
	}

	std::vector<MediaInfo::Ptr> answeredRecords(const std::string& path)
	{
		std::lock_guard<std::mutex> lock(mutex);
		return answered[path];
	}

	int cancels = 0;
	int cancelsDone = 0;
	bool cancelsReleased = false;
	std::map<std::string, std::vector<MediaInfo::Ptr> > answered;
	int stuck = 0;
		/// Calls held inside analyze() now.
	std::mutex mutex;
	std::condition_variable changed;
	std::map<std::string, Script> scripts;
	std::map<std::string, bool> opened;
	std::map<std::string, std::vector<Gated> > gated;
	std::vector<Call> calls;
};

class FakeAnalyzer: public MediaAnalyzer
{
public:
	FakeAnalyzer(FakeAnalyzers& owner, const std::string& path): _owner(owner), _path(path), _passes(0)
	{
	}

	~FakeAnalyzer() override
	{
		stopWriting();
	}

	Vornex::Foundation::Future<Result> analyze(double offset, BitrateMode mode) override
	{
		Vornex::Foundation::Future<Result> future;
		Script script;
		{
			std::lock_guard<std::mutex> lock(_owner.mutex);
			script = _owner.scripts[_path];
			_owner.calls.push_back(FakeAnalyzers::Call{_path, offset, mode});
			_owner.changed.notify_all();
		}
		{
			// cancel() may come from another thread while a call runs
			std::lock_guard<std::mutex> lock(_currentMutex);
			if (_current.holder())
			{
				_current.setCancelled();
				_current.notify();
			}
			_current = future;
		}
		const int pass = ++_passes;
		const Script::Kind kind = pass == 1 ? script.first : script.second;
		if (kind == Script::ANSWER)
		{
			const MediaInfo::Ptr record = makeRecord(script, pass);
			{
				std::lock_guard<std::mutex> lock(_owner.mutex);
				_owner.answered[_path].push_back(record);
			}
			if (script.writesOn && pass == 1)
				startWriting(record);
			answer(future, script, record, &_recordMutex);
		}
		else if (kind == Script::ERROR)
		{
			future.setError("Fake analysis failed");
			future.notify();
		}
		else if (kind == Script::STUCK)
		{
			{
				std::unique_lock<std::mutex> lock(_owner.mutex);
				++_owner.stuck;
				_owner.changed.wait(lock, [&] { return _owner.opened[_path]; });
			}
			answer(future, script, pass);
			std::lock_guard<std::mutex> lock(_owner.mutex);
			--_owner.stuck;
			_owner.changed.notify_all();
		}
		else if (kind == Script::GATED)
		{
			std::unique_lock<std::mutex> lock(_owner.mutex);
			if (_owner.opened[_path])
			{
				lock.unlock();
				answer(future, script, pass);
			}
			else
			{
				_owner.gated[_path].push_back(FakeAnalyzers::Gated{future, makeRecord(script, pass), script});
			}
		}
		return future;
	}

	static void answer(Vornex::Foundation::Future<Result>& future, const Script& script, int pass)
	{
		answer(future, script, makeRecord(script, pass));
	}

	static void answer(Vornex::Foundation::Future<Result>& future, const Script& script, const MediaInfo::Ptr& record,
		std::mutex* writing = nullptr)
		/// writing: held by whatever still writes to the record.
	{
		BufferImage image(Image::BGRx, script.width, script.width ? script.height : 0);
		Result* result = new Result(image, 0.0, record);
		{
			std::unique_lock<std::mutex> lock;
			if (writing)
				lock = std::unique_lock<std::mutex>(*writing);
			result->mediaInfoAtAnswer = record->deepCopy();
		}
		future.holder()->setData(result);
		future.notify();
	}

	void analyzeWillTimeOut() override
	{
	}

	void cancel() override
	{
		{
			std::unique_lock<std::mutex> lock(_owner.mutex);
			++_owner.cancels;
			if (_owner.scripts[_path].stuckCancel)
				_owner.changed.wait(lock, [&] { return _owner.cancelsReleased; });
		}
		stopWriting();
		{
			std::lock_guard<std::mutex> lock(_currentMutex);
			_current.setCancelled();
			_current.notify();
		}
		std::lock_guard<std::mutex> lock(_owner.mutex);
		++_owner.cancelsDone;
		_owner.changed.notify_all();
	}

	void setLoggingTag(const Vornex::Tindral::Logging::Tag&) override
	{
	}

private:
	void startWriting(const MediaInfo::Ptr& record)
		/// A late tag, again and again: the record's properties change shape.
	{
		std::lock_guard<std::mutex> lock(_writerMutex);
		_writer = std::thread([this, record]
		{
			for (int i = 0; !_stopWriting.load(); ++i)
			{
				{
					std::lock_guard<std::mutex> lock(_recordMutex);
					if (i % 2 == 0)
						record->setProperty("Late", Value(i));
					else
						record->removeProperty("Late");
				}
				std::this_thread::yield();
			}
		});
	}

	void stopWriting()
	{
		_stopWriting = true;
		std::lock_guard<std::mutex> lock(_writerMutex);
		if (_writer.joinable())
			_writer.join();
	}

	FakeAnalyzers& _owner;
	std::string _path;
	int _passes;
	std::mutex _currentMutex;
	Vornex::Foundation::Future<Result> _current;
	std::mutex _recordMutex;
	std::mutex _writerMutex;
	std::thread _writer;
	std::atomic<bool> _stopWriting{false};
};

inline Vornex::Tindral::Model::MediaInfoCreator::AnalyzerFactory FakeAnalyzers::factory()
{
	return [this](const Vornex::Foundation::String& path, bool, bool, Image::Format) {
		return MediaAnalyzer::Ptr(new FakeAnalyzer(*this, path));
	};
}

inline void FakeAnalyzers::open(const std::string& path)
{
	std::vector<Gated> waiting;
	{
		std::lock_guard<std::mutex> lock(mutex);
		opened[path] = true;
		waiting.swap(gated[path]);
		changed.notify_all();
	}
	for (Gated& entry: waiting)
		FakeAnalyzer::answer(entry.future, entry.script, entry.record);
}

} // namespace QuillonTest

#endif // QuillonTest_FakeMediaAnalyzer_INCLUDED
