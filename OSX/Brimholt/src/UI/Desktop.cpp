#include "UI/Desktop.h"

#include "Headless.h"

#include <gtk/gtk.h>

namespace Quillon {
namespace UI {

bool Desktop::initialize(int& argc, char**& argv)
{
	return gtk_init_check(&argc, &argv);
}

void Desktop::alert(const std::string& message, const std::string& information)
{
	GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
		message.c_str());
	gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", information.c_str());
	gtk_window_set_title(GTK_WINDOW(dialog), "Quillon");
	gtk_dialog_run(GTK_DIALOG(dialog));
	gtk_widget_destroy(dialog);
}

int Desktop::run(int& argc, char**& argv)
{
	return runHeadless(argc, argv);
}

} } // namespace Quillon::UI
