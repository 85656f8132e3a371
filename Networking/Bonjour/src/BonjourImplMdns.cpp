#include "Vornex/Tindral/Networking/Bonjour/BonjourImplMdns.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"

#include <Poco/Thread.h>
#include <Poco/Timestamp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Bonjour {

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::Callback;
using Vornex::Foundation::Future;
using Vornex::Foundation::NullType;
using Vornex::Foundation::String;

namespace {

// Avahi's dns_sd library does not define it.
const DNSServiceErrorType SERVICE_NOT_RUNNING = -65563;
const DNSServiceFlags FLAG_MORE_COMING = 0x1;
const DNSServiceFlags FLAG_ADD = 0x2;
const std::size_t MAX_VALUE = 255;
const std::size_t MAX_ENTRY = 255;
const int MAX_RENAMES = 20;
// Our own mark for a registration the library refused at once.
const DNSServiceErrorType REGISTER_FAILED = 1;

void setValue(TXTRecordRef& record, const char* key, const String& value)
{
	const std::size_t length = std::min(value.size(), MAX_VALUE);
	// Length byte, key, "=", value: what does not fit the format is left out.
	if (1 + std::strlen(key) + 1 + length > MAX_ENTRY)
		return;
	TXTRecordSetValue(&record, key, static_cast<uint8_t>(length), value.data());
}

} // namespace

Bonjour* Bonjour::createBonjour()
{
	return new BonjourImplMdns;
}

BonjourImplMdns::ProcessEventsContext::ProcessEventsContext(BonjourImplMdns& owner, bool keepReading):
	owner(owner),
	ownerMutex(&owner._mutex),
	serviceRef(nullptr),
	socket(0),
	running(true),
	_keepReading(keepReading),
	_started(false),
	_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
	_replied(Poco::Event::EVENT_MANUALRESET),
	_replyError(kDNSServiceErr_Unknown)
{
}

BonjourImplMdns::ProcessEventsContext::~ProcessEventsContext()
{
	bool wasRunning = false;
	{
		Poco::Mutex::ScopedLock lock(*ownerMutex);
		wasRunning = running;
		running = false;
	}
	if (_wakeFd >= 0)
	{
		const uint64_t one = 1;
		ssize_t written = ::write(_wakeFd, &one, sizeof(one));
		(void) written;
	}
	if (wasRunning && _started)
		processing.wait();
	{
		Poco::Mutex::ScopedLock lock(*ownerMutex);
		if (serviceRef)
			DNSServiceRefDeallocate(serviceRef);
		serviceRef = nullptr;
		item = nullptr;
		items->clear();
	}
	if (_wakeFd >= 0)
		::close(_wakeFd);
}

Future<bool> BonjourImplMdns::ProcessEventsContext::startProcessing()
{
	_started = true;
	processing = AsyncExecutor::defaultExecutor()->run<bool>(
		Callback<bool, NullType>(this, &ProcessEventsContext::processEvents));
	return processing;
}

void BonjourImplMdns::ProcessEventsContext::noteReply(DNSServiceErrorType error)
{
	if (!_replied.tryWait(0))
	{
		_replyError = error;
		_replied.set();
	}
}

bool BonjourImplMdns::ProcessEventsContext::waitForReply(long milliseconds, DNSServiceErrorType& error)
{
	if (!_replied.tryWait(milliseconds))
		return false;
	Poco::Mutex::ScopedLock lock(*ownerMutex);
	error = _replyError;
	return true;
}

