/*
 * Decides whether a path lies inside a shared folder and reads subtitle text as UTF-8. The three
 * path checks all go through pathInShares(), which resolves links and then asks the current share
 * rule for the folders. readText() does not consult the shares, so its callers must check the path
 * first.
 */
#include "Vornex/Tindral/Subtitles/SubtitleFileAccess.h"

#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Tindral/Subtitles/CharsetDetector.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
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

std::mutex ruleMutex;
std::shared_ptr<const SubtitleFileAccess::ShareRule> shareRule;

} // namespace

void SubtitleFileAccess::setShareRule(ShareRule rule)
{
	// Declared before the lock, so the old rule, swapped into it, is released only after the mutex
	// is unlocked.
	std::shared_ptr<const ShareRule> next;
	if (rule)
		next = std::make_shared<const ShareRule>(std::move(rule));
	std::lock_guard<std::mutex> lock(ruleMutex);
	shareRule.swap(next);
}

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
	std::shared_ptr<const ShareRule> rule;
	{
		// The pointer is copied under the lock and the rule called outside it, so a slow rule does
		// not hold up setShareRule(), and the copy keeps the rule alive.
		std::lock_guard<std::mutex> lock(ruleMutex);
		rule = shareRule;
	}
	if (!rule)
		return String();
	Foundation::List<String> folders;
	try
	{
		folders = (*rule)(userId);
	}
	catch (const Poco::Exception&)
	{
		return String();
	}
	for (const String& folder : folders)
	{
		String root = realPath(folder);
		if (root.empty())
			continue;
		// The slash keeps the folder "/srv/sub" from matching "/srv/subs/a.srt". The root folder
		// already ends in one.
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
	// Byte-order marks are removed after the conversion, when they have the single UTF-8 form
	// searched for below.
	String text = String::withEncoding(bytes.data(), bytes.size(), encoding);
	// A byte-order mark is no text: UTF-16 input keeps it as U+FEFF.
	text.replaceAll("\xEF\xBB\xBF", "");
	return text;
}

} } } // namespace Vornex::Tindral::Subtitles
