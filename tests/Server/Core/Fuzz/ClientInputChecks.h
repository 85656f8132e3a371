#ifndef QuillonTest_ClientInputChecks_INCLUDED
#define QuillonTest_ClientInputChecks_INCLUDED

// What must hold for any bytes a client sends to the parsers of "Range"
// header values, item identifier texts and the framing of requests. Shared by the seeded random
// test and the libFuzzer targets; each check returns "" or what went wrong.

#include "Vornex/Tindral/Model/FileSystemLoader.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Network/ItemRequestCommon.h"
#include "Vornex/Tindral/Network/RequestFraming.h"

#include <string>

namespace QuillonTest {

inline std::string checkRangeHeader(const std::string& header, Poco::UInt64 length)
	/// Every range lies inside the file (a zero-length file gives (0, -1)).
{
	using Vornex::Tindral::Network::ItemRequestCommon;
	ItemRequestCommon::RangeList ranges(ItemRequestCommon::Range::parse(header, length));
	const Poco::Int64 last = static_cast<Poco::Int64>(length) - 1;
	for (const ItemRequestCommon::Range& range: *ranges)
	{
		const bool inside = length == 0 ? range.first == 0 && range.last == -1
			: 0 <= range.first && range.first <= range.last && range.last <= last;
		if (!inside)
			return "range " + std::to_string(range.first) + "-" + std::to_string(range.last) + " outside "
				+ std::to_string(length) + " bytes";
	}
	return std::string();
}

inline std::string checkItemIdText(const std::string& text)
	/// A text reads as the empty id or as one that writes a text reading
	/// back the same, whose path stays inside its share without zero bytes.
{
	using Vornex::Tindral::Model::FileSystemLoader;
	using Vornex::Tindral::Model::ItemId;
	const ItemId itemId = ItemId::deserialize(text);
	if (itemId.isEmpty())
		return std::string();
	// Zero bytes end a value in the written text (a stored format); any
	// other id must read back the same.
	bool hasZero = itemId.loaderId().find('\0') != std::string::npos || itemId.serverId().find('\0') != std::string::npos;
	for (const auto& property: *itemId.properties())
		hasZero = hasZero || property.second.stringValue().find('\0') != std::string::npos;
	if (!hasZero && !(itemId == ItemId::deserialize(itemId.serialize())))
		return "does not read back: " + std::string(itemId.serialize());
	const std::string path = FileSystemLoader::getItemPath("/share/", itemId);
	if (path.find('\0') != std::string::npos)
		return "path with a zero byte";
	if (path.find("/../") != std::string::npos || (!path.empty() && path.compare(0, 7, "/share/") != 0))
		return "path leaves the share: " + path;
	return std::string();
}

inline std::string checkRequestFraming(const std::string& text, std::size_t maxHead, std::size_t maxBody)
	/// Framed whole or in two pieces, the same result; a complete request
	/// lies inside the bytes given, its head inside the limit.
{
	using Vornex::Tindral::Network::RequestFraming;
	RequestFraming whole(maxHead, maxBody);
	whole.update(text.data(), text.size());
	RequestFraming split(maxHead, maxBody);
	split.update(text.data(), text.size() / 3);
	split.update(text.data(), text.size());
	if (whole.state() != split.state() || (whole.state() == RequestFraming::COMPLETE && whole.size() != split.size())
		|| (whole.state() == RequestFraming::REFUSED && whole.refusal() != split.refusal()))
		return "framed apart when split";
	if (whole.state() == RequestFraming::COMPLETE)
	{
		if (whole.size() > text.size() || whole.headSize() > whole.size() || whole.headSize() > maxHead
			|| whole.start() >= whole.headSize())
			return "request of " + std::to_string(whole.size()) + " bytes, head " + std::to_string(whole.headSize())
				+ ", outside " + std::to_string(text.size()) + " bytes";
		if (whole.bodyRead() && whole.contentLength() > static_cast<Poco::Int64>(maxBody))
			return "body above the limit read";
	}
	return std::string();
}

} // namespace QuillonTest

#endif // QuillonTest_ClientInputChecks_INCLUDED
