#ifndef Quillon_UI_Links_INCLUDED
#define Quillon_UI_Links_INCLUDED

#include <string>

namespace Quillon {
namespace UI {

class Links
	/// The maker's web pages (build settings) and the pages they name.
{
public:
	static std::string homePage();
	static std::string preferencesDoubleNATPage();
	static std::string statusDoubleNATPage();
	static std::string codecsPage();
	static std::string hardwareAccelerationPage();
	static std::string resource(const std::string& relative);
		/// A file in the resources folder.

private:
	Links() = delete;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_Links_INCLUDED
