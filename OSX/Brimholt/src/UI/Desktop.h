#ifndef Quillon_UI_Desktop_INCLUDED
#define Quillon_UI_Desktop_INCLUDED

#include <string>

namespace Quillon {
namespace UI {

class Desktop
	/// The desktop application: GTK on the main thread, the status item
	/// and its windows.
{
public:
	static bool initialize(int& argc, char**& argv);
		/// gtk_init_check; false when no display can be opened.

	static void alert(const std::string& message, const std::string& information);
		/// A modal alert with one button; returns when it is dismissed.

	static int run(int& argc, char**& argv);
		/// The application loop with the start-up controller; returns the
		/// exit status once the application has terminated.

private:
	Desktop() = delete;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_Desktop_INCLUDED
