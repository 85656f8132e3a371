/*
 * Describes where a subtitle comes from and carries that description through JSON text. serialize
 * writes the common fields plus those that belong to the current type, and deserialize reads the
 * same keys back, with defaults for missing ones. languageName falls back to a name looked up from
 * the language code; equality uses the resulting name, while the JSON keeps only an explicitly
 * stored one.
 */
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

#include "Vornex/Tindral/Subtitles/Language.h"

#include <json/json.h>

#include <memory>
#include <sstream>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

String SubtitleReference::languageName() const
{
	if (!_languageName.empty())
		return _languageName;
	return Language::forCode(languageCode).name();
}


// Because languageName() is compared, a stored name equal to the one looked up from the code
// counts as no difference.
bool SubtitleReference::operator==(const SubtitleReference& other) const
{
	return type == other.type
		&& mimeType == other.mimeType
		&& languageCode == other.languageCode
		&& languageName() == other.languageName()
		&& name == other.name
		&& path == other.path
		&& *loaderProperties == *other.loaderProperties
		&& streamName == other.streamName;
}


String SubtitleReference::serialize() const
{
	Json::Value root(Json::objectValue);
	root["type"] = type;
	root["mime-type"] = mimeType;
	root["language-code"] = languageCode;
	// A name derived from the code is left out, so the reader derives it again instead of treating
	// it as explicit.
	if (!_languageName.empty())
		root["language-name"] = _languageName;
	root["name"] = name;
	if (type == TYPE_STREAM)
	{
		root["stream-name"] = streamName;
	}
	else if (type == TYPE_FILE)
	{
		root["path"] = path;
		if (!loaderProperties.empty())
		{
			Json::Value properties(Json::objectValue);
			for (const auto& property : loaderProperties)
				properties[property.first] = property.second;
			root["loader-properties"] = properties;
		}
	}

	// The compact layout with UTF-8 copied as it is, not escaped.
	Json::StreamWriterBuilder builder;
	builder["indentation"] = "";
	builder["commentStyle"] = "None";
	builder["emitUTF8"] = true;
	return Json::writeString(builder, root) + "\n";
}


bool SubtitleReference::deserialize(const String& json)
{
	if (json.empty())
		return false;

	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	Json::Value root;
	std::string errors;
	try
	{
		if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors))
			return false;
	}
	catch (const Json::Exception&)
	{
		// Nesting beyond the reader's depth limit.
		return false;
	}

	try
	{
		if (!root.isObject())
			throw Json::LogicError("the subtitle reference is not an object");
		// Fields are assigned as they are read, and asInt or asString throws on a value it cannot
		// convert. A false result can therefore leave the earlier fields already replaced.
		type = root.get("type", TYPE_NONE).asInt();
		mimeType = root.get("mime-type", "").asString();
		languageCode = root.get("language-code", "").asString();
		_languageName = root.get("language-name", "").asString();
		name = root.get("name", "").asString();
		if (type == TYPE_STREAM)
		{
			streamName = root.get("stream-name", "").asString();
		}
		else if (type == TYPE_FILE)
		{
			path = root.get("path", "").asString();
			// A missing key yields a null value here, which has no member names, so the loop below
			// does nothing. Arrays and plain values must be refused first, because getMemberNames
			// accepts only objects and null.
			const Json::Value& properties = root["loader-properties"];
			if (!properties.isNull() && !properties.isObject())
				throw Json::LogicError("\"loader-properties\" is not an object");
			for (const std::string& key : properties.getMemberNames())
				(*loaderProperties)[key] = properties[key].asString();
		}
	}
	catch (const Json::Exception& e)
	{
		VXF_LOG_WARN("Error while parsing SubtitleReference: %s", e.what());
		return false;
	}
	return true;
}

} } } // namespace Vornex::Tindral::Subtitles
