/*
 * Tracks nested text attributes and merges them from bottom to top, so that upper entries override
 * lower ones. The merged result is cached: a push extends it, while pops and effective removals
 * make the next query rebuild it.
 */
#include "Vornex/Tindral/Subtitles/TextAttributesStack.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

void TextAttributesStack::pushAttributes(const TextAttributes& attributes)
{
	if (entries.size() >= MAX_DEPTH)
	{
		// Counted so that the matching pops are absorbed first and do not remove entries that were
		// really stored.
		++ignoredPushes;
		return;
	}
	entries.push_back(attributes);
	// The new top only adds to what lies below it.
	if (cacheValid)
		cachedAttributes.applyTextAttributes(attributes);
}


void TextAttributesStack::popAttributes()
{
	if (ignoredPushes > 0)
	{
		--ignoredPushes;
		return;
	}
	if (!entries.empty())
		entries->pop_back();
	// The merge cannot be undone in place: a popped weight of 400 may have hidden a 700 below.
	cacheValid = false;
}


void TextAttributesStack::removeAttributes(std::uint32_t mask)
{
	bool changed = false;
	for (unsigned bit = 0; bit < 20; ++bit)
	{
		std::uint32_t flag = 1u << bit;
		if (!(mask & flag))
			continue;
		// Each flag is cleared only in the topmost entry that has it, so an outer setting shows
		// again.
		for (auto it = entries->rbegin(); it != entries->rend(); ++it)
		{
			if (it->setMask & flag)
			{
				it->setMask &= ~flag;
				changed = true;
				break;
			}
		}
	}
	while (!entries.empty() && entries->back().setMask == 0)
	{
		entries->pop_back();
		changed = true;
	}
	// A close tag without open one changes nothing and keeps the cache.
	if (changed)
		cacheValid = false;
}


TextAttributes TextAttributesStack::cummulativeAttributes() const
{
	if (!cacheValid)
	{
		cachedAttributes = TextAttributes();
		for (const TextAttributes& entry : entries)
			cachedAttributes.applyTextAttributes(entry);
		cacheValid = true;
	}
	return cachedAttributes;
}

} } } // namespace Vornex::Tindral::Subtitles
