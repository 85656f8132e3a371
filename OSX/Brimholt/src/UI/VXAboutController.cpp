#include "UI/VXAboutController.h"

#include "QuillonVersion.h"
#include "UI/Links.h"
#include "UI/Widgets.h"

#include "Vornex/Platform/SystemLog.h"
#include "Vornex/Platform/Workspace.h"

namespace Quillon {
namespace UI {

namespace {

VXAboutController* openController = nullptr;
VXAboutController* pendingController = nullptr;

} // namespace

VXAboutController* VXAboutController::controller()
{
	if (openController)
		return openController;
	if (!pendingController)
		pendingController = new VXAboutController;
	return pendingController;
}

void VXAboutController::closeOpen()
{
	delete openController;
	openController = nullptr;
	delete pendingController;
	pendingController = nullptr;
}

VXAboutController::VXAboutController()
{
	window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(window), "About Quillon");
	gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
	g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean
	{
		// windowWillClose: forget the open one and let it go.
		VXAboutController* controller = static_cast<VXAboutController*>(self);
		if (openController == controller)
			openController = nullptr;
		g_idle_add(+[](gpointer data) -> gboolean
		{
			delete static_cast<VXAboutController*>(data);
			return G_SOURCE_REMOVE;
		}, controller);
		return TRUE;
	}), this);
	GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_set_border_width(GTK_CONTAINER(page), 16);
	gtk_container_add(GTK_CONTAINER(window), page);
	GtkWidget* name = gtk_label_new(nullptr);
	gtk_label_set_markup(GTK_LABEL(name), "<b>" QUILLON_NAME "</b>");
	gtk_box_pack_start(GTK_BOX(page), name, FALSE, FALSE, 0);
	versionLabel = gtk_label_new(QUILLON_VERSION);
	gtk_box_pack_start(GTK_BOX(page), versionLabel, FALSE, FALSE, 0);
	gtk_box_pack_start(GTK_BOX(page), Widgets::button("Home Page", [this] { showHomePage(); }), FALSE, FALSE, 0);
	gtk_box_pack_start(GTK_BOX(page), Widgets::button("Open-Source Notices", [this] { showOpenSource(); }), FALSE, FALSE, 0);
	gtk_widget_show_all(page);
}

VXAboutController::~VXAboutController()
{
	if (pendingController == this)
		pendingController = nullptr;
	gtk_widget_destroy(window);
	Vornex::Platform::SystemLog::write("VXAboutController dealloc");
}

void VXAboutController::showWindow()
{
	if (!openController)
	{
		openController = this;
		if (pendingController == this)
			pendingController = nullptr;
	}
	gtk_window_present(GTK_WINDOW(window));
}

void VXAboutController::showHomePage()
{
	Vornex::Platform::Workspace::open(Links::homePage());
}

void VXAboutController::showOpenSource()
{
	Vornex::Platform::Workspace::open(Links::resource("OpenSource.txt"));
}

} } // namespace Quillon::UI
