#ifndef Vornex_Tindral_Model_SnapshotService_INCLUDED
#define Vornex_Tindral_Model_SnapshotService_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/Value.h"
#include "Vornex/Tindral/Network/JsonHandler.h"
#include "Vornex/Tindral/Transcoding/BufferImage.h"
#include "Vornex/Tindral/Transcoding/VideoSnapshot.h"

#include <Poco/Event.h>
#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Network {
class JsonRequestHandlerFactory;
} // namespace Network

namespace Model {

class SimpleSnapshotDelegate: public Transcoding::VideoSnapshot::Delegate
	/// Keeps the first frame a grabber delivers and wakes the waiting call
	/// on a frame, an error or the end of the stream.
{
public:
	SimpleSnapshotDelegate();
	~SimpleSnapshotDelegate();

	void onVideoSnapshotAvailable(Vornex::Foundation::AutoPtr<Transcoding::VideoSnapshot> snapshot,
		const Transcoding::Image& image, double seconds) override;
	void onVideoSnapshotError(Vornex::Foundation::AutoPtr<Transcoding::VideoSnapshot> snapshot,
		const Vornex::Foundation::String& message) override;
	void onVideoSnapshotEOS(Vornex::Foundation::AutoPtr<Transcoding::VideoSnapshot> snapshot) override;

	Poco::Event event;
	Poco::Mutex mutex;
	Transcoding::BufferImage* image;
		/// The first frame, or null; guarded by mutex.
};

class SnapshotService
	/// JPEG stills of library videos at a chosen time and width, for the
	/// JSON method "getVideoItemSnapshot". Calls run in parallel, each with
	/// a grabber of its own, at most MAX_RUNNING_GRABBERS grabbers at once
	/// (each decodes in a pipeline of its own, hundreds of MB for a 4K
	/// picture); a call waits for its turn and its frame for at most 20 s
	/// in all.
	///
	///     Value jpeg = SnapshotService::instance().createVideoItemSnapsthot(itemId, 3.0, 480);
{
public:
	class JsonHandler: public Network::JsonHandler
		/// "getVideoItemSnapshot" with "itemId", "timestamp" (seconds) and
		/// "maxWidth"; answers {"value": <buffer value or null>}.
	{
	public:
		static void registerHandlers(Network::JsonRequestHandlerFactory& factory);

		Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
			Vornex::Foundation::String& error, const RequestContext& context) override;
		bool needsAuthentication() override;
		bool localhostOnly() override;
	};

	static SnapshotService& instance();

	Value createVideoItemSnapsthot(const ItemId& itemId, double seconds, int maxWidth);
		/// The JPEG still of the item's file, or the empty value.
	Value createVideoItemSnapsthot(const Vornex::Foundation::String& path, double seconds, int maxWidth);
		/// The same for a file path. A maxWidth below 1 keeps the video's
		/// own width; the still is never enlarged.

	static int mostRunningGrabbers();
		/// The most grabbers that ran at once since the process started.

	static const char* const METHOD_NAME;
		/// "getVideoItemSnapshot"

	enum
	{
		WAIT_MILLISECONDS = 20000,
		JPEG_QUALITY = 97,
		MAX_RUNNING_GRABBERS = 4
	};
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SnapshotService_INCLUDED
