#include "Vornex/Tindral/Network/ItemRequestCommon.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>

#include <algorithm>

#include <unistd.h>

using Vornex::Foundation::Pick;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::ConversionQueueStatus;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ConversionState;
using Vornex::Tindral::Model::ItemId;

namespace Vornex {
namespace Tindral {
namespace Network {

bool ItemRequestCommon::isBeingConverted(const ItemId& itemId)
{
	ConversionService* service = ConversionService::instance();
	return service && service->isBeingConverted(itemId);
}

bool ItemRequestCommon::isInConversionQueue(const ItemId& itemId)
{
	ConversionQueueStatus* status = ConversionQueueStatus::instance();
	return status && status->isInConversionQueue(itemId);
}

ConversionState ItemRequestCommon::conversionState()
{
	ConversionQueueStatus* status = ConversionQueueStatus::instance();
	return status ? status->conversionState() : ConversionState();
}

bool ItemRequestCommon::isConversionResult(const ItemId& itemId)
{
	ConversionService* service = ConversionService::instance();
	return service && !service->getOriginalItemInfo(itemId).itemId.isEmpty();
}

String ItemRequestCommon::contentDisposition(const String& fileName)
{
	String quoted;
	for (char c: fileName)
	{
		const unsigned char byte = static_cast<unsigned char>(c);
		if (byte < 0x20 || byte == 0x7F)
			quoted += '_';
		else if (c == '"' || c == '\\')
		{
			quoted += '\\';
			quoted += c;
		}
		else
			quoted += c;
	}
	return "inline; filename=\"" + quoted + "\";";
}

String ItemRequestCommon::httpDate(const Poco::Timestamp& time)
{
	return Poco::DateTimeFormatter::format(time, Poco::DateTimeFormat::HTTP_FORMAT);
}

bool ItemRequestCommon::isReadable(const String& path)
{
	return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

ItemRequestCommon::Range::Range(): first(0), last(0)
{
}

ItemRequestCommon::Range::Range(Poco::Int64 f, Poco::Int64 l): first(f), last(l)
{
}

bool ItemRequestCommon::Range::operator==(const Range& other) const
{
	return first == other.first && last == other.last;
}

Pick<Vector<ItemRequestCommon::Range> > ItemRequestCommon::Range::listWithOne(Poco::Int64 first, Poco::Int64 last)
{
	Vector<Range> list;
	list->push_back(Range(first, last));
	return Pick<Vector<Range> >(list);
}

Pick<Vector<ItemRequestCommon::Range> > ItemRequestCommon::Range::parse(const String& header, Poco::UInt64 fileLength)
{
	const Poco::Int64 length = static_cast<Poco::Int64>(fileLength);
	if (header.empty())
		return listWithOne(0, length - 1);

	Vector<String> unitAndRanges(header.split('='));
	if (unitAndRanges->size() != 2 || (*unitAndRanges)[0] != "bytes")
		return listWithOne(0, length - 1);

	Vector<String> entries((*unitAndRanges)[1].split(','));
	Vector<Range> result;
	for (const String& entry: *entries)
	{
		Vector<String> bounds(entry.split('-'));
		if (bounds->size() != 2)
			return listWithOne(0, length - 1);
		const String& from = (*bounds)[0];
		const String& to = (*bounds)[1];
		Poco::Int64 first;
		Poco::Int64 last;
		if (from.empty() && !to.empty())
		{
			first = length - to.toInt64(0);
			last = length - 1;
		}
		else
		{
			first = from.toInt64(0);
			last = to.toInt64(length - 1);
		}
		if (first > length - 1)
			continue;
		first = std::max<Poco::Int64>(first, 0);
		last = std::min<Poco::Int64>(std::max(last, first), length - 1);
		result->push_back(Range(first, last));
	}
	return Pick<Vector<Range> >(result);
}

} } } // namespace Vornex::Tindral::Network
