#include "Vornex/Tindral/Model/ItemId.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/JsonDeserializer.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"

#include <Poco/Exception.h>

#include <json/reader.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

using Vornex::Foundation::Pick;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

class Utf8Error: public std::runtime_error
{
public:
	explicit Utf8Error(const std::string& text): std::runtime_error(text)
	{
	}
};

std::uint32_t nextCodePoint(const std::string& text, std::size_t& pos)
	/// The code point at pos, strictly decoded (no overlong forms, no
	/// surrogates, nothing above U+10FFFF); advances pos behind it.
{
	const unsigned char lead = static_cast<unsigned char>(text[pos]);
	int length;
	std::uint32_t codePoint;
	std::uint32_t minimum;
	if (lead < 0x80)
	{
		++pos;
		return lead;
	}
	else if ((lead & 0xE0) == 0xC0)
	{
		length = 2;
		codePoint = lead & 0x1F;
		minimum = 0x80;
	}
	else if ((lead & 0xF0) == 0xE0)
	{
		length = 3;
		codePoint = lead & 0x0F;
		minimum = 0x800;
	}
	else if ((lead & 0xF8) == 0xF0)
	{
		length = 4;
		codePoint = lead & 0x07;
		minimum = 0x10000;
	}
	else
	{
		throw Utf8Error("Invalid UTF-8 lead byte at offset " + std::to_string(pos));
	}
	if (pos + length > text.size())
		throw Utf8Error("Incomplete UTF-8 sequence at offset " + std::to_string(pos));
	for (int i = 1; i < length; ++i)
	{
		const unsigned char c = static_cast<unsigned char>(text[pos + i]);
		if ((c & 0xC0) != 0x80)
			throw Utf8Error("Invalid UTF-8 sequence at offset " + std::to_string(pos));
		codePoint = (codePoint << 6) | (c & 0x3F);
	}
	if (codePoint < minimum)
		throw Utf8Error("Overlong UTF-8 sequence at offset " + std::to_string(pos));
	if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
		throw Utf8Error("Invalid code point at offset " + std::to_string(pos));
	pos += length;
	return codePoint;
}

void appendEscape(std::string& out, std::uint32_t unit)
{
	out += "\\u";
	out += HEX_DIGITS[(unit >> 12) & 0x0F];
	out += HEX_DIGITS[(unit >> 8) & 0x0F];
	out += HEX_DIGITS[(unit >> 4) & 0x0F];
	out += HEX_DIGITS[unit & 0x0F];
}

std::string escapeToPrintableAscii(const std::string& json)
	/// Printable ASCII but "+" stays; everything else becomes \uXXXX.
	/// Throws Utf8Error for text that is not UTF-8.
{
	std::string out;
	out.reserve(json.size());
	std::size_t pos = 0;
	while (pos < json.size())
	{
		const std::uint32_t codePoint = nextCodePoint(json, pos);
		if (codePoint >= 0x20 && codePoint <= 0x7E && codePoint != '+')
		{
			out += static_cast<char>(codePoint);
		}
		else if (codePoint > 0xFFFF)
		{
			const std::uint32_t v = codePoint - 0x10000;
			appendEscape(out, 0xD800 + (v >> 10));
			appendEscape(out, 0xDC00 + (v & 0x3FF));
		}
		else
		{
			appendEscape(out, codePoint);
		}
	}
	return out;
}

bool propertyPairLess(const std::pair<const String, Value>& a, const std::pair<const String, Value>& b)
{
	if (a.first != b.first)
		return a.first < b.first;
	return a.second < b.second;
}

} // namespace

ItemId::ItemId()
{
}

ItemId::ItemId(const String& loaderId):
	_loaderId(loaderId),
	_serverId(Core::InfoUtil::instance()->publicServerId())
{
}

ItemId::ItemId(const String& loaderId, const String& serverId):
	_loaderId(loaderId),
	_serverId(serverId)
{
}

ItemId::ItemId(const ItemId& other) = default;

ItemId& ItemId::operator=(const ItemId& other) = default;

ItemId::ItemId(const Pick<ItemId>& pick)
{
	pick.apply(*this);
}

ItemId::~ItemId()
{
}

void ItemId::swap(ItemId& other) noexcept
{
	_loaderId.swap(other._loaderId);
	_serverId.swap(other._serverId);
	_properties.swap(other._properties);
}

bool ItemId::isEmpty() const
{
	return _loaderId.empty() && _properties.empty();
}

bool ItemId::operator<(const ItemId& other) const
{
	if (_loaderId != other._loaderId)
		return _loaderId < other._loaderId;
	if (_serverId != other._serverId)
		return _serverId < other._serverId;
	return std::lexicographical_compare(_properties.begin(), _properties.end(),
		other._properties.begin(), other._properties.end(), propertyPairLess);
}

bool ItemId::operator==(const ItemId& other) const
{
	return _loaderId == other._loaderId
		&& _properties.size() == other._properties.size()
		&& std::equal(_properties.begin(), _properties.end(), other._properties.begin())
		&& _serverId == other._serverId;
}

String ItemId::serialize() const
{
	Json::Value json;
	JsonSerializer::serializeItemId(*this, json);
	const std::string text = JsonTextWriter::writeCompact(json);
	try
	{
		return escapeToPrintableAscii(text);
	}
	catch (const Utf8Error& error)
	{
		VXF_LOG_WARN("UTF8 Problem when serializing item id: %s", error.what());
		return text;
	}
}

ItemId ItemId::deserialize(const String& text)
{
	Json::Value json;
	Json::CharReaderBuilder builder;
	std::string errors;
	const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
		return ItemId();
	try
	{
		if (!json.isObject() && !json.isNull())
			throw Poco::DataFormatException("An item id must be a JSON object");
		return ItemId(JsonDeserializer::deserializeItemId(json));
	}
	catch (const Poco::Exception& error)
	{
		VXF_LOG_WARN_STATIC("%s", error.displayText().c_str());
	}
	catch (const std::exception& error)
	{
		VXF_LOG_WARN_STATIC("%s", error.what());
	}
	return ItemId();
}

} } } // namespace Vornex::Tindral::Model
