#ifndef Quillon_UI_Widgets_INCLUDED
#define Quillon_UI_Widgets_INCLUDED

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace Quillon {
namespace UI {

class Widgets
	/// Small helpers for windows built in code.
{
public:
	static void onSignal(gpointer widget, const char* signal, const std::function<void()>& action);
		/// Calls action on a signal without arguments of interest
		/// ("clicked", "toggled", "activate").

	static GtkWidget* button(const char* label, const std::function<void()>& action);
	static GtkWidget* check(const char* label, const std::function<void()>& action);
	static GtkWidget* label(const std::string& text);
	static bool active(GtkWidget* toggle);
	static void setActive(GtkWidget* toggle, bool on);
		/// Without sending "toggled" to our own handler.
	static std::string text(GtkWidget* labelOrEntry);

private:
	Widgets() = delete;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_Widgets_INCLUDED
