#ifndef Quillon_UI_StatusItem_INCLUDED
#define Quillon_UI_StatusItem_INCLUDED

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _AppIndicator AppIndicator;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GDBusConnection GDBusConnection;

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

	static bool watcherRuns(GDBusConnection* bus);
		/// A StatusNotifierWatcher owns its name on the bus.

private:
	StatusItem(const StatusItem&) = delete;
	StatusItem& operator=(const StatusItem&) = delete;

	GtkWidget* _menu;
	GDBusConnection* _bus;
		/// Held while the item lives: the session bus is one shared
		/// connection, and a last reference dropped by another thread while
		/// the indicator asks for it would hand the indicator a dying one.
	AppIndicator* _indicator;
	GtkStatusIcon* _statusIcon;
	std::string _iconName;
	std::string _iconFolder;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_StatusItem_INCLUDED
