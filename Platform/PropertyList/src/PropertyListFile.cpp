#include "Vornex/Platform/PropertyListFile.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace Vornex {
namespace Platform {

std::vector<std::string> PropertyListFile::stringArray(const std::string& path, const std::string& key)
{
	std::vector<std::string> strings;
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return strings;
	std::string data;
	data.reserve(4096);
	char chunk[4096];
	while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
	{
		data.append(chunk, static_cast<std::size_t>(in.gcount()));
		if (data.size() > MAX_FILE_SIZE)
			return strings;
	}
	if (data.empty())
		return strings;

	// libplist tells XML from binary by the content; neither form can pull
	// in anything from outside the file.
	plist_t root = nullptr;
	plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
	if (!root)
		return strings;
	std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
	if (plist_get_node_type(root) != PLIST_DICT)
		return strings;
	plist_t array = plist_dict_get_item(root, key.c_str());
	if (!array || plist_get_node_type(array) != PLIST_ARRAY)
		return strings;
	const uint32_t count = plist_array_get_size(array);
	for (uint32_t i = 0; i < count; ++i)
	{
		plist_t item = plist_array_get_item(array, i);
		if (!item || plist_get_node_type(item) != PLIST_STRING)
			continue;
		char* text = nullptr;
		plist_get_string_val(item, &text);
		if (text)
		{
			strings.emplace_back(text);
			std::free(text);
		}
	}
	return strings;
}

} } // namespace Vornex::Platform
