#ifndef QuillonTest_LivePeerSupport_INCLUDED
#define QuillonTest_LivePeerSupport_INCLUDED

// Shared by the tests of live transcoding: a small movie and the record the
// analysis gives it, a segment read as an HTTP worker reads it, and what a
// session leaves behind in this process (encoder programs, shared memory,
// threads, files).

#include "Vornex/Tindral/External/SharedMemoryManager.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/Segment.h"

#include "EngineLoops.h"

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace QuillonTest {

inline std::string makeH264AacMovie(const std::string& path, int seconds)
	/// H.264 High 320x240 at 10 fps with a 2 s GOP and stereo AAC, made
	/// with ffmpeg; returns its path.
{
	const std::string duration = std::to_string(seconds);
	return makeWithFfmpeg(path, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=" + duration, "-f",
		"lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration, "-c:v", "libx264", "-profile:v",
		"high", "-preset", "ultrafast", "-g", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"});
}

inline Vornex::Tindral::Model::MediaInfo::Ptr h264AacRecord(double duration, const std::string& videoName,
	const std::string& audioName, bool audioOnly = false)
	/// The record the analysis gives such a movie, with the given stream
	/// names.
{
	using Vornex::Tindral::Model::MediaInfo;
	MediaInfo::Ptr info(new MediaInfo);
	info->setProperty(MediaInfo::PROP_DURATION, duration);
	if (!audioOnly)
	{
		MediaInfo::Stream::Ptr video(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, videoName));
		video->setProperty(MediaInfo::PROP_MIME_TYPE, "video/x-h264");
		video->setProperty(MediaInfo::PROP_WIDTH, 320.0);
		video->setProperty(MediaInfo::PROP_HEIGHT, 240.0);
		video->setProperty(MediaInfo::PROP_H264_PROFILE, "high");
		video->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, true);
		info->addStream(video);
	}
	MediaInfo::Stream::Ptr audio(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, audioName));
	audio->setProperty(MediaInfo::PROP_MIME_TYPE, "audio/mpeg");
	audio->setProperty(MediaInfo::PROP_CHANNELS, 2.0);
	info->addStream(audio);
	return info;
}

inline std::string readAll(const Vornex::Tindral::Transcoding::Segment::Ptr& segment, bool& cancelled)
	/// As an HTTP worker reads: from the count it has until Finished or
	/// GaveUp (cancelled, too); at most 12 reader waits.
{
	using Vornex::Tindral::Transcoding::Segment;
	std::string bytes;
	cancelled = true;
	if (!segment)
		return bytes;
	for (int timeouts = 0; timeouts < 12;)
	{
		Segment::GetDataResult result;
		Vornex::Foundation::Buffer data = segment->getDataFromOffset(bytes.size(), result);
		bytes.append(data.data().begin(), data.data().end());
		if (result == Segment::Finished || result == Segment::GaveUp)
		{
			cancelled = result == Segment::GaveUp || segment->cancelled();
			return bytes;
		}
		if (result == Segment::TimedOut)
			++timeouts;
	}
	return bytes;
}

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return true;
}

inline std::vector<std::string> processesOfOurs()
	/// This process and the encoder programs it started.
{
	std::vector<std::string> pids{"self"};
	const std::string self = std::to_string(::getpid());
	if (DIR* dir = ::opendir("/proc"))
	{
		while (dirent* entry = ::readdir(dir))
		{
			std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
			std::string pid, comm, state, parent;
			if (stat >> pid >> comm >> state >> parent && parent == self && comm == "(Grallis)" && state != "Z")
				pids.push_back(pid);
		}
		::closedir(dir);
	}
	return pids;
}

inline std::set<std::string> mappedSegments()
	/// Shared memory segments of ours that these processes map, but this
	/// process's pool.
{
	using Vornex::Tindral::External::SharedMemoryManager;
	std::set<std::string> names;
	const std::string own = SharedMemoryManager::instance().ownSegmentNames();
	for (const std::string& pid : processesOfOurs())
	{
		std::ifstream maps("/proc/" + pid + "/maps");
		for (std::string line; std::getline(maps, line);)
		{
			const std::size_t at = line.find("/dev/shm/");
			if (at == std::string::npos)
				continue;
			std::string name = line.substr(at + 9);
			name = name.substr(0, name.find(' '));
			if (SharedMemoryManager::isValidName(name.c_str()) && own.find(name) == std::string::npos)
				names.insert(name);
		}
	}
	return names;
}

inline std::set<std::string> segmentsLeft(const std::set<std::string>& names)
	/// Those of the named shared memory segments that still exist.
{
	std::set<std::string> left;
	for (const std::string& name : names)
	{
		if (::access(("/dev/shm/" + name).c_str(), F_OK) == 0)
			left.insert(name);
	}
	return left;
}

inline std::string threadNames()
{
	std::string names;
	if (DIR* dir = ::opendir("/proc/self/task"))
	{
		while (dirent* entry = ::readdir(dir))
		{
			std::string name;
			std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
			names += name + " ";
		}
		::closedir(dir);
	}
	return names;
}

inline std::set<std::string> filesIn(const std::string& folder)
{
	std::set<std::string> names;
	std::error_code error;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
		names.insert(entry.path().string());
	return names;
}

} // namespace QuillonTest

#endif
