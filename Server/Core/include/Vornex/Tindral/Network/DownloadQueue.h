#ifndef Vornex_Tindral_Network_DownloadQueue_INCLUDED
#define Vornex_Tindral_Network_DownloadQueue_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Network/JsonHandler.h"

#include <Poco/Mutex.h>

#include <utility>

namespace Vornex {
namespace Tindral {
namespace Network {

class JsonRequestHandlerFactory;

class DownloadQueue
	/// Per client, the items it still wants to download, in its order, as
	/// the item id texts it sent. "/itemDownload" takes the next item that
	/// can be sent now. Lock order: this queue, then the conversion queue.
{
public:
	static DownloadQueue& instance();
		/// The process's queue, created on first use.

	DownloadQueue();
	~DownloadQueue();

	void updateQueuedItemsForClient(const Vornex::Foundation::String& userId, const Vornex::Foundation::String& clientId,
		const Vornex::Foundation::Vector<Vornex::Foundation::String>& itemIds);
		/// The list of that user's client becomes a copy of itemIds. Lists
		/// are kept per user: a client id alone names no list, since
		/// clients choose their ids themselves.

	Model::ItemId nextAvailableQueuedItemForClient(const Vornex::Foundation::String& userId,
		const Vornex::Foundation::String& clientId, bool& queueEmpty);
		/// Removes and returns the client's next item that can be sent now:
		/// a finished one first, the running conversion's target only when
		/// no finished one is left, never one still waiting for conversion.
		/// An empty id when none; queueEmpty is true exactly when the
		/// client has no or an empty list.

private:
	DownloadQueue(const DownloadQueue&) = delete;
	DownloadQueue& operator=(const DownloadQueue&) = delete;

	Poco::FastMutex _mutex;
	typedef std::pair<Vornex::Foundation::String, Vornex::Foundation::String> Key; /// user id, client id
	Vornex::Foundation::Map<Key, Vornex::Foundation::Vector<Vornex::Foundation::String> > _queues;
};

class DownloadQueueRequestHandler: public JsonHandler
	/// The JSON methods "updateDownloadQueue" {"queuedItemIds"} -> null,
	/// "getFileSizes" {"itemIds"} -> {text: {"fileSizeActual"|
	/// "fileSizeEstimated": n}} or null, and "finishDownload" {"itemId",
	/// "cancelled"} -> null. They need authentication: they read and change
	/// a client's data, and a finished download may delete a file; sizes and
	/// finished downloads are accepted only for items the caller may read.
{
public:
	DownloadQueueRequestHandler();

	static void registerHandlers(JsonRequestHandlerFactory& factory);
		/// One handler under the three names.

	Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
		Vornex::Foundation::String& error, const RequestContext& context) override;

	bool needsAuthentication() override;
		/// True.
	bool localhostOnly() override;
		/// False.

protected:
	~DownloadQueueRequestHandler() override;

private:
	Json::Value updateDownloadQueue(const Json::Value& params, const RequestContext& context);
	Json::Value getFileSizes(const Json::Value& params, const RequestContext& context);
	Json::Value finishDownload(const Json::Value& params, const RequestContext& context);
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_DownloadQueue_INCLUDED
