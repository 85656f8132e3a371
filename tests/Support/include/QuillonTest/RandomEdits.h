#ifndef QuillonTest_RandomEdits_INCLUDED
#define QuillonTest_RandomEdits_INCLUDED

#include <random>
#include <string>

namespace QuillonTest {

inline void editRandomly(std::string& text, const std::string& alphabet, std::mt19937& random)
	/// One to three edits at random places: a character of the alphabet
	/// inserted, put in place of one, or a character removed.
{
	const int changes = 1 + static_cast<int>(random() % 3);
	for (int i = 0; i < changes; ++i)
	{
		const std::size_t at = random() % (text.size() + 1);
		const char c = alphabet[random() % alphabet.size()];
		switch (random() % 3)
		{
		case 0: text.insert(at, 1, c); break;
		case 1: if (at < text.size()) text[at] = c; break;
		default: if (at < text.size()) text.erase(at, 1); break;
		}
	}
}

} // namespace QuillonTest

#endif // QuillonTest_RandomEdits_INCLUDED
