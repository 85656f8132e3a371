// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Runs the live-streaming request path readers on arbitrary
// request targets.

#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

#include <cstddef>
#include <cstdint>

using Vornex::Foundation::String;
using Vornex::Tindral::Transcoding::PlaylistUtil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const String path(reinterpret_cast<const char*>(data), size);
	String session;
	String name;
	String extension;
	int index = 0;
	if (PlaylistUtil::isSegmentPath(path))
		PlaylistUtil::parseSegmentPath(path, session, name, index, extension);
	if (PlaylistUtil::isPlaylistPath(path))
		PlaylistUtil::parsePlaylistPath(path, session, name, extension);
	if (PlaylistUtil::isKeepSessionPath(path))
		PlaylistUtil::parseKeepSessionPath(path, session);
	PlaylistUtil::parseSegmentFileName(path, extension);
	return 0;
}
