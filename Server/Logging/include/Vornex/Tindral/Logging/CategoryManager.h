#ifndef Vornex_Tindral_Logging_CategoryManager_INCLUDED
#define Vornex_Tindral_Logging_CategoryManager_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Platform/SpinLock.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Logging {

class Category;
class Message;
class Sink;

class CategoryManager
	/// The process-wide registry of log categories and sinks. It exists
	/// from static initialisation to the end of the process.
{
public:
	static CategoryManager& instance();
		/// The one manager.

	Category& getCategory(const Vornex::Foundation::String& name);
		/// The category of a dotted name, made with its missing parents on
		/// first use. Names that differ only in letter case are one
		/// category, shown under the name of the first request.

	void registerSink(Sink* sink);
		/// Retains the sink and appends it; sinks cannot be removed.

	Vornex::Foundation::Vector<Vornex::Foundation::String> categoryNames() const;
		/// The lower-case names of all categories made so far, sorted by byte.

	void log(const Category& category, const Message& message) const;
		/// Hands the message to every sink, in registration order.

	bool wants(const Category& category, int priority) const;
		/// Whether any sink wants messages of the category at the priority.

private:
	CategoryManager();
	~CategoryManager();
	CategoryManager(const CategoryManager&) = delete;
	CategoryManager& operator=(const CategoryManager&) = delete;

	Category& getCategoryLocked(const Vornex::Foundation::String& name);

	struct SinkEntry
		// Sinks form an append-only list that log() walks without the lock;
		// an entry is fully built before it is linked.
	{
		Sink* sink;
		std::atomic<SinkEntry*> next;
	};

	std::atomic<SinkEntry*> _firstSink;
	Vornex::Foundation::Map<Vornex::Foundation::String, Category*> _categories;
	mutable Vornex::Platform::SpinLock _lock;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_CategoryManager_INCLUDED
