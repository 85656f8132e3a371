/*
 * Keeps the system awake while at least one activity is counted: the first increase asks for a
 * power assertion, the decrease that brings the count back to zero releases it, and those in
 * between only move the number. Each increase therefore needs one matching decrease. One mutex
 * covers the counter, the assertion id and the refusal flag, so the assertion is taken and
 * released under the same lock that counts.
 */
#include "Vornex/Tindral/Core/SleepPreventerImpl.h"

#include "Vornex/Platform/PowerManagement.h"
#include "Vornex/Tindral/Core/InfoUtil.h"

namespace PowerManagement = Vornex::Platform::PowerManagement;

namespace Vornex {
namespace Tindral {
namespace Core {

SleepPreventerImpl::SleepPreventerImpl():
	_counter(0),
	_assertionId(0),
	_refusalLogged(false),
	_assertionName(InfoUtil::instance()->applicationName + " Network Access")
{
}

SleepPreventerImpl::SleepPreventerImpl(const Vornex::Foundation::String& applicationName):
	_counter(0),
	_assertionId(0),
	_refusalLogged(false),
	_assertionName(applicationName + " Network Access")
{
}

SleepPreventerImpl::~SleepPreventerImpl()
{
	if (_assertionId != 0)
		PowerManagement::assertionRelease(_assertionId);
}

void SleepPreventerImpl::increaseUsageCounter()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_counter == 0)
		preventSleep();
	// Counted even when the assertion was refused: the next attempt comes only after the count has
	// been back at 0.
	++_counter;
}

void SleepPreventerImpl::decreaseUsageCounter()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	// Going on to -1 would let the next increase arrive at 0 without asking for an assertion.
	if (_counter == 0)
	{
		VXF_LOG_ERROR("usage counter is invalid (0)!");
		return;
	}
	if (--_counter == 0)
		allowSleep();
}

void SleepPreventerImpl::waitForFinish()
{
}

void SleepPreventerImpl::preventSleep()
{
	PowerManagement::AssertionID id = 0;
	const int result = PowerManagement::assertionCreateWithName(PowerManagement::ASSERTION_TYPE_NETWORK_CLIENT_ACTIVE,
		PowerManagement::ASSERTION_LEVEL_ON, _assertionName, &id);
	_assertionId = id;
	if (result != PowerManagement::RESULT_SUCCESS)
	{
		// Once for a run of refusals: where no power manager answers, each
		// client's first request would write it, and under mixed requests
		// the log's repeat filter sees other lines between them.
		if (!_refusalLogged)
			VXF_LOG_ERROR("Failed to set system sleep state");
		_refusalLogged = true;
		VXF_LOG_DEBUG("power assertion refused (%d): %s", result, PowerManagement::lastError().c_str());
	}
	else
		_refusalLogged = false;
	VXF_LOG_DEBUG("preventing sleep");
}

void SleepPreventerImpl::allowSleep()
{
	if (_assertionId != 0)
	{
		if (PowerManagement::assertionRelease(_assertionId) != PowerManagement::RESULT_SUCCESS)
			VXF_LOG_ERROR("Failed to recover system sleep state");
		// Cleared even after a failed release, so that the destructor does not release the same id
		// again.
		_assertionId = 0;
	}
	VXF_LOG_DEBUG("allowing sleep");
}

int SleepPreventerImpl::usageCounter() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _counter;
}

std::uint32_t SleepPreventerImpl::assertionId() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _assertionId;
}

const Vornex::Foundation::String& SleepPreventerImpl::assertionName() const
{
	return _assertionName;
}

} } } // namespace Vornex::Tindral::Core
