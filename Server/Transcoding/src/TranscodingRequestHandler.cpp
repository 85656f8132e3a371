/*
 * Answers HTTP requests for live transcoding: playlists, media segments, session keep-alives and
 * the switch for cellular streaming. The factory claims a target by its path, and handleRequest
 * then dispatches on the same path tests and turns escaping exceptions into a 500 or a cut
 * connection. Playlists are built whole in memory before they are sent, while segments are
 * streamed as their data arrives, encrypted if the session asks for it. Once a segment's headers
 * are out its status is fixed, so a later failure can be shown only by dropping the connection.
 */
#include "Vornex/Tindral/Transcoding/TranscodingRequestHandler.h"

#include "Vornex/Tindral/Network/ClearRequestHandler.h"
#include "Vornex/Tindral/Network/Gzip.h"
#include "Vornex/Tindral/Network/ServerRequest.h"
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"
#include "Vornex/Tindral/Transcoding/TranscodingManager.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include <Poco/Crypto/CryptoStream.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Stopwatch.h>


#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

bool startsWith(const String& text, const char* prefix)
{
	// A text shorter than the prefix compares as different, so no length check is needed.
	return text.compare(0, std::strlen(prefix), prefix) == 0;
}

String targetForLog(const String& target)
	/// The target with its playback id cut short.
{
	static const char* const prefixes[] = {"/live-transcoding/playlist/", "/live-transcoding/segment/", "/live-transcoding/keep/"};
	for (const char* prefix: prefixes)
	{
		if (!startsWith(target, prefix))
			continue;
		const std::size_t start = std::strlen(prefix);
		// For /live-transcoding/segment/ABC/x the prefix is 26 characters long, so the id runs
		// from 26 to the slash at 29. A keep target may have no further slash; the id then runs to
		// the end and the tail is empty.
		std::size_t end = target.find('/', start);
		if (end == String::npos)
			end = target.size();
		return String(target.substr(0, start)) + TranscodingRequestHandler::idForLog(target.substr(start, end - start))
			+ String(target.substr(end));
	}
	return target;
}

String padded(const String& name)
{
	String result(name);
	// "video" gets 7 spaces to reach 12, which lines up the log columns. Longer names stay whole,
	// and the test keeps the unsigned subtraction from wrapping.
	if (result.size() < 12)
		result.append(12 - result.size(), ' ');
	return result;
}

} // namespace

const char* const TranscodingRequestHandler::DISABLE_CELLULAR_STREAM_PATH = "/disableCellularStream";
const char* const TranscodingRequestHandler::ENABLE_CELLULAR_STREAM_PATH = "/enableCellularStream";

TranscodingRequestHandler::Factory::Factory(TranscodingManager& manager): _manager(manager)
{
}

// Creates a new handler for each claimed request and gives the caller the pointer; a null result
// means the target belongs to someone else.
Poco::Net::HTTPRequestHandler* TranscodingRequestHandler::Factory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	return claims(request.getURI()) ? new TranscodingRequestHandler(_manager) : nullptr;
}

// Has to accept the same paths that handleRequestInternal dispatches on: one missing here gets no
// handler, and one missing there ends in a 404. The two switch paths match as prefixes, so a query
// string after them is accepted.
bool TranscodingRequestHandler::Factory::claims(const String& target)
{
	return startsWith(target, ENABLE_CELLULAR_STREAM_PATH) || startsWith(target, DISABLE_CELLULAR_STREAM_PATH)
		|| PlaylistUtil::isPlaylistPath(target) || PlaylistUtil::isSegmentPath(target) || PlaylistUtil::isKeepSessionPath(target);
}

TranscodingRequestHandler::TranscodingRequestHandler(TranscodingManager& manager): _manager(manager)
{
}

TranscodingRequestHandler::~TranscodingRequestHandler()
{
}

bool TranscodingRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

