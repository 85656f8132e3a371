#ifndef QuillonTest_Transcoding_AnalysisTask_INCLUDED
#define QuillonTest_Transcoding_AnalysisTask_INCLUDED

// Drives a MediaAnalyzer the way the metadata store's analysis task does:
// a first request (fast bit rates), a second one halfway into a long file
// for a better snapshot, the same waits, always ending with cancel. The
// description is read only once the analyzer is gone, so no streaming
// thread writes to it any more.

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Tindral/Logging/Tag.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Transcoding/MediaAnalyzer.h"

#include <Poco/Exception.h>

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace QuillonTest {

struct AnalysisOutcome
{
	enum Status
	{
		DONE,      /// a result came
		FAILED,    /// the future carried an error (cancelled included)
		TOO_LONG   /// the future was still open after the waits
	};

	Status status = TOO_LONG;
	std::string error;
	Vornex::Tindral::Model::MediaInfo::Ptr info;
	Vornex::Tindral::Transcoding::BufferImage image{Vornex::Tindral::Transcoding::Image::BGRx, 0, 0};
	double position = 0.0;
	bool secondTaken = false;
	double seconds = 0.0;   /// until the task's last call
	bool deleted = false;   /// the analyzer was destroyed afterwards

	Json::Value toJson() const
	{
		Json::Value json;
		json["status"] = status == DONE ? "done" : status == FAILED ? "failed" : "tooLong";
		json["error"] = error;
		json["seconds"] = seconds;
		json["secondRequestTaken"] = secondTaken;
		json["deleted"] = deleted;
		json["snapshot"]["width"] = image.width();
		json["snapshot"]["height"] = image.height();
		json["snapshot"]["position"] = position;
		Vornex::Tindral::Model::JsonSerializer::serializeMediaInfo(info, json["mediaInfo"]);
		return json;
	}
};

struct AnalysisTimes
	/// The task's waits, in milliseconds.
{
	int first = 30000;
	int afterTimeOut = 1500;
	int second = 10000;
};

namespace Private {

inline std::atomic<int>& deletedAnalyzers()
{
	static std::atomic<int> count{0};
	return count;
}

inline void analyzerDeleted(void*)
{
	++deletedAnalyzers();
}

} // namespace Private

inline bool waitForAnalyzerDeletion(Vornex::Foundation::AutoPtr<Vornex::Tindral::Transcoding::MediaAnalyzer>& analyzer,
	int milliseconds = 15000)
	/// Releases the caller's reference and waits until the analyzer is gone.
{
	const int before = Private::deletedAnalyzers();
	analyzer->deleteEvent().registerCallback(
		Vornex::Foundation::Callback<void, Vornex::Foundation::TypeList<void*, Vornex::Foundation::NullType> >(
			&Private::analyzerDeleted));
	analyzer = nullptr;
	for (int waited = 0; waited < milliseconds && Private::deletedAnalyzers() == before; waited += 20)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	return Private::deletedAnalyzers() != before;
}

inline AnalysisOutcome runAnalysisTask(const std::string& path, const AnalysisTimes& times = AnalysisTimes())
{
	using namespace Vornex::Tindral::Transcoding;
	using Vornex::Foundation::AutoPtr;
	using Vornex::Foundation::Future;

	AnalysisOutcome outcome;
	const auto start = std::chrono::steady_clock::now();
	AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(path, false, true, Image::BGRx);
	analyzer->setLoggingTag(Vornex::Tindral::Logging::Tag("analysis test", 0));

	// The shared description may change until cancel returns; the second
	// request is decided on the copy made as the answer went.
	Vornex::Tindral::Model::MediaInfo::Ptr answered;
	const auto take = [&](Future<MediaAnalyzer::Result>& future) -> bool
	{
		// A completed future without an error may still hold no result (a
		// refused seek).
		try
		{
			MediaAnalyzer::Result& result = future.data();
			outcome.info = result.mediaInfo;
			answered = result.mediaInfoAtAnswer;
			outcome.image = result.image;
			outcome.position = result.position;
			return true;
		}
		catch (const Poco::NullPointerException&)
		{
			return false;
		}
	};

	Future<MediaAnalyzer::Result> first = analyzer->analyze(0.0, MediaAnalyzer::Fast);
	first.tryWait(times.first);
	analyzer->analyzeWillTimeOut();
	first.tryWait(times.afterTimeOut);
	if (!first.available())
	{
		outcome.status = AnalysisOutcome::TOO_LONG;
		outcome.error = "File analysis took too long.";
	}
	else if (!first.error().empty())
	{
		outcome.status = AnalysisOutcome::FAILED;
		outcome.error = first.error();
	}
	else if (take(first))
	{
		outcome.status = AnalysisOutcome::DONE;
		const double duration = answered ? answered->duration() : 0.0;
		if (outcome.image.width() > 0 && answered && answered->errors->empty() && duration > 30.0)
		{
			const BufferImage firstImage = outcome.image;
			const double firstPosition = outcome.position;
			Future<MediaAnalyzer::Result> second =
				analyzer->analyze(std::min(static_cast<int>(duration * 0.5), 180), MediaAnalyzer::Precise);
			second.tryWait(times.second);
			analyzer->analyzeWillTimeOut();
			if (second.available() && second.error().empty() && take(second) && outcome.image.width() > 0)
				outcome.secondTaken = true;
			else
			{
				outcome.image = firstImage;
				outcome.position = firstPosition;
				analyzer->cancel();
			}
		}
	}
	else
	{
		outcome.status = AnalysisOutcome::FAILED;
		outcome.error = "No result";
	}
	analyzer->cancel();
	outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	outcome.deleted = waitForAnalyzerDeletion(analyzer);
	return outcome;
}

} // namespace QuillonTest

#endif // QuillonTest_Transcoding_AnalysisTask_INCLUDED
