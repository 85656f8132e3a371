/*
 * Passes start-at-login queries, changes and the observer straight to one platform login item,
 * which the constructor builds for PATH_EXECUTABLE and the object owns until its end.
 */
#include "UI/VXLoginItems.h"

#include "Vornex/Tindral/PathManager.h"

namespace Quillon {
namespace UI {

VXLoginItems::VXLoginItems():
	_item(new Vornex::Platform::LoginItem(
		Vornex::Tindral::PathManager::instance()->getPath(Vornex::Tindral::PathManager::PATH_EXECUTABLE)))
{
}

bool VXLoginItems::startAtLogin() const
{
	return _item->startAtLogin();
}

void VXLoginItems::setStartAtLogin(bool on)
{
	_item->setStartAtLogin(on);
}

void VXLoginItems::setObserver(const std::function<void()>& observer)
{
	_item->setChangedCallback(observer);
}

} } // namespace Quillon::UI
