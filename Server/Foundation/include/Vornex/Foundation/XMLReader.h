#ifndef Vornex_Foundation_XMLReader_INCLUDED
#define Vornex_Foundation_XMLReader_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"

#include <libxml/xmlreader.h>

namespace Vornex {
namespace Foundation {

class XMLReader
	/// A pull reader over a libxml2 text reader. The caller creates the
	/// libxml2 reader with the options it wants and hands it over; copies
	/// share it and so read from the same position. The first error libxml2
	/// reports ends the walk (isGood() turns false); nothing is thrown.
	///
	/// While a read is under way, libxml2 loads no external entity and no
	/// external DTD on this thread: such references resolve to nothing.
{
public:
	class ReaderHolder: public RefCountedObject
		/// The shared state of a reader and its copies.
	{
	public:
		ReaderHolder(xmlTextReaderPtr reader, const String& documentName);
		~ReaderHolder() override;

		int status;
			/// Result of the last read: 1 a node, 0 the end, -1 an error; 1 before the first read.
		bool hasError;
			/// Set by the first error libxml2 reports.
		String errorMessage;
			/// The text of the last error reported.
		xmlTextReaderPtr reader;
			/// The libxml2 reader, owned; null when the caller could not create one.
		String documentName;
			/// A name the caller gave, kept for its own use.
	};

	explicit XMLReader(xmlTextReaderPtr reader);
		/// Takes ownership of reader (which may be null).

	XMLReader(xmlTextReaderPtr reader, const String& documentName);
		/// Takes ownership of reader (which may be null) and keeps a name for it.

	bool read();
		/// Advances to the next node. Returns true when a node was read.

	bool isGood() const;
		/// True while there is a reader, the end is not reached and no error was reported.

	String name() const;
		/// The current node's name ("#text" for text nodes); empty when none.

	String value() const;
		/// The current node's value (the text of a text node); empty when none.

	bool hasAttribute(const String& attributeName) const;
		/// Whether the current element carries the attribute.

	xmlTextReaderPtr reader() const;
		/// The libxml2 reader, for the node type, attributes and the like.

	int status() const;
	bool hasError() const;
	const String& errorMessage() const;
	const String& documentName() const;

	ReaderHolder& holder() const;
		/// The shared state.

	static String xmlToStringFree(xmlChar* text);
		/// Returns the text (empty for null) and frees the libxml2 string.

	void errorHandler(const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator);
		/// Records errors; warnings and validity messages are ignored.

	static void _errorHandler(void* arg, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator);
		/// The function registered with libxml2; arg is the holder.

private:
	void init(xmlTextReaderPtr reader, const String& documentName);
	static void recordError(ReaderHolder& holder, const char* message, xmlParserSeverities severity);

	AutoPtr<ReaderHolder> _holder;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_XMLReader_INCLUDED
