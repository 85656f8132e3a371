/*
 * Connects GTK signals to std::function actions and wraps a few common widgets. onSignal() gives
 * each connection its own heap copy of the action, which runAction() calls and deleteAction()
 * frees. setActive() marks the toggle while it changes, and runAction() skips the action when it
 * finds that mark.
 */
#include "UI/Widgets.h"

namespace Quillon {
namespace UI {

namespace {

void runAction(GtkWidget* widget, gpointer data)
{
	if (g_object_get_data(G_OBJECT(widget), "quillon-quiet"))
		return;
	(*static_cast<std::function<void()>*>(data))();
}

void deleteAction(gpointer data, GClosure*)
{
	delete static_cast<std::function<void()>*>(data);
}

} // namespace

void Widgets::onSignal(gpointer widget, const char* signal, const std::function<void()>& action)
{
	// GTK calls deleteAction when the connection ends, for example with the widget, so whatever
	// the action captured must live that long.
	g_signal_connect_data(widget, signal, G_CALLBACK(runAction), new std::function<void()>(action), deleteAction,
		GConnectFlags(0));
}

GtkWidget* Widgets::button(const char* label, const std::function<void()>& action)
{
	GtkWidget* widget = gtk_button_new_with_label(label);
	onSignal(widget, "clicked", action);
	return widget;
}

GtkWidget* Widgets::check(const char* label, const std::function<void()>& action)
{
	GtkWidget* widget = gtk_check_button_new_with_label(label);
	onSignal(widget, "toggled", action);
	return widget;
}

GtkWidget* Widgets::label(const std::string& text)
{
	GtkWidget* widget = gtk_label_new(text.c_str());
	gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
	gtk_label_set_selectable(GTK_LABEL(widget), FALSE);
	return widget;
}

GtkWidget* Widgets::wrappingLabel(const std::string& text, int widthChars)
{
	GtkWidget* widget = label(text);
	gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
	gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
	gtk_label_set_max_width_chars(GTK_LABEL(widget), widthChars);
	return widget;
}

bool Widgets::active(GtkWidget* toggle)
{
	return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle));
}

void Widgets::setActive(GtkWidget* toggle, bool on)
{
	// "toggled" is emitted inside the set call, so the mark must be set before it and removed
	// after it, or later clicks would be ignored too.
	g_object_set_data(G_OBJECT(toggle), "quillon-quiet", GINT_TO_POINTER(1));
	gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on);
	g_object_set_data(G_OBJECT(toggle), "quillon-quiet", nullptr);
}

std::string Widgets::text(GtkWidget* widget)
{
	// Whatever is not a label is read as an entry.
	const char* value = GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget)) : gtk_entry_get_text(GTK_ENTRY(widget));
	return value ? value : "";
}

} } // namespace Quillon::UI