// Expects the extension without its dot, in upper or lower case. Unknown or empty ones get the
// generic binary type.
String TranscodingRequestHandler::contentTypeFromExtension(const String& extension)
{
	const String lower = extension.toLowerCase();
	if (lower == "m3u8")
		return "application/x-mpegURL";
	if (lower == "ts")
		return "video/MP2T";
	if (lower == "aac")
		return "audio/x-aac";
	if (lower == "ac3")
		return "audio/ac3";
	if (lower == "vtt")
		return "text/vtt";
	if (lower == "mp4")
		return "video/mp4";
	if (lower == "mkv")
		return "video/x-matroska";
	return "application/octet-stream";
}

String TranscodingRequestHandler::idForLog(const String& playbackId)
{
	return TranscodingManagerImpl::logId(playbackId);
}

void TranscodingRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
	bool secure)
{
	// Cleared only when the handler returns normally, so that each catch branch below leads to the
	// common cleanup.
	bool failed = true;
	// The IOException branch has to come first, because that class derives from Poco::Exception
	// and would otherwise be logged as a warning.
	try
	{
		handleRequestInternal(request, response, secure);
		failed = false;
	}
	catch (Poco::IOException&)
	{
		// The client went away while we wrote: its affair.
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_WARN("Received Exception: %s", e.name());
	}
	catch (std::exception& e)
	{
		VXF_LOG_WARN("Received Exception: %s", e.what());
	}
	catch (...)
	{
		VXF_LOG_WARN("Unknown exception occured");
	}
	if (!failed)
		return;
	try
	{
		// Before the headers are sent a clean 500 is still possible; afterwards cutting the
		// connection is the only way to show that the body is incomplete.
		if (!response.sent())
			sendEmpty(response, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
		else
			dropConnection(request);
	}
	catch (...)
	{
		// Sending the 500 failed as well, so nothing useful can be written any more.
		dropConnection(request);
	}
}

void TranscodingRequestHandler::handleRequestInternal(Poco::Net::HTTPServerRequest& request,
	Poco::Net::HTTPServerResponse& response, bool secure)
{
	const String target = request.getURI();
	VXF_LOG_TRACE("LiveTranscoding::handleRequest(%s)", targetForLog(target).c_str());
	if (startsWith(target, DISABLE_CELLULAR_STREAM_PATH))
		handleCellularSwitch(request, response, true);
	else if (startsWith(target, ENABLE_CELLULAR_STREAM_PATH))
		handleCellularSwitch(request, response, false);
	else if (PlaylistUtil::isPlaylistPath(target))
		handlePlaylist(request, response);
	else if (PlaylistUtil::isSegmentPath(target))
		handleSegment(request, response, secure);
	else if (PlaylistUtil::isKeepSessionPath(target))
		handleKeepSession(request, response);
	else
		sendEmpty(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
}

void TranscodingRequestHandler::handleCellularSwitch(Poco::Net::HTTPServerRequest& request,
	Poco::Net::HTTPServerResponse& response, bool disable)
{
	// A server-wide setting: only someone at the machine may change it.
	if (!Network::ClearRequestHandler::isLoopbackClient(request))
	{
		VXF_LOG_INFO("Refused cellular stream switch from %s: loopback clients only",
			request.clientAddress().host().toString().c_str());
		sendEmpty(response, Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
		return;
	}
	TranscodingPreferences::instance()->setPreferenceValue(TranscodingPreferences::KEY_DISABLE_CELLULAR_STREAM,
		TranscodingPreferences::Value(disable));
	// The path decides the flag: the disable path stores true and answers "Disabled", the enable
	// path stores false and answers "Enabled".
	const std::string body = disable ? "Disabled" : "Enabled";
	response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
	response.sendBuffer(body.data(), body.size());
}

void TranscodingRequestHandler::handlePlaylist(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
	String session;
	String name;
	String extension;
	PlaylistUtil::parsePlaylistPath(request.getURI(), session, name, extension);

	const TranscodingManager::TopologyList topologies = _manager.getTopologies(session);
	if (topologies.empty())
	{
		VXF_LOG_WARN("Request for Playlist '%s' - transcoding session %s not found ", name.c_str(), idForLog(session).c_str());
		sendEmpty(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
		return;
	}
	const PlaylistUtil util(session, topologies, _manager.getEncryptionState(session));
	// Collected in memory first, so that an empty result can still be answered with a 404.
	std::ostringstream text;
	util.writePlaylist(name, text, userAgent(request), _manager.getClientVersion(session));
	const std::string plain = text.str();
	if (plain.empty())
	{
		// Not a playlist of this session: a rendition it does not have, a
		// simple stream's name, or no playlist name at all.
		VXF_LOG_WARN("Request for Playlist '%s' - no such playlist in transcoding session %s", name.c_str(),
			idForLog(session).c_str());
		sendEmpty(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
		return;
	}
	// Always compressed: the players we serve (and GStreamer's and FFmpeg's
	// HLS readers) all take gzip, whatever they announce.
	const std::string compressed = Network::Gzip::compress(plain, 9);

	// Must accompany the compressed body, or the client would read gzip bytes as playlist text.
	response.set("Content-Encoding", "gzip");
	response.set("Access-Control-Allow-Origin", "*");
	response.setContentType(contentTypeFromExtension(extension));
	VXF_LOG_LOG("Request for Playlist '%s' - returning %i bytes (%i uncompressed)", name.c_str(),
		static_cast<int>(compressed.size()), static_cast<int>(plain.size()));
	response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
	response.sendBuffer(compressed.data(), compressed.size());
}

// Streams one segment while it may still be growing. Each pass of the loop takes what lies beyond
// offset, decides whether to go on, sends the headers on the first pass that gets that far, and
// writes the data. A return after the headers but before completion makes Ending cut the
// connection.
void TranscodingRequestHandler::handleSegment(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
	bool secure)
{
	String session;
	String playlistName;
	int index = 0;
	String extension;
	if (!PlaylistUtil::parseSegmentPath(request.getURI(), session, playlistName, index, extension))
	{
		VXF_LOG_INFO("Request for a segment with an unusable path");
		sendEmpty(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
		return;
	}
	if (userAgent(request).find("Apple TV") != String::npos)
		_manager.preventSleep(session);

	// In use until it is sent: a session that serves a slow segment is not idle.
	_manager.beginRequest(session);
	// Balances beginRequest on every way out, exceptions included. It refers to the local session
	// string, which is declared earlier and so outlives it.
	struct Use
	{
		TranscodingManager& manager;
		const String& session;
		~Use() { manager.endRequest(session); }
	} use{_manager, session};

	const String logName = padded(playlistName);
	VXF_LOG_LOG("Request for Segment %4i of %s - waiting for data", index, logName.c_str());
	Segment::Ptr segment = _manager.getSegment(session, playlistName, index);
	if (!segment)
	{
		// A missing segment has two meanings: the transcoder failed, which is a 500, or there is
		// no such segment, which is a 404.
		if (_manager.hasError(session))
		{
			handleTranscodingError(response);
			return;
		}
		VXF_LOG_WARN("Segment %4i of %s for transcoding session %s not found", index, logName.c_str(), idForLog(session).c_str());
		sendEmpty(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
		return;
	}

	Poco::Stopwatch stopwatch;
	stopwatch.start();
	// Counts the bytes fetched so far and is where the next read starts: after pieces of 1000 and
	// 500 bytes it stands at 1500.
	std::uint64_t offset = 0;
	// Null until the headers are sent, so it also tells whether a status can still be chosen.
	std::ostream* body = nullptr;
	std::unique_ptr<Poco::Crypto::CryptoOutputStream> encrypting;
	// An answer that began and did not complete loses its connection, so
	// that no closing chunk follows; the connection goes before the
	// encrypting stream, whose release would write its last block.
	struct Ending
	{
		Poco::Net::HTTPServerRequest& request;
		std::unique_ptr<Poco::Crypto::CryptoOutputStream>& encrypting;
		// Set once send() has returned; together with completed still being false it marks an
		// answer that was cut off. Refusals sent through sendEmpty leave it false and keep their
		// connection.
		bool started;
		bool completed;
		~Ending()
		{
			if (started && !completed)
				dropConnection(request);
			encrypting.reset();
		}
	} ending{request, encrypting, false, false};

	for (;;)
	{
		Segment::GetDataResult result = Segment::MoreData;
		const Vornex::Foundation::Buffer data = segment->getDataFromOffset(offset, result);
		offset += data.size();

		// The client is checked only after a timeout, because the check itself may wait. Otherwise
		// a departed client shows up when writing fails.
		if (result == Segment::TimedOut && clientHasLeft(request, secure))
		{
			segment->setReaderLeft(true);
			VXF_LOG_DEBUG("Request for Segment %4i of %s - client has left, took %ims", index, logName.c_str(),
				static_cast<int>(stopwatch.elapsed() / 1000));
			return;
		}
		// Tested before the new data is written, so data fetched in this pass is discarded on an
		// error. With the headers already out, returning is enough, as Ending drops the
		// connection.
		if (_manager.hasError(session))
		{
			if (!body)
				handleTranscodingError(response);
			return;
		}
		// Stopwatch counts microseconds, so 2500000 becomes 2500 ms.
		const int took = static_cast<int>(stopwatch.elapsed() / 1000);
		if (segment->cancelled() || result == Segment::GaveUp)
		{
			VXF_LOG_DEBUG("Request for Segment %4i of %s - %s, took %ims", index, logName.c_str(),
				result == Segment::GaveUp ? "nothing came within its wait limit" : "cancelled", took);
			// Nothing whole to send: an empty 200 would pass for a whole segment.
			if (!body)
				sendEmpty(response, Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
			return;
		}
		// The offset already includes this pass, so zero here means the whole segment is empty.
		// After the pause it still goes out as a complete 200 with no body.
		if (result == Segment::Finished && offset == 0)
		{
			VXF_LOG_DEBUG("Request for Segment %4i of %s - got zero length segment, took %ims", index, logName.c_str(), took);
			std::this_thread::sleep_for(std::chrono::milliseconds(ZERO_LENGTH_PAUSE));
		}
		else if (result == Segment::Finished)
		{
			VXF_LOG_LOG("Request for Segment %4i of %s - got %i bytes, took %ims", index, logName.c_str(),
				static_cast<int>(offset), took);
		}

		// Also reached after a timeout without data while the client is still there: the headers
		// then go out early, and a later error can no longer become a 500.
		if (!body)
		{
			// The final length is unknown while the segment is still being produced, so no
			// Content-Length can be given.
			response.setChunkedTransferEncoding(true);
			response.set("Access-Control-Allow-Origin", "*");
			response.setContentType(contentTypeFromExtension(extension));
			response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
			body = &response.send();
			ending.started = true;
			// Each answer gets its own transform, so each segment is encrypted from a fresh start.
			// The Poco stream takes ownership of the transform.
			const Vornex::Foundation::AutoPtr<EncryptionState> encryption = _manager.getEncryptionState(session);
			if (encryption)
				encrypting.reset(new Poco::Crypto::CryptoOutputStream(*body, encryption->createCryptoTransform(),
					ENCRYPTION_BUFFER_SIZE));
		}
		std::ostream& out = encrypting ? static_cast<std::ostream&>(*encrypting) : *body;
		if (!data.empty())
			out.write(reinterpret_cast<const char*>(data.bytes()), static_cast<std::streamsize>(data.size()));
		if (result == Segment::Finished)
		{
			// Closing writes the final cipher block into body, so it has to come before the last
			// flush.
			if (encrypting)
				encrypting->close();
			body->flush();
			// Counts as complete only if neither stream has failed; otherwise Ending drops the
			// connection and the client does not take a short body for a whole one.
			ending.completed = !body->fail() && !(encrypting && encrypting->fail());
			return;
		}
		// The encrypting stream writes into body, so it is flushed first; this sends the client
		// what has arrived before the next wait. Without encryption both names mean the same
		// stream.
		out.flush();
		body->flush();
		if (!*body || (encrypting && !*encrypting))
		{
			VXF_LOG_DEBUG("Request for Segment %4i of %s - client has left while sending", index, logName.c_str());
			segment->setReaderLeft(true);
			return;
		}
	}
}

void TranscodingRequestHandler::handleKeepSession(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
	String session;
	PlaylistUtil::parseKeepSessionPath(request.getURI(), session);
	if (_manager.keepSessionOpen(session))
	{
		VXF_LOG_INFO("Keeping session '%s' open", idForLog(session).c_str());
		sendEmpty(response, Poco::Net::HTTPResponse::HTTP_OK);
		return;
	}
	VXF_LOG_INFO("Session '%s' not found, can't keep it open", idForLog(session).c_str());
	sendEmpty(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
}

// Usable only while no headers have been sent; handleSegment makes sure of that before each call.
void TranscodingRequestHandler::handleTranscodingError(Poco::Net::HTTPServerResponse& response)
{
	VXF_LOG_INFO("Handling transcoding error - sending response");
	sendEmpty(response, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
}

// The explicit zero length marks the answer as complete, so the connection can be used again. The
// response must not have been sent yet.
void TranscodingRequestHandler::sendEmpty(Poco::Net::HTTPServerResponse& response, int status)
{
	response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
	response.setContentLength(0);
	response.send();
}

String TranscodingRequestHandler::userAgent(const Poco::Net::HTTPServerRequest& request)
{
	// A missing header gives an empty string, so searches in it simply find nothing.
	return request.get("User-Agent", "");
}

// Looks at the socket without consuming anything from it. It waits up to CLIENT_CHECK_WAIT for
// something to read, then peeks one byte: end of stream or a hard error means the client has left,
// while silence means it is still waiting for its answer.
bool TranscodingRequestHandler::clientHasLeft(Poco::Net::HTTPServerRequest& request, bool secure)
{
	Poco::Net::StreamSocket* socket = Vornex::Tindral::Network::ServerRequest::socketOf(request);
	if (!socket)
		return false;
	const int fd = socket->impl()->sockfd();
	if (fd < 0)
		return true;
	pollfd entry;
	entry.fd = fd;
	entry.events = POLLIN;
	entry.revents = 0;
	int rc;
	// A signal can interrupt poll; that says nothing about the client, so the wait starts again.
	do
		rc = ::poll(&entry, 1, CLIENT_CHECK_WAIT);
	while (rc < 0 && errno == EINTR);
	// Zero is a timeout without activity. A failed poll is treated the same way, so a client is
	// not given up without evidence.
	if (rc <= 0)
		return false;
	if (entry.revents & (POLLERR | POLLNVAL))
		return true;
	unsigned char first = 0;
	// Peeking leaves the byte in place for whoever reads the next request, and MSG_DONTWAIT keeps
	// this from blocking if nothing is there after all.
	const ssize_t n = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
	if (n == 0)
		return true;
	// These three codes only mean that there is nothing to read right now; others, such as a
	// connection reset, mean the client is gone.
	if (n < 0)
		return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
	// Bytes waiting: on TLS an alert record (close_notify) says goodbye;
	// anything else is a next request, and the client is still there.
	return secure && first == 0x15;
}

void TranscodingRequestHandler::dropConnection(Poco::Net::HTTPServerRequest& request)
{
	Poco::Net::StreamSocket* socket = Vornex::Tindral::Network::ServerRequest::socketOf(request);
	if (!socket)
		return;
	// Exceptions from these steps are swallowed because Ending calls this method from its
	// destructor, where one that escaped would end the process.
	try
	{
		// Keeps the server from waiting for another request on a connection that is about to be
		// shut down.
		request.response().setKeepAlive(false);
		const int fd = socket->impl()->sockfd();
		// The descriptor stays with the connection's own thread, which closes it.
		if (fd >= 0)
			::shutdown(fd, SHUT_RDWR);
	}
	catch (...)
	{
	}
}

} } } // namespace Vornex::Tindral::Transcoding
