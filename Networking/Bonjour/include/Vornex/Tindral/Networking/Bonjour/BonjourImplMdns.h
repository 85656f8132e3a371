#ifndef Vornex_Tindral_Networking_Bonjour_BonjourImplMdns_INCLUDED
#define Vornex_Tindral_Networking_Bonjour_BonjourImplMdns_INCLUDED

#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/Bonjour/Bonjour.h"

#include <Poco/Event.h>
#include <Poco/Mutex.h>

#include <dns_sd.h>

#include <memory>

struct sockaddr;

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Bonjour {

class BonjourImplMdns: public Bonjour
	/// Bonjour over the dns_sd client interface. Each operation runs in a
	/// ProcessEventsContext whose job on the default executor reads the
	/// daemon's replies; the owner's recursive lock serialises them.
{
	VXF_LOGGING_CATEGORY("bonjour")

public:
	struct Timing
		/// Waits of the calling thread; tests shorten them.
	{
		Timing(): registration(10000), browse(10000), resolve(30000), select(5000)
		{
		}

		long registration;
		long browse;
		long resolve;
		long select;
	};

	class ProcessEventsContext
		/// One DNS-SD operation in progress. The destructor stops it: it wakes
		/// the job, waits for it and deallocates the service reference, which
		/// alone closes the daemon connection.
	{
		VXF_LOGGING_CATEGORY("bonjour")

	public:
		explicit ProcessEventsContext(BonjourImplMdns& owner, bool keepReading = false);
			/// keepReading: the job reads replies until stopped (a
			/// registration), not only up to the first result.
		~ProcessEventsContext();

		Vornex::Foundation::Future<bool> startProcessing();
		bool processEvents();
		bool waitForReply(long milliseconds, DNSServiceErrorType& error);
			/// The first reply callback of the operation, or the job's end.

		static void DNSSD_API regReplyCallback(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
			const char* name, const char* type, const char* domain, void* context);
		static void DNSSD_API browseReplyCallback(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
			DNSServiceErrorType error, const char* name, const char* type, const char* domain, void* context);
		static void DNSSD_API resolveReplyCallback(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
			DNSServiceErrorType error, const char* fullName, const char* host, uint16_t port, uint16_t txtLength,
			const unsigned char* txt, void* context);
		static void DNSSD_API queryRecordCallback(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
			DNSServiceErrorType error, const char* fullName, uint16_t type, uint16_t recordClass, uint16_t length,
			const void* data, uint32_t ttl, void* context);

		void regReply(DNSServiceFlags flags, DNSServiceErrorType error, const char* name, const char* type,
			const char* domain);
		void browseReply(DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error, const char* name,
			const char* type, const char* domain);
		void resolveReply(DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
			const char* fullName, const char* host, int port, int txtLength, const unsigned char* txt);
		void addressInfo(DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
			const char* hostName, const struct sockaddr* address, uint32_t ttl);

		BonjourImplMdns& owner;
		Poco::Mutex* ownerMutex;
		DNSServiceRef serviceRef;
		int socket;
		Vornex::Foundation::Future<bool> processing;
		bool running;
		Vornex::Foundation::List<BonjourBrowseItem::Ptr> items;
		BonjourBrowseItem::Ptr item;

	private:
		void noteReply(DNSServiceErrorType error);

		bool _keepReading;
		bool _started;
		int _wakeFd;
		Poco::Event _replied;
		DNSServiceErrorType _replyError;
	};

	BonjourImplMdns();
	explicit BonjourImplMdns(const Timing& timing);
	~BonjourImplMdns() override;

	bool registerService(const Vornex::Foundation::String& computerName, const Vornex::Foundation::String& serviceType,
		const Vornex::Foundation::String& certificateHash, const Vornex::Foundation::String& serviceName,
		Poco::UInt16 port) override;
	void unregisterService() override;
	bool browse(const StringList& types, const Vornex::Foundation::String& domain, Results& results) override;
	bool resolve(BonjourBrowseItem::Ptr item) override;

	static void buildTxtRecord(TXTRecordRef& record, const Vornex::Foundation::String& computerName,
		const Vornex::Foundation::String& certificateHash);
		/// "Name", "CHash", "OS" in order; an entry that does not fit the
		/// 255-byte limit is left out.

private:
	friend class ProcessEventsContext;

	DNSServiceErrorType registerOnce(TXTRecordRef& record, const Vornex::Foundation::String& serviceType,
		const Vornex::Foundation::String& name, Poco::UInt16 port);

	Poco::Mutex _mutex;
	std::unique_ptr<ProcessEventsContext> _registration;
	Timing _timing;
};

} } } } // namespace Vornex::Tindral::Networking::Bonjour

#endif // Vornex_Tindral_Networking_Bonjour_BonjourImplMdns_INCLUDED
