#include "UI/Links.h"

#include "QuillonVersion.h"

#include "Vornex/Tindral/PathManager.h"

namespace Quillon {
namespace UI {

std::string Links::homePage()
{
	return std::string(QUILLON_WEB_HOST) + "/";
}

std::string Links::preferencesDoubleNATPage()
{
	return std::string(QUILLON_HELP_HOST) + "/double-nat";
}

std::string Links::statusDoubleNATPage()
{
	return std::string(QUILLON_WEB_HOST) + "/double-nat";
}

std::string Links::codecsPage()
{
	return std::string(QUILLON_HELP_HOST) + "/codecs";
}

std::string Links::hardwareAccelerationPage()
{
	return std::string(QUILLON_HELP_HOST) + "/hw-accel";
}

std::string Links::resource(const std::string& relative)
{
	return Vornex::Tindral::PathManager::instance()->getPath(Vornex::Tindral::PathManager::PATH_RESOURCES,
		relative.c_str(), false);
}

} } // namespace Quillon::UI
