/*
 * Compresses a text into gzip format in memory with a single deflate call.
 */
#include "Vornex/Tindral/Network/Gzip.h"

#include <Poco/Exception.h>

#include <zlib.h>

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Network {

std::string Gzip::compress(const std::string& text, int level)
{
	z_stream stream;
	std::memset(&stream, 0, sizeof(stream));
	// 15 + 16: a gzip wrapper around the deflate stream.
	if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		throw Poco::IOException("cannot initialise the compressor");
	std::string output;
	// deflateBound() gives the worst case for this stream, so one call with Z_FINISH has room for
	// all the output.
	output.resize(deflateBound(&stream, static_cast<uLong>(text.size())) + 32);
	stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
	stream.avail_in = static_cast<uInt>(text.size());
	stream.next_out = reinterpret_cast<Bytef*>(&output[0]);
	stream.avail_out = static_cast<uInt>(output.size());
	const int rc = deflate(&stream, Z_FINISH);
	// avail_out is what was left unused: 200 bytes with 150 left makes an output of 50.
	output.resize(output.size() - stream.avail_out);
	// Frees zlib's state before the check below can throw.
	deflateEnd(&stream);
	if (rc != Z_STREAM_END)
		throw Poco::IOException("compression failed");
	return output;
}

} } } // namespace Vornex::Tindral::Network
