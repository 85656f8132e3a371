#ifndef Quillon_UI_VXStatusController_INCLUDED
#define Quillon_UI_VXStatusController_INCLUDED

#include <json/value.h>

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkListStore GtkListStore;

namespace Quillon {
namespace UI {

class VXStatusController
	/// The status window: addresses and ports, the stream's clients, live
	/// playbacks and direct accesses, and the conversion queue; all from the
	/// shared state. At most one is open.
{
public:
	static VXStatusController* controller();
		/// The open one, or a new one.

	static void closeOpen();

	void showWindow();
	void stateChanged(const Json::Value& state);
	void updateNetworkStateFromManagerState(const Json::Value& state);
	void updateConversionState();
	void doubleNatHelpClicked();

	static std::string stringWithDuration(double seconds, bool forceHour);

	GtkWidget* window;
	GtkListStore* connectedUsersStore;
	GtkListStore* playbackStore;
	GtkListStore* conversionQueueStore;
	GtkWidget* conversionsActiveBox;
	GtkWidget* conversionsInactiveBox;
	GtkWidget* conversionFileName;
	GtkWidget* conversionPaused;
	GtkWidget* conversionProgress;
	GtkWidget* conversionTimeRemaining;
	GtkWidget* localAddressLabel;
	GtkWidget* localAddress;
	GtkWidget* localPort;
	GtkWidget* externalAddress;
	GtkWidget* externalPort;
	GtkWidget* statusMessage;
	GtkWidget* doubleNatHelpButton;

private:
	VXStatusController();
	~VXStatusController();
	void windowWillClose();

	unsigned _token;
	Json::Value _conversionState;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_VXStatusController_INCLUDED
