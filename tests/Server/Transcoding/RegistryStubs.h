#ifndef QuillonTest_RegistryStubs_INCLUDED
#define QuillonTest_RegistryStubs_INCLUDED

// Stand-ins for the session registry's tests: segment states that record
// what they are asked and hand out finished segments, a media information
// service with a stored and a fresh record, and a record of a small movie.

#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "LivePeerSupport.h"
#include "ScriptedTranscoder.h"

#include <Poco/Exception.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QuillonTest {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::String;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using Vornex::Tindral::Transcoding::LiveTopology;
using Vornex::Tindral::Transcoding::Segment;
using Vornex::Tindral::Transcoding::TranscodingState;

// What the stand-in states saw, shared by all states of one test.
struct StateLog
{
	std::mutex mutex;
	std::vector<std::string> createdTags;      // tag text per made state
	std::vector<int> createdTypes;             // topology type per made state
	int shutDowns = 0;
	std::atomic<int> shutDownsBegun{0};        // counted before the lock is taken
	std::vector<std::string> prepared;         // "playlist/index" of create requests
	bool failNext = false;
	std::string errorText;                     // what every state reports
};

class StubState: public TranscodingState
{
public:
	StubState(const Tag& tag, const AutoPtr<LiveTopology>& topology, const std::shared_ptr<StateLog>& log):
		TranscodingState(tag, new ScriptedTranscoder, topology->segmentDuration),
		_log(log)
	{
	}

	using TranscodingState::error;

	void newData(const PlaylistNames&, const Data&) override {}
	void eos(const PlaylistNames&) override {}
	void error(const String&) override {}
	void receivedSample(const PlaylistNames&, unsigned long) override {}

	Segment::Ptr getSegment(const String& playlist, int index, bool create) override
	{
		if (create)
		{
			std::lock_guard<std::mutex> guard(_log->mutex);
			_log->prepared.push_back(std::string(playlist) + "/" + std::to_string(index));
		}
		Segment::Ptr segment(new Segment(index, playlist, 0));
		Segment::Data bytes;
		bytes->assign(4, 'x');
		segment->addData(bytes, true);
		return segment;
	}

	bool error() const override { return !errorMessage().empty(); }

	String errorMessage() const override
	{
		std::lock_guard<std::mutex> guard(_log->mutex);
		return _log->errorText;
	}

	void shutDown() override
	{
		++_log->shutDownsBegun;
		std::lock_guard<std::mutex> guard(_log->mutex);
		++_log->shutDowns;
	}

private:
	std::shared_ptr<StateLog> _log;
};

class MediaInfoDouble: public MediaInfoService
{
public:
	MediaInfo::Ptr getMediaInfo(const FileInfo&, bool allowAnalysis, bool rejectIncomplete) override
	{
		std::lock_guard<std::mutex> guard(mutex);
		calls.push_back(std::make_pair(allowAnalysis, rejectIncomplete));
		return rejectIncomplete ? fresh : stored;
	}

	void cancelCreate(const String&) override {}

	MediaInfo::Ptr stored;
	MediaInfo::Ptr fresh;
	std::vector<std::pair<bool, bool> > calls;
	std::mutex mutex;
};

inline MediaInfo::Ptr movie(double duration = 30.0, bool audioOnly = false)
{
	return h264AacRecord(duration, "video0", "audio0", audioOnly);
}

inline Vornex::Tindral::Transcoding::TranscodingSession::StateFactory stubFactory(const std::shared_ptr<StateLog>& log)
	/// Makes StubStates; throws once when failNext is set.
{
	return [log](const Tag& tag, const Vornex::Tindral::Transcoding::TranscodingService::InitRequest&,
		const AutoPtr<LiveTopology>& topology, const Vornex::Tindral::Transcoding::TranscodingOptions&)
		-> AutoPtr<TranscodingState>
	{
		std::lock_guard<std::mutex> guard(log->mutex);
		if (log->failNext)
		{
			log->failNext = false;
			throw Poco::IOException("no transcoder");
		}
		log->createdTags.push_back(tag.text());
		log->createdTypes.push_back(topology->type);
		return new StubState(tag, topology, log);
	};
}

} // namespace QuillonTest

#endif
