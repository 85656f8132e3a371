#ifndef Quillon_UI_StatusItem_INCLUDED
#define Quillon_UI_StatusItem_INCLUDED

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _AppIndicator AppIndicator;
typedef struct _GtkStatusIcon GtkStatusIcon;

namespace Quillon {
namespace UI {

class StatusItem
	/// The application's entry in the desktop's status area: a
	/// StatusNotifierItem (libayatana-appindicator) when a
	/// StatusNotifierWatcher runs on the session bus, else a GtkStatusIcon.
	/// Tool tip "Quillon"; icons "mac-menu-on" and "mac-menu-off" from the
	/// resources' "icons" folder.
{
public:
	explicit StatusItem(GtkWidget* menu);
	~StatusItem();

	void setIcon(const std::string& name);
	const std::string& iconName() const;
	bool usesIndicator() const;

	static bool watcherRuns();
		/// A StatusNotifierWatcher owns its name on the session bus.

private:
	StatusItem(const StatusItem&) = delete;
	StatusItem& operator=(const StatusItem&) = delete;

	GtkWidget* _menu;
	AppIndicator* _indicator;
	GtkStatusIcon* _statusIcon;
	std::string _iconName;
	std::string _iconFolder;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_StatusItem_INCLUDED
