#ifndef Vornex_Tindral_Core_IXMPPServerAddressRetriever_INCLUDED
#define Vornex_Tindral_Core_IXMPPServerAddressRetriever_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Core {

class IXMPPServerAddressRetriever
	/// What InfoUtil needs of the retriever of the XMPP server list (a text
	/// file on the service host): it seeds the retriever with the copy kept
	/// in "Application.prefs", lets it poll, and stores what it got.
	///
	/// Times are texts in the form "%e %b %Y %H:%M:%S" (UTC); an interval
	/// of 0 hours counts as 24. Each operation takes the retriever's own
	/// lock; InfoUtil never holds its settings lock across a download.
{
public:
	virtual ~IXMPPServerAddressRetriever();

	virtual bool setServerList(const Vornex::Foundation::String& text, const Vornex::Foundation::String& modificationTime,
		const Vornex::Foundation::String& pollingTime, const int& pollingHours) = 0;
		/// Takes a stored copy; returns whether the text parsed.

	virtual bool downloadServerList() = 0;
		/// Polls the service host when due (or when no usable list is held);
		/// true when the host was asked successfully.

	virtual bool getServerList(Vornex::Foundation::String& text, Vornex::Foundation::String& modificationTime,
		Vornex::Foundation::String& pollingTime, int& pollingHours) = 0;
		/// The current copy; returns whether the text is not empty.

	virtual Vornex::Foundation::List<Vornex::Foundation::String> getServerAddressCandidates(const Vornex::Foundation::String& id) = 0;
		/// The XMPP servers for the account named id; empty when none.
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_IXMPPServerAddressRetriever_INCLUDED
