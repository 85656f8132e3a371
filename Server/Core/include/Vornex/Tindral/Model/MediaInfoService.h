#ifndef Vornex_Tindral_Model_MediaInfoService_INCLUDED
#define Vornex_Tindral_Model_MediaInfoService_INCLUDED

#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Model {

class MediaInfoService
	/// The one entry for a file's media information, as the media library
	/// uses it.
	///
	/// The media analysis registers its implementation with setInstance();
	/// until it does, instance() is null and library items carry no media
	/// information.
{
public:
	static MediaInfoService* instance();
		/// The registered service, or null.

	static void setInstance(MediaInfoService* service);
		/// Registers the service (null unregisters). The caller keeps it
		/// alive while it is registered.

	virtual ~MediaInfoService();

	virtual MediaInfo::Ptr getMediaInfo(const Vornex::Foundation::FileInfo& fileInfo, bool allowAnalysis,
		bool secondary) = 0;
		/// The file's stored record (a new object for each call), or one
		/// made by analysing the file now when allowAnalysis is set; null
		/// when there is none. secondary is false for the library's calls.

	virtual MediaInfo::Ptr getMediaInfoForPlayback(const Vornex::Foundation::FileInfo& fileInfo, bool secondary);
		/// getMediaInfo with analysis allowed, for a player that waits: an
		/// analysis it needs goes before those that listings asked for.
		/// The default is getMediaInfo.

	virtual void cancelCreate(const Vornex::Foundation::String& path) = 0;
		/// Withdraws one request's interest in the analysis of the file.

	virtual std::shared_ptr<void> beginStoreSession();
		/// Holds one unit of work on the metadata store until the returned
		/// handle is released, so that the look-ups of a whole folder share
		/// one database connection. The default holds nothing.

protected:
	MediaInfoService();

private:
	MediaInfoService(const MediaInfoService&) = delete;
	MediaInfoService& operator=(const MediaInfoService&) = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MediaInfoService_INCLUDED
