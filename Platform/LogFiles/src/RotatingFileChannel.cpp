#include "Vornex/Platform/RotatingFileChannel.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Message.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace Vornex {
namespace Platform {

namespace {

bool archiveNumber(const std::string& name, const std::string& base, long& number)
	// Whether name is base + ".N" or base + ".N.gz", and N.
{
	if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
		return false;
	std::string rest = name.substr(base.size() + 1);
	if (rest.size() > 3 && rest.compare(rest.size() - 3, 3, ".gz") == 0)
		rest.resize(rest.size() - 3);
	if (rest.empty() || rest.size() > 9)
		return false;
	for (char c: rest)
	{
		if (!std::isdigit(static_cast<unsigned char>(c)))
			return false;
	}
	number = std::strtol(rest.c_str(), nullptr, 10);
	return true;
}

} // namespace

RotatingFileChannel::RotatingFileChannel(const std::string& path, int keptArchives):
	Poco::FileChannel(path),
	_keptArchives(keptArchives)
{
	setProperty("rotation", "10 M");
	setProperty("archive", "number");
	setProperty("compress", "true");
}

RotatingFileChannel::~RotatingFileChannel()
{
}

void RotatingFileChannel::log(const Poco::Message& message)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	const Poco::UInt64 before = size();
	Poco::FileChannel::log(message);
	// A rotation leaves a new file holding this message alone.
	if (before > 0 && size() < before + message.getText().size())
		removeSurplusArchives();
}

void RotatingFileChannel::setProperty(const std::string& name, const std::string& value)
{
	if (name == PROP_PURGECOUNT)
	{
		const int count = Poco::NumberParser::parse(value);
		if (count <= 0)
			throw Poco::InvalidArgumentException("purgeCount", value);
		Poco::FastMutex::ScopedLock lock(_mutex);
		_keptArchives = count;
		return;
	}
	Poco::FileChannel::setProperty(name, value);
}

std::string RotatingFileChannel::getProperty(const std::string& name) const
{
	if (name == PROP_PURGECOUNT)
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		return std::to_string(_keptArchives);
	}
	return Poco::FileChannel::getProperty(name);
}

void RotatingFileChannel::removeSurplusArchives()
{
	Poco::Path path(Poco::FileChannel::getProperty(PROP_PATH));
	const std::string base = path.getFileName();
	std::vector<std::string> surplus;
	try
	{
		Poco::DirectoryIterator end;
		for (Poco::DirectoryIterator it(path.parent()); it != end; ++it)
		{
			long number = 0;
			if (archiveNumber(it.name(), base, number) && number >= _keptArchives)
				surplus.push_back(it.path().toString());
		}
	}
	catch (const Poco::Exception&)
	{
		return;
	}
	for (const std::string& file: surplus)
	{
		try
		{
			Poco::File(file).remove();
		}
		catch (const Poco::Exception&)
		{
			// gone already, or not ours to remove: the next rotation tries again
		}
	}
}

} } // namespace Vornex::Platform
