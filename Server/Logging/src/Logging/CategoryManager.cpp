#include "Vornex/Tindral/Logging/CategoryManager.h"

#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/Sink.h"

#include <algorithm>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Platform::SpinLockGuard;

namespace Vornex {
namespace Tindral {
namespace Logging {

namespace {

String asciiLower(const String& text)
{
	String result(text);
	for (char& c: result)
	{
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	return result;
}

// Made during static initialisation so that it is there before other code
// logs; never destroyed, so that code running at exit can still log.
CategoryManager& theManager = CategoryManager::instance();

} // namespace

CategoryManager& CategoryManager::instance()
{
	static CategoryManager* manager = new CategoryManager;
	return *manager;
}

CategoryManager::CategoryManager(): _firstSink(nullptr)
{
}

CategoryManager::~CategoryManager()
{
}

Category& CategoryManager::getCategory(const String& name)
{
	SpinLockGuard guard(_lock);
	return getCategoryLocked(name);
}

Category& CategoryManager::getCategoryLocked(const String& name)
{
	String key = asciiLower(name);
	Category* existing = _categories.get(key, nullptr);
	if (existing)
		return *existing;

	const Category* parent = nullptr;
	String::size_type dot = name.rfind('.');
	if (dot != String::npos && dot != 0 && dot != name.size() - 1)
		parent = &getCategoryLocked(name.substr(0, dot));

	Category* category = new Category(name, key, parent, *this);
	_categories[key] = category;
	return *category;
}

void CategoryManager::registerSink(Sink* sink)
{
	if (!sink)
		return;
	sink->retain();
	SinkEntry* entry = new SinkEntry;
	entry->sink = sink;
	entry->next.store(nullptr, std::memory_order_relaxed);

	SpinLockGuard guard(_lock);
	std::atomic<SinkEntry*>* link = &_firstSink;
	while (SinkEntry* next = link->load(std::memory_order_acquire))
		link = &next->next;
	link->store(entry, std::memory_order_release);
}

Vector<String> CategoryManager::categoryNames() const
{
	Vector<String> names;
	SpinLockGuard guard(_lock);
	for (const auto& item: *_categories)
		names.push_back(item.first);
	return names;
}

void CategoryManager::log(const Category& category, const Message& message) const
{
	for (SinkEntry* entry = _firstSink.load(std::memory_order_acquire); entry;
		entry = entry->next.load(std::memory_order_acquire))
	{
		entry->sink->logMessage(category, message);
	}
}

bool CategoryManager::wants(const Category& category, int priority) const
{
	for (SinkEntry* entry = _firstSink.load(std::memory_order_acquire); entry;
		entry = entry->next.load(std::memory_order_acquire))
	{
		if (entry->sink->wants(category, priority))
			return true;
	}
	return false;
}

} } } // namespace Vornex::Tindral::Logging
