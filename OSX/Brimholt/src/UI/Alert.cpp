#include "UI/Alert.h"

#include <gtk/gtk.h>

namespace Quillon {
namespace UI {

namespace {

Alert::Responder responder;

} // namespace

void Alert::setResponder(const Responder& value)
{
	responder = value;
}

int Alert::run(GtkWindow* parent) const
{
	if (responder)
		return responder(*this);
	GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
		title.c_str());
	if (!text.empty())
		gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
	gtk_window_set_title(GTK_WINDOW(dialog), "Quillon");
	const std::vector<std::string> labels = buttons.empty() ? std::vector<std::string>{"OK"} : buttons;
	for (std::size_t i = 0; i < labels.size(); ++i)
		gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<int>(i));
	gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
	const int response = gtk_dialog_run(GTK_DIALOG(dialog));
	gtk_widget_destroy(dialog);
	return response >= 0 ? response : 0;
}

} } // namespace Quillon::UI
