#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPResponseHandler_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPResponseHandler_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/AccountManagement/ResultHolder.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPResult.h"

#include <Poco/Net/SocketAddress.h>

#include <strophe.h>

#include <map>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

class XMPPBaseResponseHandler
	/// Takes the reply to one rendezvous request type.
{
public:
	virtual ~XMPPBaseResponseHandler() = default;
	virtual bool supportsStanza(const Vornex::Foundation::String& type) = 0;
	virtual void handleStanza(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) = 0;
};

template <class T>
class XMPPResponseHandler: public XMPPBaseResponseHandler
	/// Parses a reply into its payload and completes the waiting request.
	/// Replies carry no id: the first reply after a request installed its
	/// holder completes it; later ones are dropped.
{
public:
	typedef XMPPResult<XMPPOperationError, T> Result;
	typedef typename ResultHolder<Result>::Ptr Holder;

	void install(const Holder& holder)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_holder = holder;
	}

	void handleStanza(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) override
	{
		const char* code = xmpp_stanza_get_attribute(stanza, "errorCode");
		Result result = code ? Result(operationErrorFromWire(code)) : handleStanzaInternal(ctx, stanza);
		Holder holder;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			holder = _holder;
		}
		if (!holder)
			return;
		holder->setData(result);
		holder->notify();
	}

	virtual Result handleStanzaInternal(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) = 0;

private:
	std::mutex _mutex;
	Holder _holder;
};

class GetServerIdResponseHandler: public XMPPResponseHandler<std::map<Vornex::Foundation::String, Vornex::Foundation::String>>
{
public:
	bool supportsStanza(const Vornex::Foundation::String& type) override;
	Result handleStanzaInternal(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) override;
	VXF_LOGGING_CATEGORY("xmpp")
};

class GetDirectConnectionDataResponseHandler: public XMPPResponseHandler<Vornex::Foundation::List<Poco::Net::SocketAddress>>
{
public:
	bool supportsStanza(const Vornex::Foundation::String& type) override;
	Result handleStanzaInternal(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) override;
	VXF_LOGGING_CATEGORY("xmpp")
};

class GetServerCandidatesResponseHandler: public XMPPResponseHandler<Vornex::Foundation::String>
{
public:
	bool supportsStanza(const Vornex::Foundation::String& type) override;
	Result handleStanzaInternal(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza) override;
	VXF_LOGGING_CATEGORY("xmpp")
};

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPResponseHandler_INCLUDED
