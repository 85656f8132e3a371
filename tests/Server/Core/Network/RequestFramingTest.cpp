// Where a request ends among the bytes a client sent: each case is framed
// from the whole text and again one byte at a time, which must agree.

#include "Vornex/Tindral/Network/RequestFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vornex::Tindral::Network::RequestFraming;
using Poco::Net::HTTPResponse;

namespace {

const std::size_t MAX_HEAD = 256;
const std::size_t MAX_BODY = 64;

struct Framed
{
	RequestFraming::State state;
	std::size_t size;
	int refusal;
	bool bodyRead;

	bool operator==(const Framed& other) const
	{
		return state == other.state && size == other.size && refusal == other.refusal && bodyRead == other.bodyRead;
	}
};

std::ostream& operator<<(std::ostream& out, const Framed& framed)
{
	return out << "state " << framed.state << " size " << framed.size << " refusal " << framed.refusal
		<< " bodyRead " << framed.bodyRead;
}

Framed result(const RequestFraming& framing)
{
	return Framed{framing.state(), framing.state() == RequestFraming::COMPLETE ? framing.size() : 0,
		framing.state() == RequestFraming::REFUSED ? static_cast<int>(framing.refusal()) : 0, framing.bodyRead()};
}

Framed whole(const std::string& text)
{
	RequestFraming framing(MAX_HEAD, MAX_BODY);
	framing.update(text.data(), text.size());
	return result(framing);
}

Framed byteByByte(const std::string& text)
{
	RequestFraming framing(MAX_HEAD, MAX_BODY);
	for (std::size_t size = 0; size <= text.size() && framing.state() == RequestFraming::INCOMPLETE; ++size)
		framing.update(text.data(), size);
	return result(framing);
}

const std::string GET = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

std::string post(const std::string& headers, const std::string& body)
{
	return "POST /json-1.0 HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n" + body;
}

} // namespace

