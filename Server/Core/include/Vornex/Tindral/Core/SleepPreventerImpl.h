#ifndef Vornex_Tindral_Core_SleepPreventerImpl_INCLUDED
#define Vornex_Tindral_Core_SleepPreventerImpl_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Core {

class SleepPreventerImpl: public SleepPreventer
	/// The sleep preventer on the power assertions of
	/// Vornex::Platform::PowerManagement: one assertion of type
	/// "NetworkClientActive" named "<application name> Network Access" while
	/// the counter is above 0. A refused assertion is logged and otherwise
	/// counted as held.
{
	VXF_LOGGING_CATEGORY("core.sleepPreventer")

public:
	SleepPreventerImpl();
		/// Counter 0, no assertion; the name from InfoUtil's application
		/// name.

	explicit SleepPreventerImpl(const Vornex::Foundation::String& applicationName);

	~SleepPreventerImpl() override;
		/// Gives back an assertion still held.

	void increaseUsageCounter() override;
	void decreaseUsageCounter() override;
	void waitForFinish() override;

	int usageCounter() const;
	std::uint32_t assertionId() const;
	const Vornex::Foundation::String& assertionName() const;

private:
	void preventSleep();
	void allowSleep();

	mutable Poco::Mutex _mutex;
	int _counter;
	std::uint32_t _assertionId;
	bool _refusalLogged;
		///< the system refused since the last assertion it granted
	Vornex::Foundation::String _assertionName;
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_SleepPreventerImpl_INCLUDED
