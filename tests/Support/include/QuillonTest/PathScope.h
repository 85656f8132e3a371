#ifndef QuillonTest_PathScope_INCLUDED
#define QuillonTest_PathScope_INCLUDED

#include "Vornex/Tindral/PathManager.h"

#include <string>

namespace QuillonTest {

class PathScope
	/// Points a location of the process-wide path manager at a test's own
	/// folder and back where it was when the test ends, so that nothing a
	/// later test of the process writes there makes a removed folder again.
	/// Declare it after the folder, so that it is put back first.
{
public:
	PathScope(Vornex::Tindral::PathManager::PathType type, const std::string& path):
		_type(type),
		_previous(Vornex::Tindral::PathManager::instance()->getPath(type))
	{
		Vornex::Tindral::PathManager::instance()->setCustomPath(type, path);
	}

	~PathScope()
	{
		Vornex::Tindral::PathManager::instance()->setCustomPath(_type, _previous);
	}

	PathScope(const PathScope&) = delete;
	PathScope& operator=(const PathScope&) = delete;

private:
	Vornex::Tindral::PathManager::PathType _type;
	std::string _previous;
};

} // namespace QuillonTest

#endif // QuillonTest_PathScope_INCLUDED
