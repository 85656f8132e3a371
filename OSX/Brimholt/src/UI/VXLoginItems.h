#ifndef Quillon_UI_VXLoginItems_INCLUDED
#define Quillon_UI_VXLoginItems_INCLUDED

#include "Vornex/Platform/LoginItem.h"

#include <functional>
#include <memory>

namespace Quillon {
namespace UI {

class VXLoginItems
	/// Start at login for this executable, observed: the observer hears of
	/// every change of the autostart entry, also from outside.
{
public:
	VXLoginItems();

	bool startAtLogin() const;
	void setStartAtLogin(bool on);
	void setObserver(const std::function<void()>& observer);

private:
	std::unique_ptr<Vornex::Platform::LoginItem> _item;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_VXLoginItems_INCLUDED
