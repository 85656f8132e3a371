/*
 * Answers a JSON request for a still picture from a video at a given time. The handler checks
 * access to the item, the service turns its id into a path, and a grabber pipeline reports back
 * through a delegate on the caller's stack, while the calling thread waits on the delegate's
 * event. Frame, error and end of stream set the same event, so only the delegate's image tells
 * success from failure. One deadline covers both the wait for a place among the running grabbers
 * and the wait for the frame. Failures on the way to the picture end in an empty value.
 */
#include "Vornex/Tindral/Model/SnapshotService.h"

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "Vornex/Tindral/Transcoding/ImageUtils.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Transcoding::BufferImage;
using Vornex::Tindral::Transcoding::Image;
using Vornex::Tindral::Transcoding::ImageUtils;
using Vornex::Tindral::Transcoding::VideoSnapshot;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

bool isReadableFile(const String& path)
{
	return Vornex::Foundation::FileUtil::isRegularFile(path) && ::access(path.c_str(), R_OK) == 0;
}

double positionFrom(const Json::Value& json)
{
	// A negative or non-numeric time counts as the start.
	if (!json.isNumeric())
		return 0.0;
	const double seconds = json.asDouble();
	return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}

class GrabberTurn
	/// One call's place among the running grabbers, held on its stack:
	/// parallel calls beyond a few only add pipelines, each with a decoder
	/// and pictures of the file's size.
{
public:
	explicit GrabberTurn(std::chrono::steady_clock::time_point deadline):
		_held(false)
	{
		std::unique_lock<std::mutex> lock(_mutex);
		// The predicate's last result is returned even at the deadline, so false means that no
		// place was free and none was taken.
		_held = _free.wait_until(lock, deadline, [] { return _running < SnapshotService::MAX_RUNNING_GRABBERS; });
		if (_held && ++_running > _most)
			_most = _running;
	}

	~GrabberTurn()
	{
		// A call that gave up was never counted, so it must not lower the count or wake a waiter.
		if (!_held)
			return;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			--_running;
		}
		_free.notify_one();
	}

	bool held() const
	{
		return _held;
	}

	static int most()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _most;
	}

private:
	GrabberTurn(const GrabberTurn&) = delete;
	GrabberTurn& operator=(const GrabberTurn&) = delete;

	bool _held;
	static std::mutex _mutex;
	static std::condition_variable _free;
	static int _running;
	// Highest number of places held at once; it is never lowered.
	static int _most;
};

std::mutex GrabberTurn::_mutex;
std::condition_variable GrabberTurn::_free;
int GrabberTurn::_running = 0;
int GrabberTurn::_most = 0;

} // namespace

const char* const SnapshotService::METHOD_NAME = "getVideoItemSnapshot";


SimpleSnapshotDelegate::SimpleSnapshotDelegate():
	event(Poco::Event::EVENT_AUTORESET),
	image(nullptr)
{
}


SimpleSnapshotDelegate::~SimpleSnapshotDelegate()
{
	delete image;
}


void SimpleSnapshotDelegate::onVideoSnapshotAvailable(AutoPtr<VideoSnapshot>, const Image& frame, double)
{
	{
		Poco::Mutex::ScopedLock lock(mutex);
		// The first frame wins, and it is copied because the reference belongs to the callback.
		// Since the pointer is never replaced, a reader may go on using it after letting the mutex
		// go.
		if (!image)
			image = new BufferImage(frame);
	}
	event.set();
}


void SimpleSnapshotDelegate::onVideoSnapshotError(AutoPtr<VideoSnapshot>, const String&)
{
	// Wakes the waiter without an image, so that an error is answered at once and not at the
	// deadline.
	event.set();
}


void SimpleSnapshotDelegate::onVideoSnapshotEOS(AutoPtr<VideoSnapshot>)
{
	event.set();
}


SnapshotService& SnapshotService::instance()
{
	static SnapshotService service;
	return service;
}


Value SnapshotService::createVideoItemSnapsthot(const ItemId& itemId, double seconds, int maxWidth)
{
	if (!ItemLoader::loaderForId(itemId))
		return Value();
	const String path = ItemLoader::pathForId(itemId);
	if (path.empty())
		return Value();
	return createVideoItemSnapsthot(path, seconds, maxWidth);
}


Value SnapshotService::createVideoItemSnapsthot(const String& path, double seconds, int maxWidth)
{
	if (path.empty() || !isReadableFile(path))
		return Value();

	// The turn's wait counts towards the call's 20 s; a call whose turn
	// does not come in that time answers as one whose frame did not.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MILLISECONDS);
	GrabberTurn turn(deadline);
	if (!turn.held())
		return Value();

	// Declared outside the block below, so that it outlives this function's reference to the
	// grabber that calls it.
	SimpleSnapshotDelegate delegate;
	Value result;
	{
		AutoPtr<VideoSnapshot> grabber = VideoSnapshot::create(&delegate, path, true, true, Image::BGRx);
		grabber->getSnapshot(seconds);
		// If the turn and the start took 18 of the 20 seconds, about 2000 ms are left for the
		// frame. A deadline already passed gives 0, which only looks at the event.
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		delegate.event.tryWait(left.count() > 0 ? static_cast<long>(left.count()) : 0);
		// The wait's result is not needed: after a timeout the image is still null, unless a frame
		// came at the last moment, and that one is used.
		grabber->cancel();

		BufferImage* frame = nullptr;
		{
			Poco::Mutex::ScopedLock lock(delegate.mutex);
			frame = delegate.image;
		}
		if (frame && frame->width() > 0 && frame->height() > 0)
		{
			const BufferImage still = ImageUtils::scaleThumbnail(*frame, maxWidth);
			const Buffer jpeg = ImageUtils::compressImageToJPG(still, JPEG_QUALITY);
			if (!jpeg.empty())
				result = Value(jpeg, "image/jpeg");
		}
	}
	return result;
}


int SnapshotService::mostRunningGrabbers()
{
	return GrabberTurn::most();
}


void SnapshotService::JsonHandler::registerHandlers(Network::JsonRequestHandlerFactory& factory)
{
	AutoPtr<Network::JsonHandler> handler(new JsonHandler);
	factory.registerHandlerForMethod(METHOD_NAME, handler);
}


Json::Value SnapshotService::JsonHandler::handleMethod(const String& method, const Json::Value& params, String&,
	const RequestContext& context)
{
	if (method != METHOD_NAME)
		return Json::Value();

	// Members of the wrong kind (other than the time) raise the JSON
	// library's conversion error, which the envelope answers.
	const ItemId itemId = ItemId::deserialize(params["itemId"].asString());
	const double seconds = positionFrom(params["timestamp"]);
	const int maxWidth = params["maxWidth"].asInt();

	// An id without a loader passes this check, but createVideoItemSnapsthot answers it with an
	// empty value. The access check has to come before any picture is made.
	ItemLoader* loader = ItemLoader::loaderForId(itemId);
	if (loader && !loader->checkAccess(itemId, context.userId))
		throw Network::AuthenticationException(0);

	const Value still = SnapshotService::instance().createVideoItemSnapsthot(itemId, seconds, maxWidth);
	Json::Value result(Json::objectValue);
	Json::Value value;
	// An empty still is serialized too, so a reply has its "value" member even when no frame came.
	JsonSerializer::serializeValue(still, value);
	result["value"] = value;
	return result;
}


bool SnapshotService::JsonHandler::needsAuthentication()
{
	return true;
}


bool SnapshotService::JsonHandler::localhostOnly()
{
	return false;
}

} } } // namespace Vornex::Tindral::Model
