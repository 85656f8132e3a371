#ifndef Vornex_Tindral_PathManagerLinux_INCLUDED
#define Vornex_Tindral_PathManagerLinux_INCLUDED

#include "Vornex/Tindral/PathManager.h"

namespace Vornex {
namespace Tindral {

class PathManagerLinux: public PathManager
	/// The folders of a Linux installation:
	/// - executable: /proc/self/exe;
	/// - resources: <executable dir>/Resources/ in the build tree,
	///   <executable dir>/../share/quillon/ when installed;
	/// - home: $HOME;
	/// - application support: ${XDG_DATA_HOME:-$HOME/.local/share}/Quillon/;
	/// - logs: ${XDG_STATE_HOME:-$HOME/.local/state}/Quillon/Logs/;
	/// - desktop: $XDG_DESKTOP_DIR, else the desktop entry of the user's
	///   user-dirs.dirs, else $HOME/Desktop/.
{
public:
	PathManagerLinux();
		/// Decides once whether the program runs installed: it does when
		/// <executable dir>/Resources is no folder and
		/// <executable dir>/../share/quillon is one.

	~PathManagerLinux();

	bool isInstalled() const;

protected:
	Vornex::Foundation::String getPathInternal(PathType type) const override;

private:
	bool _installed;
};

} } // namespace Vornex::Tindral

#endif // Vornex_Tindral_PathManagerLinux_INCLUDED