bool BonjourImplMdns::ProcessEventsContext::processEvents()
{
	DNSServiceRef ref = nullptr;
	{
		Poco::Mutex::ScopedLock lock(*ownerMutex);
		ref = serviceRef;
	}
	bool result = false;
	if (ref)
	{
		socket = DNSServiceRefSockFD(ref);
		if (socket <= 0)
		{
			VXF_LOG_ERROR("DNSServiceRefSockFD returned invalid value (%i)", socket);
		}
		else
		{
			for (;;)
			{
				{
					Poco::Mutex::ScopedLock lock(*ownerMutex);
					if (!running)
					{
						result = true;
						break;
					}
				}
				fd_set readable;
				FD_ZERO(&readable);
				FD_SET(socket, &readable);
				if (_wakeFd >= 0)
					FD_SET(_wakeFd, &readable);
				struct timeval timeout = {owner._timing.select / 1000, (owner._timing.select % 1000) * 1000};
				const int ready = ::select(std::max(socket, _wakeFd) + 1, &readable, nullptr, nullptr, &timeout);
				if (ready <= 0 || !FD_ISSET(socket, &readable))
					continue;
				DNSServiceErrorType error = kDNSServiceErr_NoError;
				{
					Poco::Mutex::ScopedLock lock(*ownerMutex);
					if (!serviceRef)
						break;
					error = DNSServiceProcessResult(serviceRef);
				}
				if (error == kDNSServiceErr_NoError)
				{
					// A registration keeps reading: renames come later. Other
					// operations end with their first reply; Avahi's library
					// also wakes us for events that make none.
					if (_keepReading || !_replied.tryWait(0))
						continue;
					result = true;
					break;
				}
				bool stopped = false;
				{
					Poco::Mutex::ScopedLock lock(*ownerMutex);
					stopped = !running;
				}
				if (error == SERVICE_NOT_RUNNING && stopped)
				{
					VXF_LOG_INFO("mDNS thread has been interrupted from the outside.");
					result = true;
				}
				else if (error == SERVICE_NOT_RUNNING)
				{
					VXF_LOG_ERROR("DNSServiceRefSockFD returned invalid value (%i)", socket);
				}
				else
				{
					VXF_LOG_ERROR("DNSServiceProcessResult returned %d (bonjour descriptor: %i)\n", error, socket);
				}
				break;
			}
		}
	}
	// Whoever waits for the first reply learns at once that none will come.
	noteReply(kDNSServiceErr_Unknown);
	return result;
}

void DNSSD_API BonjourImplMdns::ProcessEventsContext::regReplyCallback(DNSServiceRef, DNSServiceFlags flags,
	DNSServiceErrorType error, const char* name, const char* type, const char* domain, void* context)
{
	if (context)
		static_cast<ProcessEventsContext*>(context)->regReply(flags, error, name, type, domain);
}

void DNSSD_API BonjourImplMdns::ProcessEventsContext::browseReplyCallback(DNSServiceRef, DNSServiceFlags flags,
	uint32_t interfaceIndex, DNSServiceErrorType error, const char* name, const char* type, const char* domain,
	void* context)
{
	if (context)
		static_cast<ProcessEventsContext*>(context)->browseReply(flags, interfaceIndex, error, name, type, domain);
}

void DNSSD_API BonjourImplMdns::ProcessEventsContext::resolveReplyCallback(DNSServiceRef, DNSServiceFlags flags,
	uint32_t interfaceIndex, DNSServiceErrorType error, const char* fullName, const char* host, uint16_t port,
	uint16_t txtLength, const unsigned char* txt, void* context)
{
	if (context)
		static_cast<ProcessEventsContext*>(context)->resolveReply(flags, interfaceIndex, error, fullName, host,
			ntohs(port), txtLength, txt);
}

void DNSSD_API BonjourImplMdns::ProcessEventsContext::queryRecordCallback(DNSServiceRef, DNSServiceFlags flags,
	uint32_t interfaceIndex, DNSServiceErrorType error, const char* fullName, uint16_t type, uint16_t, uint16_t length,
	const void* data, uint32_t ttl, void* context)
{
	if (!context)
		return;
	ProcessEventsContext* self = static_cast<ProcessEventsContext*>(context);
	if (error != kDNSServiceErr_NoError)
	{
		self->addressInfo(flags, interfaceIndex, error, fullName, nullptr, ttl);
		return;
	}
	// Only a well-formed A record becomes an address.
	if (type != kDNSServiceType_A || length != 4 || !data)
	{
		self->noteReply(kDNSServiceErr_NoError);
		return;
	}
	struct sockaddr_in address;
	std::memset(&address, 0, sizeof(address));
	address.sin_family = AF_INET;
	std::memcpy(&address.sin_addr, data, 4);
	self->addressInfo(flags, interfaceIndex, error, fullName, reinterpret_cast<const struct sockaddr*>(&address), ttl);
}

