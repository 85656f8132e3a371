// The connection's own reading of plain heads must give what Poco's reader
// gives, and decline whatever that reader treats in its own way; its
// responses must send the bytes Poco's would.

#include "Vornex/Tindral/Network/ServerRequest.h"
#include "Vornex/Tindral/Network/ServerResponse.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/TemporaryFile.h>

#include "QuillonTest/RandomEdits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using Vornex::Tindral::Network::ServerRequest;
using Vornex::Tindral::Network::ServerResponse;

namespace {

// A request head reduced to what both readers must agree on. Fields stay a list of pairs, not a
// map, so repeated names, their order and their spelling all count: "X-Dup" and "x-dup" are two
// different entries here.
struct Head
{
	std::string method;
	std::string uri;
	std::string version;
	std::vector<std::pair<std::string, std::string>> fields;

	bool operator==(const Head& other) const
	{
		return method == other.method && uri == other.uri && version == other.version && fields == other.fields;
	}
};

// Lets gtest print a readable head when a comparison fails. The brackets and the bar make stray
// white space in a name or value visible.
std::ostream& operator<<(std::ostream& out, const Head& head)
{
	out << head.method << " " << head.uri << " " << head.version;
	for (const auto& field : head.fields)
		out << " [" << field.first << "|" << field.second << "]";
	return out;
}

Head headOf(const Poco::Net::HTTPRequest& request)
{
	Head head{request.getMethod(), request.getURI(), request.getVersion(), {}};
	for (Poco::Net::NameValueCollection::ConstIterator it = request.begin(); it != request.end(); ++it)
		head.fields.emplace_back(it->first, it->second);
	return head;
}

// Runs the server's own parser on the whole text. On a refusal it returns false and leaves head
// untouched, so callers may compare head only after true.
bool ours(const std::string& text, Head& head)
{
	Poco::Net::HTTPRequest request;
	if (!ServerRequest::parseHead(text.data(), text.size(), request))
		return false;
	head = headOf(request);
	return true;
}

// Gives the reference result. Poco reports a head it refuses by throwing, and that passes through
// to the caller.
Head poco(const std::string& text)
{
	Poco::Net::HTTPRequest request;
	std::istringstream in(text);
	request.read(in);
	return headOf(request);
}

} // namespace

TEST(ServerRequestTest, PlainHeadsGiveWhatPocosReaderGives)
{
	// Besides common requests these cover bare LF line ends, an escaped URI that must stay
	// escaped, an empty value, white space before and inside a value, names differing only in
	// case, and "=?" pieces that do not make up an encoded word.
	const std::vector<std::string> heads = {
		"GET / HTTP/1.1\r\n\r\n",
		"POST /json-1.0 HTTP/1.1\r\nHost: 127.0.0.1:45633\r\nContent-Length: 12\r\nContent-Type: application/json\r\n\r\n",
		"GET /itemDirectStream?mappedId=abc&x=%20 HTTP/1.0\nRange: bytes=0-1023\nConnection: keep-alive\n\n",
		"PUT /a HTTP/1.1\r\nX-Empty:\r\nX-Spaced: \t a  b\r\nX-Dup: 1\r\nx-dup: 2\r\n\r\n",
		"DELETE /clear/mediaInfo HTTP/1.1\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n",
		"OPTIONS * HTTP/1.1\r\nA: =\r\nB: ?=\r\nC: a=b?c\r\n\r\n",
	};
	for (const std::string& text : heads)
	{
		Head head;
		// Stops the test here, since after a refusal head would be empty and the comparison
		// meaningless.
		ASSERT_TRUE(ours(text, head)) << text;
		EXPECT_EQ(poco(text), head) << text;
	}
}

