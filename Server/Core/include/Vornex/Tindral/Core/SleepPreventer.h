#ifndef Vornex_Tindral_Core_SleepPreventer_INCLUDED
#define Vornex_Tindral_Core_SleepPreventer_INCLUDED

namespace Vornex {
namespace Tindral {
namespace Core {

class SleepPreventer
	/// Keeps the machine awake while remote clients are served. Every
	/// activity raises the usage counter when it begins and lowers it
	/// exactly once when it ends, on every path; the first raise takes a
	/// power assertion, the last lowering gives it back.
	///
	///     SleepPreventer::instance()->increaseUsageCounter();
	///     ... serve ...
	///     SleepPreventer::instance()->decreaseUsageCounter();
{
public:
	static SleepPreventer* instance();
		/// The process's one SleepPreventerImpl, made on first use and never
		/// destroyed.

	virtual void increaseUsageCounter() = 0;
	virtual void decreaseUsageCounter() = 0;
	virtual void waitForFinish() = 0;
		/// Returns at once.

protected:
	virtual ~SleepPreventer();
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_SleepPreventer_INCLUDED