void BonjourImplMdns::ProcessEventsContext::regReply(DNSServiceFlags flags, DNSServiceErrorType error, const char* name,
	const char* type, const char* domain)
{
	VXF_LOG_DEBUG("Got a reply for service %s.%s%s: ", name ? name : "", type ? type : "", domain ? domain : "");
	if (error == kDNSServiceErr_NoError)
	{
		if (flags & FLAG_ADD)
			VXF_LOG_DEBUG("Name now registered and active");
		else
			VXF_LOG_DEBUG("Name registration removed");
	}
	else if (error == kDNSServiceErr_NameConflict)
	{
		VXF_LOG_DEBUG("Name in use, please choose another");
	}
	else
	{
		VXF_LOG_DEBUG("Error %d\n", error);
	}
	noteReply(error);
}

void BonjourImplMdns::ProcessEventsContext::browseReply(DNSServiceFlags flags, uint32_t interfaceIndex,
	DNSServiceErrorType error, const char* name, const char* type, const char* domain)
{
	VXF_LOG_DEBUG("Got a browser reply: '%s'.%s%s: ", name ? name : "", type ? type : "", domain ? domain : "");
	if (error == kDNSServiceErr_NoError && name && type && domain)
	{
		Poco::Mutex::ScopedLock lock(*ownerMutex);
		BonjourBrowseItem::Ptr found(new BonjourBrowseItem(name, type, domain, static_cast<int>(interfaceIndex)));
		if (flags & FLAG_ADD)
		{
			items->push_back(found);
		}
		else
		{
			for (auto it = items->begin(); it != items->end(); ++it)
			{
				if ((*it)->name == found->name && (*it)->type == found->type && (*it)->domain == found->domain &&
					(*it)->interfaceIndex == found->interfaceIndex)
				{
					items->erase(it);
					break;
				}
			}
		}
	}
	if (!(flags & FLAG_MORE_COMING))
		VXF_LOG_DEBUG("No more items coming, finishing browse operation");
	noteReply(error);
}

void BonjourImplMdns::ProcessEventsContext::resolveReply(DNSServiceFlags, uint32_t, DNSServiceErrorType error,
	const char* fullName, const char* host, int port, int txtLength, const unsigned char* txt)
{
	VXF_LOG_DEBUG("Got a resolve reply for '%s': host = %s:%d", fullName ? fullName : "", host ? host : "", port);
	{
		Poco::Mutex::ScopedLock lock(*ownerMutex);
		if (item)
		{
			if (error == SERVICE_NOT_RUNNING)
			{
				VXF_LOG_ERROR("Service not running reported!!!");
			}
			else if (error == kDNSServiceErr_NoError)
			{
				item->host = host ? host : "";
				item->port = port;
				item->parseTxtRecord(txt, txtLength);
			}
		}
	}
	noteReply(error);
}

void BonjourImplMdns::ProcessEventsContext::addressInfo(DNSServiceFlags flags, uint32_t, DNSServiceErrorType error,
	const char* hostName, const struct sockaddr* address, uint32_t ttl)
{
	if (error != kDNSServiceErr_NoError)
	{
		VXF_LOG_ERROR("addressInfo error");
	}
	else
	{
		Poco::Mutex::ScopedLock lock(*ownerMutex);
		if ((flags & FLAG_ADD) && address && address->sa_family == AF_INET && item)
		{
			const struct sockaddr_in* ipv4 = reinterpret_cast<const struct sockaddr_in*>(address);
			item->address = Poco::Net::IPAddress(&ipv4->sin_addr, sizeof(ipv4->sin_addr));
			item->ttl = ttl;
		}
		VXF_LOG_DEBUG("hostname == %s", hostName ? hostName : "");
		if (address)
			VXF_LOG_DEBUG("address->sa_family == %d", address->sa_family);
	}
	noteReply(error);
}

BonjourImplMdns::BonjourImplMdns(): BonjourImplMdns(Timing())
{
}

BonjourImplMdns::BonjourImplMdns(const Timing& timing): _timing(timing)
{
}

