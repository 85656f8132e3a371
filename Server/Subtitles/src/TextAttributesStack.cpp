#include "Vornex/Tindral/Subtitles/TextAttributesStack.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

void TextAttributesStack::pushAttributes(const TextAttributes& attributes)
{
	entries.push_back(attributes);
	cacheValid = false;
}


void TextAttributesStack::popAttributes()
{
	if (!entries.empty())
		entries->pop_back();
	cacheValid = false;
}


void TextAttributesStack::removeAttributes(std::uint32_t mask)
{
	for (unsigned bit = 0; bit < 20; ++bit)
	{
		std::uint32_t flag = 1u << bit;
		if (!(mask & flag))
			continue;
		for (auto it = entries->rbegin(); it != entries->rend(); ++it)
		{
			if (it->setMask & flag)
			{
				it->setMask &= ~flag;
				break;
			}
		}
	}
	while (!entries.empty() && entries->back().setMask == 0)
		entries->pop_back();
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
