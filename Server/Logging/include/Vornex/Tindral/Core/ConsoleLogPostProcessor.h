#ifndef Vornex_Tindral_Core_ConsoleLogPostProcessor_INCLUDED
#define Vornex_Tindral_Core_ConsoleLogPostProcessor_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Platform/SpinLock.h"

namespace Poco {
class Thread;
}

namespace Vornex {
namespace Tindral {
namespace Core {

class ConsoleLogPostProcessor
	/// Stands between descriptor 2 and its real destination: whatever the
	/// process writes to standard error enters a pipe; a thread reads it
	/// line by line, lets the registered filters change or blank each line
	/// (a blanked line is dropped), and writes the rest to the standard
	/// error saved at installation. Installed once, for the life of the
	/// process.
{
public:
	typedef void (*StandardErrorCallback)(Vornex::Foundation::String& line);
		/// A filter: receives one line with its line feed; makes it empty
		/// to drop it. Filters run on the reader thread and must not write
		/// to standard error themselves.

	static void init();
		/// Installs the post-processor; later calls do nothing.

	static void flush();
		/// Waits (at most about a second) until what was written to
		/// standard error so far has been passed on; before the process
		/// exits.

	static void registerStandardErrorCallback(StandardErrorCallback callback);
		/// Appends the filter; the same filter may be registered twice.

	static void unregisterStandardErrorCallback(StandardErrorCallback callback);
		/// Removes the first registration of the filter, if any.

	static void* runStandardError(void* unused);
		/// The reader thread's body.

private:
	ConsoleLogPostProcessor() = delete;

	static void runThread(void* unused);

	static int _originalStandardError;
	static int _pipeDescriptors[2];
	static Poco::Thread* _standardErrorThread;
	static Vornex::Foundation::Vector<StandardErrorCallback> _standardErrorCallbacks;
	static Vornex::Platform::SpinLock _standardErrorCallbacksLock;
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_ConsoleLogPostProcessor_INCLUDED