BonjourImplMdns::~BonjourImplMdns()
{
	unregisterService();
}

void BonjourImplMdns::buildTxtRecord(TXTRecordRef& record, const String& computerName, const String& certificateHash)
{
	TXTRecordCreate(&record, 0, nullptr);
	setValue(record, "Name", computerName);
	setValue(record, "CHash", certificateHash);
	setValue(record, "OS", "M");
}

bool BonjourImplMdns::registerService(const String& computerName, const String& serviceType,
	const String& certificateHash, const String& serviceName, Poco::UInt16 port)
{
	unregisterService();
	VXF_LOG_DEBUG("Registering Service %s.%s", computerName.c_str(), serviceType.c_str());
	TXTRecordRef record;
	buildTxtRecord(record, computerName, certificateHash);
	// Avahi's library reports a taken name instead of renaming as the
	// system's daemon does: we rename the same way ("name (2)", ...).
	String name = serviceName;
	DNSServiceErrorType reply = kDNSServiceErr_Unknown;
	for (int attempt = 2; attempt <= MAX_RENAMES + 1; ++attempt)
	{
		reply = registerOnce(record, serviceType, name, port);
		if (reply != kDNSServiceErr_NameConflict)
			break;
		unregisterService();
		name = serviceName + " (" + String::number(attempt) + ")";
	}
	TXTRecordDeallocate(&record);
	if (reply == kDNSServiceErr_NoError)
	{
		VXF_LOG_DEBUG("DNSServiceRegister() succeeded");
		return true;
	}
	if (reply != REGISTER_FAILED)
		VXF_LOG_ERROR("DNSServiceRegister() failed.");
	return false;
}

DNSServiceErrorType BonjourImplMdns::registerOnce(TXTRecordRef& record, const String& serviceType, const String& name,
	Poco::UInt16 port)
{
	std::unique_ptr<ProcessEventsContext> context(new ProcessEventsContext(*this, true));
	const DNSServiceErrorType error = DNSServiceRegister(&context->serviceRef, 0, 0, name.c_str(), serviceType.c_str(),
		nullptr, nullptr, htons(port), TXTRecordGetLength(&record), TXTRecordGetBytesPtr(&record),
		&ProcessEventsContext::regReplyCallback, context.get());
	if (error != kDNSServiceErr_NoError)
	{
		context->serviceRef = nullptr;
		// Avahi's library reports a name taken on this host at once.
		if (error == kDNSServiceErr_NameConflict)
		{
			VXF_LOG_DEBUG("Name in use, please choose another");
			return error;
		}
		// Avahi's library fails so at once when no daemon runs: a machine
		// without DNS-SD is normal, worth one warning.
		if (error == kDNSServiceErr_Unknown)
			VXF_LOG_WARN("No DNS-SD daemon answers: the server is not announced on the local network");
		else
			VXF_LOG_ERROR("DNSServiceRegister() failed, error = %d", error);
		return REGISTER_FAILED;
	}
	ProcessEventsContext* registration = context.get();
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		_registration = std::move(context);
	}
	registration->startProcessing();
	// The daemon's registration reply, not any processed result, decides;
	// a daemon that never answers does not hold the server's start.
	DNSServiceErrorType reply = kDNSServiceErr_Unknown;
	if (!registration->waitForReply(_timing.registration, reply))
		return kDNSServiceErr_Unknown;
	return reply;
}

void BonjourImplMdns::unregisterService()
{
	std::unique_ptr<ProcessEventsContext> registration;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		registration.swap(_registration);
	}
	// Destroyed outside the lock: the stop waits for the job, which takes it.
	registration.reset();
}

