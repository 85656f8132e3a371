#ifndef Vornex_Tindral_Apple_Parser_INCLUDED
#define Vornex_Tindral_Apple_Parser_INCLUDED

#include "Vornex/Foundation/RefCountedObject.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class Parser: public Vornex::Foundation::RefCountedObject
	/// Receives one value of a property list. The subclass a caller hands to
	/// PropertyListParser decides how the value's element is read.
{
public:
	enum Type
		/// The kind of a value, as named by its element.
	{
		eDictionary = 1, /// "dict"
		eArray = 2,      /// "array"
		eString = 3,     /// "string"
		eInteger = 4,    /// "integer"
		eFloat = 5,      /// "real"
		eDate = 6,       /// "date"
		eBoolean = 7,    /// "true" or "false"
		eData = 8        /// "data"
	};

	virtual ~Parser();
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_Parser_INCLUDED