TEST(RequestFramingTest, FramesHeadsLengthsAndChunks)
{
	const std::string next = "GET /next HTTP/1.1\r\n\r\n";
	const std::string chunked = "Transfer-Encoding: chunked\r\n";
	const std::size_t postHead = post("", "").size();
	struct Case
	{
		std::string text;
		Framed expected;
	} cases[] = {
		// Heads: CRLF or LF lines; empty lines before a request are skipped.
		{GET, {RequestFraming::COMPLETE, GET.size(), 0, true}},
		{GET + next, {RequestFraming::COMPLETE, GET.size(), 0, true}},
		{"GET / HTTP/1.1\nHost: x\n\n", {RequestFraming::COMPLETE, 24, 0, true}},
		{"\r\n\r\n" + GET, {RequestFraming::COMPLETE, 4 + GET.size(), 0, true}},
		{"GET / HTTP/1.1\r\nHost: x\r\n", {RequestFraming::INCOMPLETE, 0, 0, true}},
		// The request line ends with HTTP/1.x; other versions are refused at once.
		{"GET / HTTP/1.0\r\n\r\n", {RequestFraming::COMPLETE, 18, 0, true}},
		{"GET / HTTP/1.9\r\n\r\n", {RequestFraming::COMPLETE, 18, 0, true}},
		{"GET / HTTP/2.0\r\n", {RequestFraming::REFUSED, 0, 505, true}},
		{"GET / HTTP/0.9\r\n", {RequestFraming::REFUSED, 0, 505, true}},
		{"GET /\r\n", {RequestFraming::REFUSED, 0, 400, true}},
		{"GET / HTTP/1.10\r\n", {RequestFraming::REFUSED, 0, 400, true}},
		{"GET / HTTP/1.1 \r\n", {RequestFraming::REFUSED, 0, 400, true}},
		{"GET / HTTP/x.1\r\n", {RequestFraming::REFUSED, 0, 400, true}},
		{"GET / Http/1.1\r\n", {RequestFraming::REFUSED, 0, 400, true}},
		{"GETHTTP/1.1\r\n", {RequestFraming::REFUSED, 0, 400, true}},
		// Content-Length: one non-negative decimal number, repeated only equal.
		{post("Content-Length: 5\r\n", "hello") + next, {RequestFraming::COMPLETE, postHead + 24, 0, true}},
		{post("Content-Length:  5 \r\n", "hello"), {RequestFraming::COMPLETE, postHead + 26, 0, true}},
		{post("Content-Length: 5\r\ncontent-length: 5\r\n", "hello"), {RequestFraming::COMPLETE, postHead + 43, 0, true}},
		{post("Content-Length: 0\r\n", ""), {RequestFraming::COMPLETE, postHead + 19, 0, true}},
		{post("Content-Length: 5\r\n", "hel"), {RequestFraming::INCOMPLETE, 0, 0, true}},
		{post("Content-Length: 5\r\nContent-Length: 6\r\n", "hello!"), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Content-Length: abc\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Content-Length: -5\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Content-Length: +5\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Content-Length: 1e3\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Content-Length:\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Content-Length: 18446744073709551616\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		// A body above the limit is left unread: the head alone is served.
		{post("Content-Length: 65\r\n", ""), {RequestFraming::COMPLETE, postHead + 20, 0, false}},
		{post("Content-Length: 999999999999999999\r\n", ""), {RequestFraming::COMPLETE, postHead + 36, 0, false}},
		// Chunks, with extensions, trailers and LF-only lines.
		{post(chunked, "5\r\nhello\r\n0\r\n\r\n") + next, {RequestFraming::COMPLETE, postHead + 28 + 15, 0, true}},
		{post(chunked, "5;x=y\r\nhello\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n"),
			{RequestFraming::COMPLETE, postHead + 28 + 42, 0, true}},
		{post(chunked, "5\nhello\n0\n\n"), {RequestFraming::COMPLETE, postHead + 28 + 11, 0, true}},
		{post(chunked, "5\r\nhello\r\n"), {RequestFraming::INCOMPLETE, 0, 0, true}},
		{post(chunked, "5\r\nhelloX\r\n0\r\n\r\n"), {RequestFraming::REFUSED, 0, 400, true}},
		{post(chunked, "g\r\n"), {RequestFraming::REFUSED, 0, 400, true}},
		{post(chunked, "100000000\r\n"), {RequestFraming::REFUSED, 0, 400, true}},
		{post(chunked, "0\r\nno colon\r\n\r\n"), {RequestFraming::REFUSED, 0, 400, true}},
		// Payload above the limit: served with one byte too many, the rest unread.
		{post(chunked, "40\r\n" + std::string(64, 'a') + "\r\n2\r\nbb\r\n0\r\n\r\n"),
			{RequestFraming::COMPLETE, postHead + 28 + 4 + 64 + 2 + 3 + 1, 0, false}},
		// What two readers could frame apart is refused.
		{post(chunked + "Content-Length: 5\r\n", "0\r\n\r\n"), {RequestFraming::REFUSED, 0, 400, true}},
		{post(chunked + chunked, "0\r\n\r\n"), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Transfer-Encoding: gzip, chunked\r\n", ""), {RequestFraming::REFUSED, 0, 501, true}},
		{post("Content-Length: 5\r\n X-Folded: 1\r\n", "hello"), {RequestFraming::REFUSED, 0, 400, true}},
		{post("Content-Length : 5\r\n", "hello"), {RequestFraming::REFUSED, 0, 400, true}},
		{post("No colon\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		{post(": no name\r\n", ""), {RequestFraming::REFUSED, 0, 400, true}},
		{post("X-A: 1\rContent-Length: 5\r\n", "hello"), {RequestFraming::REFUSED, 0, 400, true}},
		{post(std::string("X-A: a\0b\r\n", 10), ""), {RequestFraming::REFUSED, 0, 400, true}},
		// Heads above the limit, empty lines before them included.
		{post("X-Long: " + std::string(MAX_HEAD, 'x') + "\r\n", ""), {RequestFraming::REFUSED, 0, 431, true}},
		{"GET / HTTP/1.1\r\nX-Long: " + std::string(MAX_HEAD, 'x'), {RequestFraming::REFUSED, 0, 431, true}},
		{std::string(MAX_HEAD + 1, '\n'), {RequestFraming::REFUSED, 0, 431, true}},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(c.expected, whole(c.text)) << c.text;
		EXPECT_EQ(c.expected, byteByByte(c.text)) << c.text;
	}
}

TEST(RequestFramingTest, TellsWhatTheServerNeedsBeforeTheBody)
{
	RequestFraming framing(MAX_HEAD, MAX_BODY);
	const std::string text = post("Content-Length: 5\r\nExpect: 100-Continue\r\n", "");
	EXPECT_EQ(RequestFraming::INCOMPLETE, framing.update(text.data(), text.size()));
	EXPECT_EQ(text.size(), framing.headSize());
	EXPECT_TRUE(framing.expectsContinue());
	EXPECT_TRUE(framing.hasBody());
	EXPECT_EQ(5, framing.contentLength());

	// The next request starts afresh.
	framing.reset();
	EXPECT_EQ(RequestFraming::COMPLETE, framing.update(GET.data(), GET.size()));
	EXPECT_FALSE(framing.expectsContinue());
	EXPECT_FALSE(framing.hasBody());
	EXPECT_EQ(0u, framing.start());
}

TEST(RequestFramingTest, ChunkOverheadIsBounded)
{
	// Empty extensions on one-byte chunks: far more framing than payload.
	RequestFraming framing(MAX_HEAD, 1 << 30);
	std::string text = post("Transfer-Encoding: chunked\r\n", "");
	const std::string chunk = "1;" + std::string(1000, 'e') + "\r\nx\r\n";
	while (text.size() < 2 * RequestFraming::MAX_CHUNK_OVERHEAD && framing.state() == RequestFraming::INCOMPLETE)
	{
		text += chunk;
		framing.update(text.data(), text.size());
	}
	EXPECT_EQ(RequestFraming::REFUSED, framing.state());
	EXPECT_EQ(HTTPResponse::HTTP_BAD_REQUEST, framing.refusal());
}
