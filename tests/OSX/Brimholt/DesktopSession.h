#ifndef QuillonTest_DesktopSession_INCLUDED
#define QuillonTest_DesktopSession_INCLUDED

// A display and a session bus of the test's own: Xvfb on a free display and
// a private dbus-daemon, both ended with the object. The host's display and
// bus are never used.

#include "../../Server/Services/Server/QuillonProcess.h"

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DesktopTest {

inline std::string readLine(int fd, int milliseconds)
	/// The first line written to fd, waiting at most that long.
{
	std::string line;
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (std::chrono::steady_clock::now() < end)
	{
		pollfd entry = {fd, POLLIN, 0};
		if (::poll(&entry, 1, 100) <= 0)
			continue;
		char c;
		if (::read(fd, &c, 1) != 1)
			break;
		if (c == '\n')
			return line;
		line += c;
	}
	return line;
}

inline pid_t spawnWithPipe(std::vector<std::string> words, int& readEnd)
	/// Starts words with descriptor 3 on a pipe whose reading end comes
	/// back; the child ends with this process, even one that crashes.
{
	int fds[2];
	if (::pipe(fds) != 0)
		return -1;
	std::vector<char*> argv;
	for (std::string& word: words)
		argv.push_back(&word[0]);
	argv.push_back(nullptr);
	const pid_t parent = ::getpid();
	const pid_t pid = ::fork();
	if (pid == 0)
	{
		::prctl(PR_SET_PDEATHSIG, SIGTERM);
		if (::getppid() != parent)
			::_exit(1);
		::close(fds[0]);
		if (fds[1] != 3)
		{
			::dup2(fds[1], 3);
			::close(fds[1]);
		}
		const int null = ::open("/dev/null", O_RDWR);
		::dup2(null, 1);
		::dup2(null, 2);
		::execvp(argv[0], argv.data());
		::_exit(127);
	}
	::close(fds[1]);
	readEnd = fds[0];
	return pid;
}

class DesktopSession
{
public:
	DesktopSession()
	{
		int fd = -1;
		_xvfb = spawnWithPipe({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, fd);
		if (_xvfb > 0)
		{
			const std::string display = readLine(fd, 20000);
			if (!display.empty())
				_display = ":" + display;
		}
		::close(fd);
		_dbus = spawnWithPipe({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, fd);
		if (_dbus > 0)
			_bus = readLine(fd, 20000);
		::close(fd);
		if (!_display.empty())
			::setenv("DISPLAY", _display.c_str(), 1);
		::unsetenv("WAYLAND_DISPLAY");
		if (!_bus.empty())
			::setenv("DBUS_SESSION_BUS_ADDRESS", _bus.c_str(), 1);
		// No accessibility bus of the host's.
		::setenv("NO_AT_BRIDGE", "1", 1);
	}

	~DesktopSession()
	{
		for (pid_t pid: {_dbus, _xvfb})
		{
			if (pid > 0)
			{
				::kill(pid, SIGTERM);
				::waitpid(pid, nullptr, 0);
			}
		}
	}

	bool ready() const
	{
		return !_display.empty() && !_bus.empty();
	}

	const std::string& display() const
	{
		return _display;
	}

	const std::string& bus() const
	{
		return _bus;
	}

private:
	pid_t _xvfb = -1;
	pid_t _dbus = -1;
	std::string _display;
	std::string _bus;
};

inline bool pumpUntil(const std::function<bool()>& condition, int milliseconds)
	/// Runs the main context until condition holds or the time is up.
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	for (;;)
	{
		while (g_main_context_iteration(nullptr, FALSE))
		{
		}
		if (condition())
			return true;
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

inline void pumpFor(int milliseconds)
{
	pumpUntil([] { return false; }, milliseconds);
}

inline void snapshot(GtkWidget* window, const std::string& name)
	/// The window as a PNG in the build's test-output/ui folder: read from
	/// the display, or drawn afresh when the display gives no picture.
{
	gtk_widget_queue_draw(window);
	pumpFor(300);
	gdk_display_sync(gdk_display_get_default());
	pumpFor(200);
	const int width = gtk_widget_get_allocated_width(window);
	const int height = gtk_widget_get_allocated_height(window);
	if (width <= 1 || height <= 1)
		return;
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
	cairo_t* cr = cairo_create(surface);
	gtk_widget_draw(window, cr);
	cairo_destroy(cr);
	const std::string folder = std::string(QUILLON_BINARY_DIR) + "/test-output/ui";
	g_mkdir_with_parents(folder.c_str(), 0755);
	GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
	if (pixbuf)
	{
		gdk_pixbuf_save(pixbuf, (folder + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
		g_object_unref(pixbuf);
	}
	cairo_surface_destroy(surface);
}

} // namespace DesktopTest

#endif // QuillonTest_DesktopSession_INCLUDED
