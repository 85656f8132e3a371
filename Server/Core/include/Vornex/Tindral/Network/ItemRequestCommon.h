#ifndef Vornex_Tindral_Network_ItemRequestCommon_INCLUDED
#define Vornex_Tindral_Network_ItemRequestCommon_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/ItemId.h"

#include <Poco/Timestamp.h>
#include <Poco/Types.h>

#include <cstddef>
#include <functional>

namespace Poco {
namespace Net {
class HTTPServerResponse;
} } // namespace Poco::Net

namespace Vornex {
namespace Tindral {
namespace Logging {
class Category;
}
namespace Network {

class ItemRequestCommon
	/// What the two item-file endpoints share: reading "Range" headers,
	/// the questions to the conversion queue and some header values.
{
public:
	static bool isBeingConverted(const Model::ItemId& itemId);
		/// Whether the running conversion writes the item's file (false
		/// without a conversion queue).

	static bool isInConversionQueue(const Model::ItemId& itemId);
		/// Whether the item waits in the conversion queue.

	static Model::ConversionService::ConversionState conversionState();
		/// The queue's snapshot (an empty one without a conversion queue).

	static Vornex::Foundation::String currentPathForId(const Model::ItemId& itemId);
		/// Where the item's bytes are now: the hidden output while the item
		/// is being converted, else the item's own path.

	static bool isConversionResult(const Model::ItemId& itemId);
		/// Whether the conversion history names a source item for it.

	static Vornex::Foundation::String contentDisposition(const Vornex::Foundation::String& fileName);
		/// "inline; filename=\"<name>\";" with the name quoted: quotes and
		/// backslashes escaped, control characters (CR, LF ...) replaced by
		/// "_", so that no name can end the header or add one.

	static bool isReadable(const Vornex::Foundation::String& path);
		/// Whether the process may read the file.

	static Poco::Int64 setPartialContent(Poco::Net::HTTPServerResponse& response, Poco::Int64 first, Poco::Int64 last,
		Poco::UInt64 total);
		/// Status 206 with "Content-Range" "bytes first-last/total";
		/// returns the length to send (0 when last < first).

	static void setFileHeaders(Poco::Net::HTTPServerResponse& response, Poco::Int64 length,
		const Vornex::Foundation::String& path, const Poco::Timestamp& modified);
		/// "Content-Length", "Content-Type" video/mp4, "Accept-Ranges",
		/// "Last-Modified" and "Content-Disposition".

	static void sendUnsatisfiable(Poco::Net::HTTPServerResponse& response, Poco::UInt64 total);
		/// Sends 416 with "Content-Range" "bytes */total" and no body.

	typedef std::function<bool(const char* data, std::size_t size)> ChunkWriter;
		/// Writes one chunk to the client; false when the client is gone.
		/// An exception it throws is logged and the copy goes on.

	struct CopyResult
	{
		CopyResult();

		Poco::Int64 written;  /// bytes handed to the writer
		bool endOfFile;       /// a read found the end of the file
		bool readError;       /// a read failed
		bool clientGone;      /// the writer reported the client gone
	};

	static CopyResult copyChunks(int file, const Vornex::Foundation::String& path, Poco::Int64& remaining,
		const ChunkWriter& writer, int socket, Logging::Category& category, const Poco::Int64* position = nullptr);
		/// Sends up to remaining bytes of the file from its current
		/// position, in chunks of at most 131072 bytes through one buffer,
		/// and lowers remaining by what was sent. Before every chunk the
		/// file must still exist and be readable. With a position, the copy
		/// reads from there instead (the file's own position stays), and its
		/// first chunk goes without the check: that position is given right
		/// after the caller's open. With a socket (>= 0) the
		/// kernel copies the chunks straight to it, up to 1 MiB at a time
		/// (as long as a buffered chunk takes to go out), through a send
		/// buffer raised to as much as 4 MiB, and the writer is not used.
		/// Exceptions of one chunk are logged in the given category.

	class Range
		/// One inclusive byte range of a file.
	{
	public:
		Range();
		Range(Poco::Int64 first, Poco::Int64 last);

		bool operator==(const Range& other) const;

		Poco::Int64 first;
		Poco::Int64 last;

		static Vornex::Foundation::Pick<Vornex::Foundation::Vector<Range> > parse(
			const Vornex::Foundation::String& header, Poco::UInt64 length);
			/// The ranges of a "Range" header value against a file of that
			/// length, in the client's order. Never fails: a header that
			/// cannot be used selects the whole file (0, length - 1); a
			/// well-formed header that selects nothing gives an empty list.

		static Vornex::Foundation::Pick<Vornex::Foundation::Vector<Range> > listWithOne(Poco::Int64 first, Poco::Int64 last);
			/// A list holding the one range, unchecked.
	};

	typedef Vornex::Foundation::Vector<Range> RangeList;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ItemRequestCommon_INCLUDED
