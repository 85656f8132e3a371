#ifndef Vornex_Tindral_Core_ITrackerConfigurationRetriever_INCLUDED
#define Vornex_Tindral_Core_ITrackerConfigurationRetriever_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Core {

class ITrackerConfigurationRetriever
	/// What InfoUtil needs of the retriever of the tracker configuration (a
	/// property list on the service host); the counterpart of
	/// IXMPPServerAddressRetriever, with the same times, interval and lock
	/// order.
{
public:
	virtual ~ITrackerConfigurationRetriever();

	virtual bool setConfiguration(const Vornex::Foundation::String& text, const Vornex::Foundation::String& modificationTime,
		const Vornex::Foundation::String& pollingTime, const int& pollingHours) = 0;
		/// Takes a stored copy; returns whether the text parsed.

	virtual bool downloadConfiguration() = 0;
		/// Polls the service host when due (or when no usable copy is held);
		/// true when the host was asked successfully.

	virtual bool getConfiguration(Vornex::Foundation::String& text, Vornex::Foundation::String& modificationTime,
		Vornex::Foundation::String& pollingTime, int& pollingHours) = 0;
		/// The current copy; returns whether the text is not empty.

	virtual Vornex::Foundation::List<Vornex::Foundation::String> getAddresses() = 0;
		/// The tracker servers of the configuration.

	virtual bool isTrackerServiceAllowed() = 0;
		/// Whether the configuration's version lists allow this server.
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_ITrackerConfigurationRetriever_INCLUDED
