#include "UI/Desktop.h"

#include "UI/Alert.h"
#include "UI/MainQueue.h"
#include "UI/VXStartupController.h"

#include <gtk/gtk.h>
#include <glib-unix.h>

#include <csignal>

#include <pthread.h>

namespace Quillon {
namespace UI {

namespace {

gboolean stopSignal(gpointer controller)
{
	static_cast<VXStartupController*>(controller)->terminate();
	return G_SOURCE_REMOVE;
}

} // namespace

bool Desktop::initialize(int& argc, char**& argv)
{
	MainQueue::markMainThread();
	return gtk_init_check(&argc, &argv);
}

void Desktop::alert(const std::string& message, const std::string& information)
{
	Alert{message, information, {"OK"}}.run();
}

int Desktop::run(int& argc, char**& argv)
{
	VXStartupController controller(argc, argv);
	// SIGINT and SIGTERM quit in order, through the loop.
	g_unix_signal_add(SIGTERM, stopSignal, &controller);
	g_unix_signal_add(SIGINT, stopSignal, &controller);
	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGINT);
	sigaddset(&stopSignals, SIGTERM);
	pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);

	controller.awakeFromNib();
	if (!controller.aborted())
		gtk_main();
	return controller.exitStatus();
}

} } // namespace Quillon::UI
