#include "Vornex/Foundation/XMLReader.h"

#include <libxml/parserInternals.h>

#include <mutex>

namespace Vornex {
namespace Foundation {

namespace {

// External entities and DTDs are refused while one of our readers reads.
// libxml2 2.9 has no per-reader switch for this (and "substitute entities"
// would otherwise load them), so a process-wide loader is installed once and
// consulted per thread; other users of libxml2 keep the previous loader.
thread_local int denyExternalLoads = 0;
xmlExternalEntityLoader previousLoader = nullptr;
std::once_flag loaderOnce;

xmlParserInputPtr guardedEntityLoader(const char* url, const char* id, xmlParserCtxtPtr context)
{
	if (denyExternalLoads > 0 || !previousLoader)
		return nullptr;
	return previousLoader(url, id, context);
}

void installEntityLoader()
{
	std::call_once(loaderOnce, []
	{
		xmlInitParser();
		previousLoader = xmlGetExternalEntityLoader();
		xmlSetExternalEntityLoader(guardedEntityLoader);
	});
}

class DenyExternalLoads
{
public:
	DenyExternalLoads()
	{
		++denyExternalLoads;
	}

	~DenyExternalLoads()
	{
		--denyExternalLoads;
	}
};

} // namespace


XMLReader::ReaderHolder::ReaderHolder(xmlTextReaderPtr reader_, const String& documentName_):
	status(1),
	hasError(false),
	reader(reader_),
	documentName(documentName_)
{
}


XMLReader::ReaderHolder::~ReaderHolder()
{
	if (reader)
		xmlFreeTextReader(reader);
}


XMLReader::XMLReader(xmlTextReaderPtr reader)
{
	init(reader, String());
}


XMLReader::XMLReader(xmlTextReaderPtr reader, const String& documentName)
{
	init(reader, documentName);
}


void XMLReader::init(xmlTextReaderPtr reader, const String& documentName)
{
	installEntityLoader();
	_holder = new ReaderHolder(reader, documentName);
	if (reader)
		xmlTextReaderSetErrorHandler(reader, &XMLReader::_errorHandler, _holder.get());
}


bool XMLReader::read()
{
	ReaderHolder& h = *_holder;
	if (!h.reader)
		return false;
	DenyExternalLoads guard;
	h.status = xmlTextReaderRead(h.reader);
	return h.status == 1;
}


bool XMLReader::isGood() const
{
	const ReaderHolder& h = *_holder;
	return h.reader && h.status != 0 && !h.hasError;
}


String XMLReader::name() const
{
	if (!_holder->reader)
		return String();
	const xmlChar* text = xmlTextReaderConstName(_holder->reader);
	return text ? String(reinterpret_cast<const char*>(text)) : String();
}


String XMLReader::value() const
{
	if (!_holder->reader)
		return String();
	const xmlChar* text = xmlTextReaderConstValue(_holder->reader);
	return text ? String(reinterpret_cast<const char*>(text)) : String();
}


bool XMLReader::hasAttribute(const String& attributeName) const
{
	if (!_holder->reader)
		return false;
	xmlChar* text = xmlTextReaderGetAttribute(_holder->reader, reinterpret_cast<const xmlChar*>(attributeName.c_str()));
	bool present = text != nullptr;
	xmlFree(text);
	return present;
}


xmlTextReaderPtr XMLReader::reader() const
{
	return _holder->reader;
}


int XMLReader::status() const
{
	return _holder->status;
}


bool XMLReader::hasError() const
{
	return _holder->hasError;
}


const String& XMLReader::errorMessage() const
{
	return _holder->errorMessage;
}


const String& XMLReader::documentName() const
{
	return _holder->documentName;
}


XMLReader::ReaderHolder& XMLReader::holder() const
{
	return *_holder;
}


String XMLReader::xmlToStringFree(xmlChar* text)
{
	if (!text)
		return String();
	String result(reinterpret_cast<const char*>(text));
	xmlFree(text);
	return result;
}


void XMLReader::errorHandler(const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator)
{
	recordError(*_holder, message, severity);
}


void XMLReader::_errorHandler(void* arg, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator)
{
	if (arg)
		recordError(*static_cast<ReaderHolder*>(arg), message, severity);
}


void XMLReader::recordError(ReaderHolder& holder, const char* message, xmlParserSeverities severity)
{
	if (severity != XML_PARSER_SEVERITY_ERROR)
		return;
	holder.hasError = true;
	holder.errorMessage = message ? String(message) : String();
}


} } // namespace Vornex::Foundation
