// Loads subtitle files through SubtitleLoader::load and prints, per file,
// the milliseconds it took and the number of cues: the measuring side of
// scripts/bench-subtitle-load.sh. Each file's folder is shared for the run.
#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Tindral/Model/FileSystemShare.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "QuillonTest/SubtitleShares.h"
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

#include <Poco/Path.h>

#include <chrono>
#include <cstdio>

using namespace Vornex::Tindral::Subtitles;

// Times one load per file named on the command line. Each round makes the file's folder the only
// share, asks the loaders in registry order for references and keeps the first, then loads it.
// Finding the reference is outside the measured time. A load that returns nothing prints 0 cues
// and makes the exit status 1, but the remaining files are still measured.
int main(int argc, char** argv)
{
	// Set before gst_init, which reads the plugin paths.
	setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
	setenv("GST_PLUGIN_PATH_1_0", "", 1);
	gst_init(nullptr, nullptr);
	QuillonTest::readSubtitlesFromShares();
	auto* shares = Vornex::Tindral::Model::ShareManager::instance();
	int status = 0;
	for (int i = 1; i < argc; ++i)
	{
		Poco::Path path(argv[i]);
		path.makeAbsolute();
		std::string folder = path.parent().toString();
		shares->clearShares();
		shares->addShare(new Vornex::Tindral::Model::FileSystemShare("bench", "bench", "",
			Vornex::Foundation::Bookmark::withPath(folder, folder), {}, true));
		SubtitleReference reference;
		for (SubtitleLoader* loader : SubtitleLoader::getAllLoaders())
		{
			for (const SubtitleReference& found : loader->analyzeFile(path))
			{
				// A SAMI file can give several references, one per class; the first stands for the
				// file.
				if (reference.type == SubtitleReference::TYPE_NONE)
					reference = found;
			}
		}
		auto start = std::chrono::steady_clock::now();
		SubtitleData::Ptr data = SubtitleLoader::load(reference, "");
		double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		if (!data)
			status = 1;
		std::printf("%s %.1f %zu\n", argv[i], ms, data ? data->buffers.size() : std::size_t(0));
	}
	return status;
}