bool BonjourImplMdns::browse(const StringList& types, const String& domain, Results& results)
{
	VXF_LOG_DEBUG("Browsing for service(s): %s at %s", types.join(",").c_str(),
		domain.empty() ? "no domain" : domain.c_str());
	if (types->empty())
		return false;
	std::vector<std::unique_ptr<ProcessEventsContext> > contexts;
	for (const String& type: *types)
	{
		contexts.emplace_back(new ProcessEventsContext(*this));
		ProcessEventsContext* context = contexts.back().get();
		const DNSServiceErrorType error = DNSServiceBrowse(&context->serviceRef, 0, 0, type.c_str(),
			domain.empty() ? nullptr : domain.c_str(), &ProcessEventsContext::browseReplyCallback, context);
		if (error != kDNSServiceErr_NoError)
		{
			VXF_LOG_ERROR("DNSServiceBrowse() failed, error = %d", error);
			context->serviceRef = nullptr;
			return false;
		}
	}
	for (auto& context: contexts)
		context->startProcessing();

	if (contexts.size() == 1)
	{
		Future<bool> job = contexts.front()->processing;
		if (!job.tryWait(_timing.browse))
		{
			VXF_LOG_ERROR("DNSServiceBrowse() timed out");
			return false;
		}
		if (!job.data())
		{
			VXF_LOG_ERROR("DNSServiceBrowse() failed");
			return false;
		}
	}
	else
	{
		Poco::Timestamp started;
		Poco::Thread::sleep(std::min(1000L, _timing.browse / 10));
		for (;;)
		{
			if (started.elapsed() > static_cast<Poco::Timestamp::TimeDiff>(_timing.browse) * 1000 - 1)
				break;
			bool all = true;
			for (auto& context: contexts)
			{
				Future<bool> job = context->processing;
				if (job.available() && job.data())
					break;
				all = all && job.available();
				Poco::Thread::sleep(50);
			}
			if (all)
				break;
		}
	}
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		for (auto& context: contexts)
		{
			for (const BonjourBrowseItem::Ptr& found: *context->items)
				results->push_back(found);
		}
	}
	VXF_LOG_DEBUG("DNSServiceBrowse() succeeded");
	return true;
}

bool BonjourImplMdns::resolve(BonjourBrowseItem::Ptr item)
{
	if (!item)
		return false;
	bool ok = false;
	{
		ProcessEventsContext context(*this);
		context.item = item;
		// Avahi's library knows no wake-on-resolve flag: flags stay 0.
		const DNSServiceErrorType error = DNSServiceResolve(&context.serviceRef, 0,
			static_cast<uint32_t>(item->interfaceIndex), item->name.c_str(), item->type.c_str(), item->domain.c_str(),
			&ProcessEventsContext::resolveReplyCallback, &context);
		if (error != kDNSServiceErr_NoError)
		{
			VXF_LOG_ERROR("DNSServiceResolve() failed, error = %d", error);
			context.serviceRef = nullptr;
		}
		else
		{
			Future<bool> job = context.startProcessing();
			if (!job.tryWait(_timing.resolve))
				VXF_LOG_ERROR("DNSServiceResolve timed out");
			else if (!job.data())
				VXF_LOG_ERROR("DNSServiceResolve failed");
			else
				ok = true;
		}
	}
	if (!ok)
		return false;

	ProcessEventsContext context(*this);
	context.item = item;
	VXF_LOG_DEBUG("DNSServiceGetAddrInfo() for '%s' with host target '%s'", item->name.c_str(), item->host.c_str());
	// The IPv4 address by its A record: Avahi's library has no address look-up.
	const DNSServiceErrorType error = DNSServiceQueryRecord(&context.serviceRef, 0, 0, item->host.c_str(),
		kDNSServiceType_A, kDNSServiceClass_IN, &ProcessEventsContext::queryRecordCallback, &context);
	if (error != kDNSServiceErr_NoError)
	{
		VXF_LOG_ERROR("DNSServiceGetAddrInfo() failed, error = %d", error);
		context.serviceRef = nullptr;
		return false;
	}
	Future<bool> job = context.startProcessing();
	if (!job.tryWait(_timing.resolve))
	{
		VXF_LOG_ERROR("DNSServiceGetAddrInfo timed out");
		return false;
	}
	if (!job.data())
	{
		VXF_LOG_ERROR("DNSServiceGetAddrInfo failed");
		return false;
	}
	VXF_LOG_DEBUG("Resolved '%s' to %s:%d", item->name.c_str(), item->address.toString().c_str(), item->port);
	return true;
}

} } } } // namespace Vornex::Tindral::Networking::Bonjour
