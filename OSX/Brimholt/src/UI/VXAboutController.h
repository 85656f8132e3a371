#ifndef Quillon_UI_VXAboutController_INCLUDED
#define Quillon_UI_VXAboutController_INCLUDED

typedef struct _GtkWidget GtkWidget;

namespace Quillon {
namespace UI {

class VXAboutController
	/// The about window: the version and two links. At most one is open.
{
public:
	static VXAboutController* controller();
		/// The open one, or a new one.

	static void closeOpen();

	void showWindow();
	void showHomePage();
	void showOpenSource();

	GtkWidget* window;
	GtkWidget* versionLabel;

private:
	VXAboutController();
	~VXAboutController();
};

} } // namespace Quillon::UI

#endif // Quillon_UI_VXAboutController_INCLUDED
