#ifndef Vornex_Platform_LoginItem_INCLUDED
#define Vornex_Platform_LoginItem_INCLUDED

#include <functional>
#include <string>

struct _GFileMonitor;

namespace Vornex {
namespace Platform {

class LoginItem
	/// Start at login through the XDG autostart entry
	/// "$XDG_CONFIG_HOME/autostart/Quillon.desktop". The item is on when the
	/// entry exists, is not Hidden and its Exec starts this executable. A
	/// file monitor reports changes made outside the program (on the GLib
	/// main context of the creating thread).
{
public:
	explicit LoginItem(const std::string& executable);
		/// executable: the program the entry must start.

	~LoginItem();

	bool startAtLogin() const;

	bool setStartAtLogin(bool on);
		/// On writes the entry (atomically, mode 0600); off removes it when
		/// it is ours. False when that failed.

	void setChangedCallback(const std::function<void()>& callback);
		/// Called after the entry changed, by us or by others.

	std::string entryPath() const;

	static std::string entryText(const std::string& executable);
		/// The desktop entry for executable, its path quoted for Exec.

private:
	LoginItem(const LoginItem&) = delete;
	LoginItem& operator=(const LoginItem&) = delete;

	static void onChanged(_GFileMonitor*, void*, void*, int, void* self);

	std::string _executable;
	_GFileMonitor* _monitor;
	std::function<void()> _callback;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_LoginItem_INCLUDED
