#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"

#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Subtitles/CharsetDetector.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

String realPath(const String& path)
{
	char resolved[PATH_MAX];
	if (path.empty() || !::realpath(path.c_str(), resolved))
		return String();
	return String(resolved);
}

} // namespace

bool SubtitleFileAccess::isReadable(const String& path)
{
	return !readablePath(path).empty();
}

String SubtitleFileAccess::readablePath(const String& path)
{
	return pathInShares(path, nullptr);
}

bool SubtitleFileAccess::isReadableBy(const String& path, const String& userId)
{
	return !pathInShares(path, &userId).empty();
}

String SubtitleFileAccess::pathInShares(const String& path, const String* userId)
{
	String real = realPath(path);
	if (real.empty() || !Foundation::FileUtil::isRegularFile(real))
		return String();
	Model::Share::List shares;
	try
	{
		shares = Model::ShareManager::instance()->allShares();
	}
	catch (const Poco::Exception&)
	{
		return String();
	}
	for (const Model::Share::Ptr& share : shares)
	{
		if (userId && !share->checkAccess(*userId))
			continue;
		String root = realPath(share->bookmark().resolvePath(false));
		if (root.empty())
			continue;
		if (root != "/")
			root += '/';
		if (real.compare(0, root.size(), root) == 0)
			return real;
	}
	return String();
}

String SubtitleFileAccess::readText(const String& path, const String& charset, std::uint64_t maxBytes)
{
	// One read serves the detector and the conversion; the file is opened
	// only when it is a regular file, and never waited for.
	std::string bytes;
	if (!Foundation::FileUtil::readRegularFile(path, static_cast<std::size_t>(maxBytes), bytes))
		return String();
	String encoding = charset;
	if (encoding.empty())
		encoding = CharsetDetector::detectCharset(bytes.data(),
			std::min<std::uint64_t>(bytes.size(), CharsetDetector::MAX_BYTES));
	String text = String::withEncoding(bytes.data(), bytes.size(), encoding);
	// A byte-order mark is no text: UTF-16 input keeps it as U+FEFF.
	text.replaceAll("\xEF\xBB\xBF", "");
	return text;
}

} } } // namespace Vornex::Tindral::Subtitles
