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
	static GtkWidget* wrappingLabel(const std::string& text, int widthChars);
		/// A label for texts of any length (status and error messages):
		/// wrapped at words to about widthChars, so that a long message
		/// makes the window taller, not wider.
	static bool active(GtkWidget* toggle);
	static void setActive(GtkWidget* toggle, bool on);
		/// Without sending "toggled" to our own handler.
	static std::string text(GtkWidget* labelOrEntry);

private:
	Widgets() = delete;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_Widgets_INCLUDED
