#ifndef Vornex_Tindral_Logging_PocoLoggingProfile_INCLUDED
#define Vornex_Tindral_Logging_PocoLoggingProfile_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/ThrottledLoggingProfile.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

#include <istream>
#include <ostream>

namespace Vornex {
namespace Tindral {
namespace Logging {

class PocoLoggingProfile: public ThrottledLoggingProfile
	/// The profile that writes text: to standard error for the profile
	/// names "console" and "console.<user>", otherwise to the rotating log
	/// file <logs folder>/<name>.log (a new file at 10 MB, numbered and
	/// compressed archives, at most three of them).
	///
	/// A record is the prefix "HH:MM:SS PRIO TT category file:line", then
	/// pairs of "- " up to the text column (68 for prefixes of up to 65
	/// characters) and the text; further text lines are indented to the
	/// same column. A date line, ">>>>> YYYY-MM-DD <<<<<" between empty
	/// lines, comes before the first record and whenever the local date
	/// changes. Simple profiles write the bare text.
{
public:
	explicit PocoLoggingProfile(const Vornex::Foundation::String& name);
		/// Makes the channel; a log file is opened on the first record.

	~PocoLoggingProfile();
		/// Closes the channel.

	void processThrottledMessage(const Category& category, const Message& message) override;
		/// Writes one record (or the bare text) through the channel.

	void checkNewDate(const Vornex::Foundation::String& date);
		/// Writes a date line when the date differs from the last one.

	static void writePrefix(std::ostream& out, const Category& category, const Message& message,
		const Vornex::Foundation::String& time);
		/// The five prefix fields separated by blanks.

	static Vornex::Foundation::String priorityAsText(Message::Priority priority);
		/// The five-character priority text ("ERROR", "WARN ", ...), five
		/// blanks for numbers outside 1 to 7.

	static int maxLineLength(std::istream& in);
		/// The length of the longest line.

	static void merge(std::ostream& out, std::istream& left, std::istream& right, int column);
		/// Joins the prefix (left) and the text (right) line by line.

	Poco::Channel* channel();
		/// The output channel (a RotatingFileChannel for file profiles, whose
		/// properties such as "rotation" may be changed before the first
		/// record).

private:
	Vornex::Foundation::String _lastDate;
	Vornex::Platform::SpinLock _dateLock;
	Poco::AutoPtr<Poco::Channel> _channel;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_PocoLoggingProfile_INCLUDED
