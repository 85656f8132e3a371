#ifndef QuillonTest_HlsPlaylistChecker_INCLUDED
#define QuillonTest_HlsPlaylistChecker_INCLUDED

#include <map>
#include <string>
#include <vector>

namespace QuillonTest {

class HlsPlaylistChecker
	/// Reads an HLS playlist (RFC 8216) and lists what breaks its rules: the
	/// "#EXTM3U" first line, attribute-list syntax, the tags each kind of
	/// playlist allows and needs, the compatibility version the tags used
	/// ask for, target duration against every rounded EXTINF, the master
	/// tags' required attributes and group references, and URIs that do not
	/// resolve against the playlist's own address. It records what tests
	/// judge further, every URI resolved to an absolute one.
{
public:
	typedef std::map<std::string, std::string> Attributes; ///< values as written, quotes removed

	struct Segment
	{
		double duration = 0;
		std::string uri;
	};

	struct Variant
	{
		Attributes attributes;
		std::string uri;
	};

	void run(const std::string& text, const std::string& baseUri);
		/// Checks text, the playlist fetched from baseUri.

	std::vector<std::string> faults;
	bool isMaster = false;
	int version = 1; ///< as declared, 1 when absent
	long long targetDuration = -1;
	long long mediaSequence = 0;
	bool iFramesOnly = false;
	bool ended = false; ///< has "#EXT-X-ENDLIST"
	std::string map; ///< the EXT-X-MAP URI
	std::vector<Segment> segments;
	std::vector<Variant> variants; ///< EXT-X-STREAM-INF, URI from the next line
	std::vector<Variant> iFrameVariants; ///< EXT-X-I-FRAME-STREAM-INF
	std::vector<Attributes> renditions; ///< EXT-X-MEDIA, "URI" resolved

	std::string allFaults() const;

	static bool parseAttributes(const std::string& text, Attributes& attributes, std::map<std::string, bool>& quoted);
		/// Splits an attribute list; false on a malformed list or a
		/// repeated name. quoted tells which values were quoted strings.

private:
	void fault(std::size_t line, const std::string& text);
	std::string resolve(std::size_t line, const std::string& uri);
	void needVersion(std::size_t line, int least, const char* what);

	std::string _base;
};

} // namespace QuillonTest

#endif // QuillonTest_HlsPlaylistChecker_INCLUDED
