#include "Vornex/Tindral/Core/Preferences.h"

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Tindral/Model/JsonDeserializer.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"

#include <Poco/Exception.h>

#include <json/reader.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::Value;

namespace Vornex {
namespace Tindral {
namespace Core {

namespace {

const std::size_t STRIPPED_COLUMNS = 3;
const int MAX_ASIDE_COPIES = 100;

enum ReadResult
{
	READ_OK,
	READ_MISSING,
	READ_FAILED
};

ReadResult readWholeFile(const std::string& path, std::string& content)
{
	content.clear();
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno == ENOENT ? READ_MISSING : READ_FAILED;
	char buffer[65536];
	for (;;)
	{
		const ssize_t n = ::read(fd, buffer, sizeof(buffer));
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			::close(fd);
			return READ_FAILED;
		}
		if (n == 0)
			break;
		content.append(buffer, static_cast<std::size_t>(n));
	}
	::close(fd);
	// Like the other readers of UTF-8 files, drop a byte-order mark.
	if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
		content.erase(0, 3);
	return READ_OK;
}

bool writeAll(int fd, const std::string& content)
{
	const char* data = content.data();
	std::size_t left = content.size();
	while (left > 0)
	{
		const ssize_t n = ::write(fd, data, left);
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			return false;
		}
		data += n;
		left -= static_cast<std::size_t>(n);
	}
	return true;
}

std::string folderOf(const std::string& path)
{
	const std::string::size_type slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	if (slash == 0)
		return "/";
	return path.substr(0, slash);
}

bool writeFileAtomically(const std::string& path, const std::string& content, int& error, bool& opened)
	/// A temporary file beside the target (mode 0600), flushed to disk and
	/// renamed over the target, so a failure at any point leaves the old
	/// file as it was.
{
	opened = false;
	std::string temporary = path + ".tmp-XXXXXX";
	const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0)
	{
		error = errno;
		return false;
	}
	opened = true;
	bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
	if (!ok)
		error = errno;
	if (::close(fd) != 0 && ok)
	{
		ok = false;
		error = errno;
	}
	if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
	{
		ok = false;
		error = errno;
	}
	if (!ok)
	{
		::unlink(temporary.c_str());
		return false;
	}
	const int dirFd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dirFd >= 0)
	{
		::fsync(dirFd);
		::close(dirFd);
	}
	return true;
}

void serializeItem(const AutoPtr<Preferences::Item>& item, Json::Value& json)
{
	if (!item)
	{
		json = Json::Value();
		return;
	}
	if (AutoPtr<Preferences::DictionaryItem> dictionary = item.cast<Preferences::DictionaryItem>())
	{
		json = Json::Value(Json::objectValue);
		for (Preferences::DictionaryItem::ItemMap::const_iterator it = dictionary->items.begin(); it != dictionary->items.end(); ++it)
			serializeItem(it->second, json[it->first]);
	}
	else if (AutoPtr<Preferences::ArrayItem> array = item.cast<Preferences::ArrayItem>())
	{
		json = Json::Value(Json::arrayValue);
		for (Vector<AutoPtr<Preferences::Item> >::const_iterator it = array->items.begin(); it != array->items.end(); ++it)
		{
			Json::Value element;
			serializeItem(*it, element);
			json.append(element);
		}
	}
	else if (AutoPtr<Preferences::ValueItem> leaf = item.cast<Preferences::ValueItem>())
	{
		Model::JsonSerializer::serializeValue(leaf->value, json);
	}
	else
	{
		json = Json::Value();
	}
}

} // namespace

// Items

Preferences::Item::Item()
{
}

Preferences::Item::~Item()
{
}

Preferences::DictionaryItem::DictionaryItem()
{
}

Preferences::DictionaryItem::~DictionaryItem()
{
}

AutoPtr<const Preferences::Item> Preferences::DictionaryItem::get(const String& key) const
{
	ItemMap::const_iterator it = items->find(key);
	if (it == items.end())
		return AutoPtr<const Item>();
	return AutoPtr<const Item>(it->second);
}

AutoPtr<Preferences::Item> Preferences::DictionaryItem::get(const String& key, const AutoPtr<Item>& defaultItem)
{
	ItemMap::const_iterator it = items->find(key);
	if (it == items.end())
		return defaultItem;
	return it->second;
}