TEST(ServerRequestTest, HeadsPocoTreatsInItsOwnWayAreLeftToIt)
{
	// Each of these is one past a limit: names may have 256 characters and values 8192. The URI
	// below has 16385 characters with its slash, one more than the 16384 accepted at the end of
	// the test.
	const std::string longName(257, 'n');
	const std::string longValue(8193, 'v');
	std::string manyFields = "GET / HTTP/1.1\r\n";
	// Makes F0 to F100, 101 fields in all.
	for (int i = 0; i < 101; ++i)
		manyFields += "F" + std::to_string(i) + ": x\r\n";
	manyFields += "\r\n";
	const std::vector<std::string> heads = {
		"HEAD / HTTP/1.1\r\n\r\n",                                 // its own response rules
		"GET  / HTTP/1.1\r\n\r\n",                                 // two spaces
		"GET / HTTP/1.1 \r\n\r\n",                                 // space after the version
		"GET / FTP/1.0\r\n\r\n",                                   // not HTTP
		"GET / HTTP/1.10\r\n\r\n",                                 // version too long
		"G\tET / HTTP/1.1\r\n\r\n",                                // no token
		"GET / HTTP/1.1\r\nHost: x \r\n\r\n",                      // trailing white space
		"GET / HTTP/1.1\r\nHost: x\r\n y\r\n\r\n",                 // folded
		"GET / HTTP/1.1\r\nSubject: =?UTF-8?Q?a?=\r\n\r\n",        // an encoded word
		"GET / HTTP/1.1\r\nName: caf\xc3\xa9\r\n\r\n",             // beyond ASCII
		"GET / HTTP/1.1\r\nNo colon\r\n\r\n",
		"GET / HTTP/1.1\r\n: empty name\r\n\r\n",
		"GET / HTTP/1.1\r\nHost: x\rY: z\r\n\r\n",                 // a lone CR
		"GET / HTTP/1.1\r\nHost: x\r\n\r\nextra",                  // bytes beyond the head
		"GET / HTTP/1.1\r\nHost: x\r\n",                           // no end
		"GET / HTTP/1.1\r\n" + longName + ": x\r\n\r\n",
		"GET / HTTP/1.1\r\nLong: " + longValue + "\r\n\r\n",
		"GET /" + std::string(16384, 'u') + " HTTP/1.1\r\n\r\n",   // URI too long
		manyFields,
		"",
	};
	for (const std::string& text : heads)
	{
		Head head;
		// Some of these heads run to thousands of characters, so the message shows only the start.
		EXPECT_FALSE(ours(text, head)) << text.substr(0, 80);
	}
	// The limits themselves are plain.
	Head head;
	EXPECT_TRUE(ours("GET / HTTP/1.1\r\n" + std::string(256, 'n') + ": " + std::string(8192, 'v') + "\r\n\r\n", head));
	EXPECT_TRUE(ours("GET /" + std::string(16383, 'u') + " HTTP/1.1\r\n\r\n", head));
}

TEST(ServerRequestTest, WhatItTakesOfRandomHeadsPocosReaderReadsTheSame)
{
	// Heads mutated a few bytes at a time from characters that matter to
	// either reader; whenever ours takes one, Poco's reads it alike.
	const std::string base = "POST /json-1.0 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nX-A: b c\r\n\r\n";
	const std::string alphabet = std::string(" \t\r\n:=?/-aZ0\x7f\x80", 15) + std::string(1, '\0');
	// The fixed seed gives the same random numbers on every run, so a failure can be repeated.
	std::mt19937 random(20240601);
	int taken = 0;
	for (int round = 0; round < 20000; ++round)
	{
		std::string text = base;
		QuillonTest::editRandomly(text, alphabet, random);
		Head head;
		// Declining is no failure, however ordinary the text: the test only limits what may be
		// taken.
		if (!ours(text, head))
			continue;
		++taken;
		// A refusal by Poco is recorded with its text and the rounds go on; uncaught, it would end
		// the test at the first one.
		try
		{
			EXPECT_EQ(poco(text), head) << text;
		}
		catch (const Poco::Exception& e)
		{
			ADD_FAILURE() << "Poco refuses what was taken: " << e.displayText() << ": " << text;
		}
	}
	// Guards against an empty success: a parser that declined everything would never reach the
	// comparison. At least 1001 of the 20000 rounds have to be taken.
	EXPECT_GT(taken, 1000);
}

