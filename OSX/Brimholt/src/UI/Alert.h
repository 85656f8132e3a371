#ifndef Quillon_UI_Alert_INCLUDED
#define Quillon_UI_Alert_INCLUDED

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace Quillon {
namespace UI {

struct Alert
	/// A modal message with buttons; the first button is the default.
{
	std::string title;
	std::string text;
	std::vector<std::string> buttons;

	int run(GtkWindow* parent = nullptr) const;
		/// The index of the chosen button (0 when closed otherwise).

	typedef std::function<int(const Alert&)> Responder;
	static void setResponder(const Responder& responder);
		/// Answers alerts in place of the user (tests); empty: the user.
};

} } // namespace Quillon::UI

#endif // Quillon_UI_Alert_INCLUDED
