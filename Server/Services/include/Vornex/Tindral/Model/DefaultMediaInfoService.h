#ifndef Vornex_Tindral_Model_DefaultMediaInfoService_INCLUDED
#define Vornex_Tindral_Model_DefaultMediaInfoService_INCLUDED

#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/MediaInfoCreator.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Model {

class DefaultMediaInfoService: public MediaInfoService
	/// The server's media information: a file's record from the metadata
	/// store (by key, then by content hash), else from a new analysis,
	/// which is then stored. A record with a video stream gets the file's
	/// subtitle tracks (external files, then supported embedded streams) as
	/// "subref<n>" pseudo-streams on every call; they are never stored.
	///
	/// No thread of its own: a call that analyses blocks its caller for the
	/// analysis limits of MediaInfoCreator.
	///
	///     MediaInfoService::setInstance(&DefaultMediaInfoService::instance());
	///     ...
	///     MediaInfoService::setInstance(nullptr);
	///     DefaultMediaInfoService::instance().cancelAll();
	///     DefaultMediaInfoService::releaseInstance();
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("core.mediaInfo")

public:
	static DefaultMediaInfoService& instance();
		/// Made on first use with the GStreamer analyzer and the blacklist
		/// and store in the application-support folder. Throws
		/// Poco::NotFoundException after releaseInstance().

	static void releaseInstance();
		/// Waits until no caller is inside the service, then deletes it
		/// (creator and blacklist with it).

	DefaultMediaInfoService(MediaInfoStore& store, const MediaInfoCreator::AnalyzerFactory& factory,
		MediaInfoBlacklist::Ptr blacklist, const MediaInfoCreator::Limits& limits);
		/// A service on other parts (tests).
	~DefaultMediaInfoService() override;

	MediaInfo::Ptr getMediaInfo(const Vornex::Foundation::FileInfo& fileInfo, bool analyzeIfNeeded,
		bool rejectIncomplete) override;
		/// The stored, found-by-hash or freshly analysed record; an error
		/// record for a refused, failed or timed-out analysis (never
		/// stored); null when cancelled, or without analyzeIfNeeded when
		/// nothing valid is stored.
	MediaInfo::Ptr getMediaInfoForPlayback(const Vornex::Foundation::FileInfo& fileInfo, bool rejectIncomplete) override;
		/// getMediaInfo, analysing ahead of the analyses waiting in turn.
	MediaInfo::Ptr getMediaInfo(const Vornex::Foundation::String& path, bool analyzeIfNeeded, bool rejectIncomplete);
	void cancelCreate(const Vornex::Foundation::String& path) override;
	std::shared_ptr<void> beginStoreSession() override;
		/// One store connection (and its lock) until released.

	void cancelAll();
	void clearBlacklist();

	static void loadSubtitleReferences(MediaInfo::Ptr mediaInfo, const Vornex::Foundation::FileInfo& fileInfo);

	Logging::Tag vxf_getLoggingTag() const;

	static const char* const TIMED_OUT_ERROR;
		/// "File analysis took too long."
	static const char* const PARSE_ERROR;
		/// "Failed to parse file."

private:
	DefaultMediaInfoService();

	void enter();
	void leave();
	void waitUntilIdle();
	MediaInfo::Ptr getMediaInfo(const Vornex::Foundation::FileInfo& fileInfo, bool analyzeIfNeeded,
		bool rejectIncomplete, MediaInfoCreator::Turn turn);

	class Inside;

	MediaInfoStore& _store;
	std::unique_ptr<MediaInfoCreator> creator;
	std::mutex _callersMutex;
	std::condition_variable _callersIdle;
	int _callers;
};

MediaInfo::Ptr checkMissingPlugins(MediaInfo::Ptr mediaInfo, bool mayReanalyze);
	/// Null when the record was made while a demuxer or decoder was missing
	/// and either no new analysis may follow or some installed element now
	/// takes the recorded caps; else the record.

MediaInfo::Ptr checkH264Profile(MediaInfo::Ptr mediaInfo);
	/// Null when an H.264 video stream has "Profile" but no "Level".

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_DefaultMediaInfoService_INCLUDED