namespace {

struct SocketPair
	/// A session over one end of a socket pair; the test reads the other.
{
	// The first end belongs to the socket below once that is made; the second stays a bare
	// descriptor, which the destructor closes. Both remain -1 if the pair could not be made.
	int ends[2] = {-1, -1};
	Poco::Net::StreamSocket socket;
	Poco::Net::HTTPServerParams::Ptr params{new Poco::Net::HTTPServerParams};

	SocketPair()
	{
		if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
			return;
		// Room for everything a case sends, read only afterwards.
		const int room = 1 << 20;
		::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
		// The socket takes over the descriptor and closes it with its last reference, so the
		// destructor must not close it a second time.
		socket = Poco::Net::StreamSocket(new Poco::Net::StreamSocketImpl(ends[0]));
	}

	~SocketPair()
	{
		::close(ends[1]);
	}

	// Takes what has already arrived and never waits: the loop ends when nothing more is queued or
	// the other end is closed. Call it only once the response is finished, or the tail is missed.
	std::string received()
	{
		std::string text;
		char buffer[4096];
		for (ssize_t n; (n = ::recv(ends[1], buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
			text.append(buffer, static_cast<std::size_t>(n));
		return text;
	}
};

// Runs send on a fresh response and returns the raw bytes that reached the other end. With head
// set, the response behaves as the answer to a HEAD request. An exception from send passes
// through, after the session and the sockets have been cleaned up by their destructors.
template <class Send>
std::string sent(bool head, Send send)
{
	SocketPair pair;
	{
		// The scopes set the order: the response goes first, which flushes a body stream it still
		// holds, then the session lets go of the socket, and only then are the bytes read.
		Poco::Net::HTTPServerSession session(pair.socket, pair.params);
		{
			ServerResponse response(session);
			response.setHeadRequest(head);
			response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
			response.set("Server", "Quillon");
			send(response);
			// Whatever form of sending a case picks, the response has to know afterwards that it
			// went out.
			EXPECT_TRUE(response.sent());
		}
		session.detachSocket();
	}
	return pair.received();
}

// Writes the head through Poco's own code into a string, without touching a socket.
std::string pocoHead(const Poco::Net::HTTPResponse& response)
{
	std::ostringstream out;
	response.write(out);
	return out.str();
}

} // namespace

TEST(ServerRequestTest, ResponseHeadsAreWrittenAsPocoWritesThem)
{
	SocketPair pair;
	Poco::Net::HTTPServerSession session(pair.socket, pair.params);
	// An empty reason leaves the one that setStatus gives; the last entry checks that a reason of
	// the caller's own is kept.
	const std::vector<std::pair<Poco::Net::HTTPResponse::HTTPStatus, std::string>> statuses = {
		{Poco::Net::HTTPResponse::HTTP_OK, ""},
		{Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT, "Partial Content"},
		{Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "Gone fishing"},
	};
	for (const auto& status : statuses)
	{
		ServerResponse response(session);
		response.setStatus(status.first);
		if (!status.second.empty())
			response.setReason(status.second);
		response.set("Content-Range", "bytes 0-9/100");
		// add() keeps both values where set() would replace the first, so the head has to carry
		// the field twice.
		response.add("X-Twice", "a");
		response.add("X-Twice", "b");
		response.setKeepAlive(true);
		std::string head;
		// Nothing is sent in this test, so one session can serve all the responses in turn.
		response.appendHead(head);
		EXPECT_EQ(pocoHead(response), head);
	}
	session.detachSocket();
}

TEST(ServerRequestTest, StreamsOfAKnownLengthSendWhatPocosResponseSends)
{
	// Each form of send() against Poco's own response on the same headers.
	struct Case
	{
		const char* what;
		Poco::Net::HTTPResponse::HTTPStatus status;
		Poco::Int64 length; // -1: none
		bool chunked;
	};
	// The body written is always the four bytes "body". It fits the length of 4 exactly, overruns
	// the length of 0, and meets a status that allows no body in the 204 case. What Poco sends is
	// the expected result in each.
	const Case cases[] = {
		{"a length", Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT, 4, false},
		{"no body", Poco::Net::HTTPResponse::HTTP_OK, 0, false},
		{"204", Poco::Net::HTTPResponse::HTTP_NO_CONTENT, 4, false},
		{"chunked", Poco::Net::HTTPResponse::HTTP_OK, -1, true},
		{"no length", Poco::Net::HTTPResponse::HTTP_OK, -1, false},
	};
	for (const Case& c : cases)
	{
		// Takes Poco's base class so that the same steps set up both responses and their headers
		// come in the same order.
		const auto prepare = [&](Poco::Net::HTTPServerResponseImpl& response) {
			response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
			response.setStatusAndReason(c.status);
			response.set("Server", "Quillon");
			if (c.length >= 0)
				response.setContentLength64(c.length);
			response.setChunkedTransferEncoding(c.chunked);
		};
		std::string theirs;
		{
			// The same nesting as in sent(): response and session must be gone before the bytes
			// are read.
			SocketPair pair;
			{
				Poco::Net::HTTPServerSession session(pair.socket, pair.params);
				{
					Poco::Net::HTTPServerResponseImpl response(session);
					prepare(response);
					response.send() << "body";
				}
				session.detachSocket();
			}
			theirs = pair.received();
		}
		// sent() has already set the version and the Server field; setting them again replaces
		// them, so no field is doubled.
		const std::string ours = sent(false, [&](ServerResponse& response) {
			prepare(response);
			response.send() << "body";
		});
		EXPECT_EQ(theirs, ours) << c.what;
	}

	// Where Poco keeps the reason of the status before ("206 OK"), the
	// status gets its own.
	for (const auto& status : {std::make_pair(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT, "206 Partial Content"),
			 std::make_pair(Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED, "304 Not Modified"),
			 std::make_pair(Poco::Net::HTTPResponse::HTTP_OK, "200 OK")})
	{
		const std::string ours = sent(false, [&](ServerResponse& response) {
			// Only the status is set, so the reason in the status line has to come from the
			// response itself.
			response.setStatus(status.first);
			response.setContentLength(0);
			response.send();
		});
		// Position 0 means that the status line is the very first thing sent.
		EXPECT_EQ(0u, ours.find(std::string("HTTP/1.1 ") + status.second + "\r\n")) << ours;
	}
}

TEST(ServerRequestTest, BuffersAndFilesGoWithTheirHeadAndAHeadRequestGetsTheHeadAlone)
{
	const std::string body = "{\"errorCode\":0}\n";
	std::string expectedHead;
	// The head is taken after sendBuffer(), which fills in the length: the body has 15 visible
	// characters and a line feed, hence 16.
	const std::string whole = sent(false, [&](ServerResponse& response) {
		response.sendBuffer(body.data(), body.size());
		response.appendHead(expectedHead);
	});
	EXPECT_NE(std::string::npos, expectedHead.find("Content-Length: 16\r\n")) << expectedHead;
	EXPECT_EQ(expectedHead + body, whole);
	// The answer to HEAD still states the length of 16, though no body follows.
	EXPECT_EQ(expectedHead, sent(true, [&](ServerResponse& response) { response.sendBuffer(body.data(), body.size()); }));

	// A body too large to join its head follows it.
	const std::string large(100 * 1024, 'L');
	std::string largeHead;
	EXPECT_EQ(0u, sent(false, [&](ServerResponse& response) {
		response.sendBuffer(large.data(), large.size());
		response.appendHead(largeHead);
	}).find(largeHead + large));

	Poco::TemporaryFile file;
	// The unnamed stream is closed at the end of this statement, so the ten bytes are in the file
	// before it is sent.
	std::ofstream(file.path()) << "file bytes";
	std::string fileHead;
	EXPECT_EQ(fileHead + "file bytes", sent(false, [&](ServerResponse& response) {
		response.sendFile(file.path(), "text/plain");
		response.appendHead(fileHead);
	}));
	EXPECT_NE(std::string::npos, fileHead.find("Last-Modified: ")) << fileHead;
	EXPECT_NE(std::string::npos, fileHead.find("Content-Length: 10\r\n")) << fileHead;
	EXPECT_NE(std::string::npos, fileHead.find("Content-Type: text/plain\r\n")) << fileHead;
	// Also holds for Last-Modified, since the file is not written again in between.
	EXPECT_EQ(fileHead, sent(true, [&](ServerResponse& response) { response.sendFile(file.path(), "text/plain"); }));
	// The exception leaves through sent(), so its check that the response was sent is not reached.
	EXPECT_THROW(sent(false, [&](ServerResponse& response) { response.sendFile(file.path() + ".missing", "text/plain"); }),
		Poco::FileNotFoundException);
}