Value Preferences::DictionaryItem::getValue(const String& key, const Value& defaultValue) const
{
	ItemMap::const_iterator it = items->find(key);
	if (it == items.end() || !it->second)
		return defaultValue;
	const ValueItem* leaf = dynamic_cast<const ValueItem*>(it->second.get());
	return leaf ? leaf->value : defaultValue;
}

void Preferences::DictionaryItem::setValue(const String& key, const Value& value)
{
	items[key] = AutoPtr<Item>(new ValueItem(value));
}

Set<String> Preferences::DictionaryItem::keySet() const
{
	Set<String> keys;
	for (ItemMap::const_iterator it = items.begin(); it != items.end(); ++it)
		keys->insert(it->first);
	return keys;
}

AutoPtr<Preferences::Item> Preferences::DictionaryItem::itemForPath(const String& path, const AutoPtr<Item>& itemToCreate)
{
	Vector<String> segments(path.split('.'));
	if (segments.empty())
		throw Poco::IllegalStateException("Preferences path has no segments.");

	const bool creating = !itemToCreate.isNull();
	DictionaryItem* current = this;
	for (std::size_t i = 0; i + 1 < segments.size() && current; ++i)
	{
		ItemMap::iterator it = current->items->find(segments[i]);
		if (it == current->items.end())
		{
			if (!creating)
				return AutoPtr<Item>();
			it = current->items->insert(std::make_pair(segments[i], AutoPtr<Item>(new DictionaryItem))).first;
		}
		current = dynamic_cast<DictionaryItem*>(it->second.get());
	}

	if (!current)
	{
		if (creating)
			throw Poco::IllegalStateException("Preferences structure has items of unexpected type");
		return AutoPtr<Item>();
	}

	const String& last = segments[segments.size() - 1];
	ItemMap::iterator it = current->items->find(last);
	if (it == current->items.end())
	{
		if (!creating)
			return AutoPtr<Item>();
		it = current->items->insert(std::make_pair(last, itemToCreate)).first;
	}
	return it->second;
}

AutoPtr<const Preferences::Item> Preferences::DictionaryItem::itemForPath(const String& path) const
{
	Vector<String> segments(path.split('.'));
	if (segments.empty())
		return AutoPtr<const Item>();

	const DictionaryItem* current = this;
	for (std::size_t i = 0; i + 1 < segments.size() && current; ++i)
	{
		ItemMap::const_iterator it = current->items->find(segments[i]);
		if (it == current->items.end())
			return AutoPtr<const Item>();
		current = dynamic_cast<const DictionaryItem*>(it->second.get());
	}
	if (!current)
		return AutoPtr<const Item>();
	return current->get(segments[segments.size() - 1]);
}

AutoPtr<Preferences::ArrayItem> Preferences::DictionaryItem::arrayForPath(const String& path, bool create)
{
	AutoPtr<Item> itemToCreate;
	if (create)
		itemToCreate = new ArrayItem;
	return itemForPath(path, itemToCreate).cast<ArrayItem>();
}

Preferences::ArrayItem::ArrayItem()
{
}

Preferences::ArrayItem::~ArrayItem()
{
}

Preferences::ValueItem::ValueItem(const Value& initialValue): value(initialValue)
{
}

Preferences::ValueItem::~ValueItem()
{
}

// Preferences

Preferences::Preferences(String path):
	_root(new DictionaryItem),
	_path(path),
	_fileState(FILE_MISSING)
{
	reload();
}

Preferences::~Preferences()
{
}

bool Preferences::reload()
{
	std::string text;
	const ReadResult read = readWholeFile(_path, text);
	if (read == READ_FAILED)
	{
		// Saving would replace a file we could not read; move it out of the way first.
		VXF_LOG_ERROR("Settings file %s cannot be read: %s", _path.c_str(), std::strerror(errno));
		keepAside(std::string(), true);
	}
	_fileState = read == READ_FAILED ? FILE_UNREADABLE : read == READ_MISSING ? FILE_MISSING : FILE_EMPTY;
	if (read != READ_OK || text.empty())
	{
		_root = new DictionaryItem;
		return false;
	}

	const std::string wrapped = "{\n" + text + "\n}";
	Json::Value json;
	std::string errors;
	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	if (!reader->parse(wrapped.data(), wrapped.data() + wrapped.size(), &json, &errors) || !json.isObject())
	{
		VXF_LOG_ERROR("Settings file %s cannot be parsed: %s", _path.c_str(), errors.c_str());
		keepAside(text, false);
		_root = new DictionaryItem;
		_fileState = FILE_UNREADABLE;
		return true;
	}
	_fileState = FILE_READ;

	// The root is read member by member, so that a top-level "__type__"
	// member is an ordinary key and the root stays a dictionary.
	bool damaged = false;
	AutoPtr<DictionaryItem> root(new DictionaryItem);
	for (Json::Value::const_iterator it = json.begin(); it != json.end(); ++it)
		root->items[String(it.name())] = deserialize(*it, damaged);
	if (damaged)
		keepAside(text, false);
	_root = root;
	return true;
}

