#ifndef Vornex_Tindral_Logging_LoggingProfile_INCLUDED
#define Vornex_Tindral_Logging_LoggingProfile_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Message.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class Category;

class LoggingProfile: public Vornex::Foundation::RefCountedObject
	/// One logging profile: a filter by tag and by per-category threshold in
	/// front of an output (a log file, the console or a memory ring). A
	/// message passes when its priority number is at most the threshold of
	/// its category, or of the nearest parent that has one, or else the
	/// default threshold.
{
public:
	explicit LoggingProfile(const Vornex::Foundation::String& name);

	virtual ~LoggingProfile();

	void log(const Category& category, const Message& message);
		/// The filter: calls processMessage() when the message passes.

	virtual void processMessage(const Category& category, const Message& message) = 0;
		/// The output of a message that passed the filter.

	int thresholdFor(const Category* category) const;
		/// The threshold that applies to messages of the category.

	bool mayPass(const Category& category, int priority) const { return priority <= _highest && priority <= thresholdFor(&category); }
		/// Whether a message of the category at the priority can pass the
		/// threshold (its tag is not looked at). Asked for every log
		/// statement: one above every threshold is refused without a look-up.

	void setCategoryThreshold(const Vornex::Foundation::String& categoryName, Message::Priority priority);
		/// Stores the threshold under the ASCII lower-cased name.

	const Vornex::Foundation::String& name() const { return _name; }
	const Vornex::Foundation::String& description() const { return _description; }
	void setDescription(const Vornex::Foundation::String& description) { _description = description; }
	bool isSlow() const { return _slow; }
	void setSlow(bool slow) { _slow = slow; }
	bool isEnabled() const { return _enabled; }
	void setEnabled(bool enabled) { _enabled = enabled; }
	bool isSimple() const { return _simple; }
	void setSimple(bool simple) { _simple = simple; }
		/// Simple profiles write the bare text, without prefix.
	int threshold() const { return _threshold; }
	void setThreshold(int threshold);
	const Vornex::Foundation::Map<Vornex::Foundation::String, Message::Priority>& categoryThresholds() const { return _thresholds; }
	const Vornex::Foundation::Vector<Vornex::Foundation::String>& allowedTags() const { return _allowedTags; }
	void setAllowedTags(const Vornex::Foundation::Vector<Vornex::Foundation::String>& tags) { _allowedTags = tags; }
		/// When not empty, only messages whose tag text is listed pass.
	const Vornex::Foundation::Vector<Vornex::Foundation::String>& forbiddenTags() const { return _forbiddenTags; }
	void setForbiddenTags(const Vornex::Foundation::Vector<Vornex::Foundation::String>& tags) { _forbiddenTags = tags; }
		/// Messages whose tag text is listed never pass.

private:
	void updateHighest();
		/// The highest threshold of all, for mayPass()'s first test.

	Vornex::Foundation::String _name;
	Vornex::Foundation::String _description;
	bool _slow;
	bool _enabled;
	bool _simple;
	int _threshold;
	int _highest;
	Vornex::Foundation::Map<Vornex::Foundation::String, Message::Priority> _thresholds;
	Vornex::Foundation::Vector<Vornex::Foundation::String> _allowedTags;
	Vornex::Foundation::Vector<Vornex::Foundation::String> _forbiddenTags;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_LoggingProfile_INCLUDED
