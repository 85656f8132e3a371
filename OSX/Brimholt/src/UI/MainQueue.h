#ifndef Quillon_UI_MainQueue_INCLUDED
#define Quillon_UI_MainQueue_INCLUDED

#include <functional>

namespace Quillon {
namespace UI {

class MainQueue
	/// Work for the main thread: the GLib default context, which the GTK
	/// loop dispatches there.
{
public:
	static void post(const std::function<void()>& work);
		/// Runs work on the main thread later, in posting order.

	static void runSync(const std::function<void()>& work);
		/// Runs work on the main thread and waits until it has run (at once
		/// when called there).

	static bool isMainThread();
	static void markMainThread();
		/// The calling thread is the main thread (called once, early).

private:
	MainQueue() = delete;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_MainQueue_INCLUDED