AutoPtr<Preferences::Item> Preferences::deserialize(const Json::Value& json, bool& damaged) const
{
	if (json.isNull())
		return AutoPtr<Item>();
	if (json.isArray())
	{
		AutoPtr<ArrayItem> array(new ArrayItem);
		for (Json::Value::const_iterator it = json.begin(); it != json.end(); ++it)
			array->items.push_back(deserialize(*it, damaged));
		return array;
	}
	if (json.isObject() && !json.isMember(Model::JsonSerializer::TYPE_PROPERTY))
	{
		AutoPtr<DictionaryItem> dictionary(new DictionaryItem);
		for (Json::Value::const_iterator it = json.begin(); it != json.end(); ++it)
			dictionary->items[String(it.name())] = deserialize(*it, damaged);
		return dictionary;
	}
	try
	{
		return AutoPtr<Item>(new ValueItem(Value(Model::JsonDeserializer::deserializeValue(json))));
	}
	catch (const Poco::Exception& error)
	{
		VXF_LOG_ERROR("Settings file %s holds a value that cannot be read: %s", _path.c_str(), error.displayText().c_str());
	}
	catch (const std::exception& error)
	{
		VXF_LOG_ERROR("Settings file %s holds a value that cannot be read: %s", _path.c_str(), error.what());
	}
	damaged = true;
	return AutoPtr<Item>();
}

void Preferences::keepEmptyFileAside()
{
	if (_fileState == FILE_EMPTY)
		keepAside(std::string(), false);
}

void Preferences::keepAside(const std::string& content, bool moveFile) const
{
	for (int n = 0; n < MAX_ASIDE_COPIES; ++n)
	{
		const std::string aside = _path + ".unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
		std::string existing;
		const ReadResult read = readWholeFile(aside, existing);
		if (read == READ_OK && !moveFile && existing == content)
			return; // kept before
		if (read != READ_MISSING)
			continue;

		bool kept;
		if (moveFile)
		{
			kept = ::rename(_path.c_str(), aside.c_str()) == 0;
		}
		else
		{
			int error = 0;
			bool opened = false;
			kept = writeFileAtomically(aside, content, error, opened);
		}
		if (kept)
			VXF_LOG_ERROR("The unreadable settings file has been kept as %s", aside.c_str());
		else
			VXF_LOG_ERROR("The unreadable settings file %s could not be kept aside", _path.c_str());
		return;
	}
	VXF_LOG_ERROR("The unreadable settings file %s could not be kept aside", _path.c_str());
}

std::string Preferences::formatText(const Json::Value& root)
{
	const std::string styled = Model::JsonTextWriter::writeStyled(root);

	std::vector<std::string> pieces;
	std::string::size_type start = 0;
	for (;;)
	{
		const std::string::size_type end = styled.find('\n', start);
		if (end == std::string::npos)
		{
			pieces.push_back(styled.substr(start));
			break;
		}
		pieces.push_back(styled.substr(start, end - start));
		start = end + 1;
	}

	// Without the first piece (the root's opening brace) and the last (after
	// the final line feed); short pieces are the root's closing brace.
	std::string text;
	for (std::size_t i = 1; i + 1 < pieces.size(); ++i)
	{
		if (pieces[i].size() < STRIPPED_COLUMNS + 1)
			continue;
		text.append(pieces[i], STRIPPED_COLUMNS, std::string::npos);
		text += '\n';
	}
	return text;
}

bool Preferences::save()
{
	return trySave() == SAVED;
}

Preferences::SaveResult Preferences::trySave()
{
	Json::Value json;
	serializeItem(_root, json);
	const std::string text = formatText(json);

	int error = 0;
	bool opened = false;
	if (writeFileAtomically(_path, text, error, opened))
		return SAVED;
	if (opened || error != ENOENT)
	{
		VXF_LOG_ERROR("Settings file %s could not be written: %s", _path.c_str(), std::strerror(error));
		return SAVE_FAILED;
	}
	return FOLDER_MISSING;
}

} } } // namespace Vornex::Tindral::Core
