// libFuzzer target: music files as the audio analysis reads them. The first
// byte picks the file name's extension, the rest is the file.

#include "Vornex/Tindral/Model/AudioAnalyzer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

const char* const extensions[] = {"mp3", "m4a", "flac", "ogg"};

struct TemporaryFolder
	/// The one input file's folder, removed when the fuzzer exits.
{
	TemporaryFolder()
	{
		const char* base = std::getenv("TMPDIR");
		path = std::string(base && *base ? base : "/tmp") + "/quillon-audio-fuzz-XXXXXX";
		if (!::mkdtemp(&path[0]))
			std::abort();
	}

	~TemporaryFolder()
	{
		for (const char* extension : extensions)
			std::remove((path + "/input." + extension).c_str());
		::rmdir(path.c_str());
	}

	std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static const TemporaryFolder folder;
	if (size == 0)
		return 0;
	const std::string path = folder.path + "/input." + extensions[data[0] % 4];
	std::FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
		std::abort();
	std::fwrite(data + 1, 1, size - 1, file);
	std::fclose(file);
	const Vornex::Tindral::Model::MediaInfo::Ptr info =
		Vornex::Tindral::Model::AudioAnalyzer::instance().analyze(path, data[0] & 4);
	if (!info.isNull() && (info->streams->size() != 1 || !info->hasProperty(Vornex::Tindral::Model::MediaInfo::PROP_DURATION)))
		std::abort();
	return 0;
}
