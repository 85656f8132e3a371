#ifndef Vornex_Tindral_Model_SharedDataEntry_INCLUDED
#define Vornex_Tindral_Model_SharedDataEntry_INCLUDED

#include "Vornex/Foundation/Nullable.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"

#include <Poco/Timestamp.h>

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class SharedDataEntry
	/// One record of a user's shared data, written by one client. The
	/// server never looks into the payloads; it only keeps, supersedes and
	/// hands back entries (see SharedDataStore).
{
public:
	typedef Vornex::Foundation::Vector<SharedDataEntry> List;
	typedef Vornex::Foundation::Pick<List> ListPick;

	SharedDataEntry();
		/// Empty ids, the current time, type and data version 0, no
		/// optional fields, no types to remove.

	void serialize(Json::Value& value) const;
		/// Fills value as an object: "userId", "clientId", "timestamp"
		/// (microseconds), "type", "itemId" (when present), "dataVersion",
		/// "stringData" (when present), "binaryData" (Base64, when present),
		/// "typesToRemove" (when not empty).

	void deserialize(const Json::Value& value);
		/// Reads the form that serialize() writes; missing or null members
		/// read as "" or 0 or stay absent. Throws the JSON library's
		/// exceptions for values it cannot convert, and
		/// Poco::DataFormatException for "binaryData" that is not Base64.

	Vornex::Foundation::String userId;                           /// whose data this is
	Vornex::Foundation::String clientId;                         /// the client that wrote it
	Poco::Timestamp timestamp;                                   /// time of the entry
	int type;                                                    /// kind, chosen by the clients
	Vornex::Foundation::Nullable<Vornex::Foundation::String> itemId;   /// what it is about, compared for equality only
	int dataVersion;                                             /// version of the payload's format
	Vornex::Foundation::Nullable<Vornex::Foundation::String> stringData;
	Vornex::Foundation::Nullable<Vornex::Foundation::Vector<unsigned char> > binaryData;
	Vornex::Foundation::Vector<int> typesToRemove;               /// types whose older writes this entry refuses
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SharedDataEntry_INCLUDED
