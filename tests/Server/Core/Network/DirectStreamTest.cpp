#include "EndpointTestSupport.h"
#include "ItemServingTestSupport.h"

#include "Vornex/Tindral/Model/ItemCleanupManager.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/File.h>
#include <Poco/String.h>

#include <sqlite3.h>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Network::ItemMap;

namespace NetworkTest {
namespace {

class DirectStreamTest: public ItemServingFixture
{
protected:
	void SetUp() override
	{
		// Has to run first: the files and servers used below belong to the base fixture.
		ItemServingFixture::SetUp();
		content = patterned(1000);
		// The quotes in the name make the Content-Disposition header need escaping.
		path = makeFile("My \"Movie\".mkv", content);
		item = TestFileLoader::idFor(path);
	}

	// Returns the mapped id under which the given user may fetch the item. The mapping itself does
	// not check access to the item: bob gets an id too, and is refused only when he uses it.
	String map(const ItemId& itemId, const std::string& user = "alice", const std::string& password = "alicepw")
	{
		Json::Value params;
		params["itemId"] = itemId.serialize();
		return call("mapItem", params, user, password)["result"].asString();
	}

	// Opens a new connection for each call; tests about kept connections use one client directly
	// instead.
	HttpResponse get(Transport transport, const std::string& query, const std::map<std::string, std::string>& headers = {})
	{
		HttpClient client = servers.client(transport);
		return client.request("GET", "/itemDirectStream?" + query, "", headers);
	}

	std::string content;
	std::string path;
	ItemId item;
};

TEST_F(DirectStreamTest, MappedIdServesARangeOverPlainHttp)
{
	const String mappedId = map(item);
	HttpResponse response = get(PLAIN, "mappedId=" + mappedId, {{"Range", "bytes=100-199"}});
	EXPECT_EQ(206, response.status);
	EXPECT_EQ("Partial Content", response.reason);
	// Both ends of a range are included, so 100-199 is 100 bytes starting at offset 100.
	EXPECT_EQ(content.substr(100, 100), response.body);
	EXPECT_EQ("bytes 100-199/1000", response.header("Content-Range"));
	EXPECT_EQ("100", response.header("Content-Length"));
	EXPECT_EQ("video/mp4", response.header("Content-Type"));
	EXPECT_EQ("bytes", response.header("Accept-Ranges"));
	// icompare() gives 0 for equal texts, whatever their case.
	EXPECT_EQ(0, Poco::icompare(response.header("Connection"), "Keep-Alive"));
	EXPECT_EQ("inline; filename=\"My \\\"Movie\\\".mkv\";", response.header("Content-Disposition"));
	// A request without If-Range gets this fixed tag. RangeHeaders below shows the tag made from
	// the file's content, which is sent when If-Range carries such a tag.
	EXPECT_EQ("eTagFileBeingConverted", response.header("ETag"));
	EXPECT_EQ(Poco::DateTimeFormatter::format(Poco::File(path).getLastModified(), Poco::DateTimeFormat::HTTP_FORMAT),
		response.header("Last-Modified"));
	// Serving the file marks its mapping as active.
	EXPECT_TRUE(ItemMap::instance().mappings().mappings()->at(mappedId).active);

	HttpResponse whole = get(PLAIN, "mappedId=" + mappedId);
	EXPECT_EQ(200, whole.status);
	EXPECT_EQ(content, whole.body);
	EXPECT_EQ("1000", whole.header("Content-Length"));
	EXPECT_FALSE(whole.has("Content-Range"));
}

TEST_F(DirectStreamTest, RangesFollowOneAnotherOnOneConnection)
{
	const String mappedId = map(item);
	for (Transport transport : {PLAIN, TLS})
	{
		HttpClient client = servers.client(transport);
		Poco::UInt16 port = 0;
		// The last start lies before the others, as when a player seeks backwards.
		for (int first : {0, 500, 900, 10})
		{
			// The end is inclusive, so first + 89 asks for 90 bytes: 900 gives "bytes=900-989",
			// still inside the 1000-byte file.
			const std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(first + 89);
			HttpResponse response = client.request("GET", "/itemDirectStream?mappedId=" + mappedId, "", {{"Range", range}});
			EXPECT_EQ(206, response.status) << range;
			EXPECT_EQ(content.substr(static_cast<std::size_t>(first), 90), response.body) << range;
			// The same client port: the connection was kept.
			if (port == 0)
				port = client.socket().address().port();
			// A new connection would normally come from another client port, so an unchanged port
			// shows that the old one was reused.
			EXPECT_EQ(port, client.socket().address().port()) << transport << " " << range;
		}
		HttpResponse whole = client.request("GET", "/itemDirectStream?mappedId=" + mappedId);
		EXPECT_EQ(content, whole.body);
		EXPECT_EQ(port, client.socket().address().port()) << transport;
	}
}

TEST_F(DirectStreamTest, RangesAcrossSeveralChunksCarryTheirOwnBytes)
{
	// Chunks of 1 MiB go by sendfile, of 128 KiB through a buffer over TLS;
	// bytes that do not repeat show a chunk read from the wrong place.
	std::string big(3 * 1024 * 1024 + 12345, '\0');
	// The fixed seed gives the same bytes on every run, so a failure can be repeated.
	std::minstd_rand random(44);
	for (char& c : big)
		c = static_cast<char>(random() & 0xFF);
	const String mappedId = map(TestFileLoader::idFor(makeFile("chunks.mp4", big)));
	// Starts on and around the chunk limits: 131071 is one below 128 KiB, and 1048577 is one above
	// 1 MiB.
	const std::size_t firsts[] = {0, 1, 131071, 1048577, 2000000};
	for (Transport transport : {PLAIN, TLS})
	{
		HttpClient client = servers.client(transport);
		for (std::size_t first : firsts)
		{
			// Asks for 1 MiB plus 128 KiB plus one byte, 1179649 in all, so each range needs more
			// than one chunk on either path. From 2000000 only 1158073 bytes are left in the file,
			// so that range ends at its last byte.
			const std::size_t length = std::min<std::size_t>(1048576 + 131073, big.size() - first);
			const std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(first + length - 1);
			HttpResponse response = client.request("GET", "/itemDirectStream?mappedId=" + mappedId, "", {{"Range", range}});
			EXPECT_EQ(206, response.status) << transport << " " << range;
			// A body of the wrong length also compares as different. EXPECT_TRUE keeps a megabyte
			// of binary data out of the failure text.
			EXPECT_TRUE(big.compare(first, length, response.body) == 0) << transport << " " << range;
		}
		HttpResponse whole = client.request("GET", "/itemDirectStream?mappedId=" + mappedId);
		EXPECT_TRUE(big == whole.body) << transport;
	}
}

int serverSendBuffer(Poco::UInt16 clientPort)
	// This process's end of the connection from the given client port.
{
	// The server runs in the test's own process, so its accepted socket is among this process's
	// open descriptors.
	const Poco::File folder("/proc/self/fd");
	std::vector<std::string> names;
	folder.list(names);
	for (const std::string& name : names)
	{
		const int fd = std::atoi(name.c_str());
		sockaddr_in peer{};
		socklen_t length = sizeof(peer);
		// Descriptors that are not connected IPv4 sockets are passed over. The client's own end is
		// too, because its peer has the server's port; only the accepted end has the client's port
		// as its peer.
		if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET
			|| ntohs(peer.sin_port) != clientPort)
			continue;
		int size = 0;
		// getsockopt() reads this as the size of the buffer it may fill, so the address length
		// left by getpeername() has to be replaced.
		length = sizeof(size);
		::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length);
		return size;
	}
	// No such connection; the value cannot be mistaken for a buffer size.
	return -1;
}

TEST_F(DirectStreamTest, AFileSentByTheKernelGoesThroughASendBufferOfTheKernelsOwnCeiling)
{
	// The listener's few hundred KiB, which connections inherit, would wake
	// the sending thread every 170 KiB or so. The system caps what a socket
	// may ask for, and the kernel doubles what it grants.
	int ceiling = 0;
	std::ifstream("/proc/sys/net/core/wmem_max") >> ceiling;
	ASSERT_GT(ceiling, 0);
	const String mappedId = map(item);
	// Held until the end of the test, because the connection must still be open when its server
	// side is looked up.
	HttpClient client = servers.client(PLAIN);
	HttpResponse response = client.request("GET", "/itemDirectStream?mappedId=" + mappedId);
	ASSERT_EQ(200, response.status);
	// With a system limit of 212992 the result is 425984; with any limit of 2 MiB or more it is
	// 4194304.
	EXPECT_EQ(2 * std::min(ceiling, 2097152), serverSendBuffer(client.socket().address().port()));
}

TEST_F(DirectStreamTest, RangeHeaders)
{
	const String mappedId = map(item);
	// Of several ranges only the first that fits the file is sent, so "bytes=1000-1100,0-9" gives
	// 0-9. Ends past the file are cut to its last byte, and a reversed "200-100" gives the single
	// byte 200. Several texts that do not parse, such as "bytes=a-b", bring the whole file, still
	// as 206. A start at or past the end, or a suffix of zero bytes, is 416.
	const struct
	{
		const char* range;
		// The value for If-Range. A date keeps the range even though it is not the file's own
		// time, while a tag that does not match turns the answer into a plain 200 with the whole
		// file.
		const char* ifRange;
		int status;
		const char* contentRange;
		// The part of the content expected as body, written out separately so that it checks the
		// bytes independently of the Content-Range text.
		long long first;
		long long length;
	} cases[] = {
		{"bytes=0-9,20-29", "", 206, "bytes 0-9/1000", 0, 10},
		{"items=0-9", "", 206, "bytes 0-999/1000", 0, 1000},
		{"bytes=-200", "", 206, "bytes 800-999/1000", 800, 200},
		{"bytes=990-5000", "", 206, "bytes 990-999/1000", 990, 10},
		{"bytes=1000-", "", 416, "bytes */1000", 0, 0},
		{"bytes=0-99", "eTagFileBeingConverted", 206, "bytes 0-99/1000", 0, 100},
		{"bytes=0-99", "Sun, 06 Nov 1994 08:49:37 GMT", 206, "bytes 0-99/1000", 0, 100},
		{"bytes=0-99", "eTag0000", 200, "", 0, 1000},
		{"bytes=0-499", "", 206, "bytes 0-499/1000", 0, 500},
		{"bytes=500-", "", 206, "bytes 500-999/1000", 500, 500},
		{"bytes=-5000", "", 206, "bytes 0-999/1000", 0, 1000},
		{"bytes=200-100", "", 206, "bytes 200-200/1000", 200, 1},
		{"bytes=1000-1100,0-9", "", 206, "bytes 0-9/1000", 0, 10},
		{"bytes=-0", "", 416, "bytes */1000", 0, 0},
		{"bytes=", "", 416, "bytes */1000", 0, 0},
		{"bytes", "", 206, "bytes 0-999/1000", 0, 1000},
		{"bytes=0-1,5", "", 206, "bytes 0-999/1000", 0, 1000},
		{"bytes=a-b", "", 206, "bytes 0-999/1000", 0, 1000},
		{"bytes=18446744073709551615-", "", 206, "bytes 0-999/1000", 0, 1000},
		{"bytes = 0-9", "", 206, "bytes 0-999/1000", 0, 1000},
		{"bytes=990-abc", "", 206, "bytes 990-999/1000", 990, 10},
	};
	for (const auto& c: cases)
	{
		std::map<std::string, std::string> headers{{"Range", c.range}};
		if (*c.ifRange)
			headers["If-Range"] = c.ifRange;
		HttpResponse response = get(PLAIN, "mappedId=" + mappedId, headers);
		EXPECT_EQ(c.status, response.status) << c.range << " " << c.ifRange;
		EXPECT_EQ(c.contentRange, response.header("Content-Range")) << c.range;
		EXPECT_EQ(std::to_string(c.length), response.header("Content-Length")) << c.range;
		// For the 416 cases the length is 0, so this also checks that no file data comes with the
		// refusal.
		EXPECT_EQ(content.substr(static_cast<std::size_t>(c.first), static_cast<std::size_t>(c.length)), response.body) << c.range;
	}

	// A matching content tag keeps the range; a stale one sends the whole
	// file with the current tag.
	const std::string tag = "eTag" + Vornex::Tindral::Model::ResourceHash::forFile(path);
	HttpResponse matching = get(PLAIN, "mappedId=" + mappedId, {{"Range", "bytes=0-99"}, {"If-Range", tag}});
	EXPECT_EQ(206, matching.status);
	EXPECT_EQ(tag, matching.header("ETag"));
	HttpResponse stale = get(PLAIN, "mappedId=" + mappedId, {{"Range", "bytes=0-99"}, {"If-Range", "eTag0000"}});
	EXPECT_EQ(tag, stale.header("ETag"));
	// A refused range carries the fixed tag, as a request without If-Range does.
	HttpResponse unsatisfiable = get(PLAIN, "mappedId=" + mappedId, {{"Range", "bytes=1000-"}});
	EXPECT_EQ("eTagFileBeingConverted", unsatisfiable.header("ETag"));
}

TEST_F(DirectStreamTest, OnlyRegularFilesAreServedAndHeadSendsNoBody)
{
	// A folder and a FIFO answer 404 at once: nothing waits for a writer.
	const std::string folder = files.path() + "/folder.mkv";
	ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
	const std::string fifo = files.path() + "/pipe.mkv";
	// Opening a FIFO for reading normally blocks until someone writes to it; the name ends like a
	// video's so that only the kind of file sets it apart.
	ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
	// A zero byte (sent as "\u0000") would cut the path short, here to a
	// readable file.
	const std::string cut = makeFile("name", "not this one");
	// The escape is put into the finished JSON text. Set as part of the path earlier, its
	// backslash would itself be escaped and no zero byte would arise.
	std::string nulText = TestFileLoader::idFor(cut + "MARK").serialize();
	nulText.replace(nulText.find("MARK"), 4, "\\u0000.mkv");
	for (const std::string& special: {folder, fifo, std::string()})
	{
		Json::Value params;
		// The third entry of the list is no path; it selects the identifier text prepared above.
		params["itemId"] = special.empty() ? nulText : TestFileLoader::idFor(special).serialize();
		const String mappedId = call("mapItem", params)["result"].asString();
		const auto start = std::chrono::steady_clock::now();
		HttpResponse response = get(PLAIN, "mappedId=" + mappedId, {{"Range", "bytes=0-9"}});
		EXPECT_EQ(404, response.status) << special;
		EXPECT_EQ("", response.body);
		// Catches a server that waited on the FIFO before it answered.
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	}

	// HEAD: the headers of GET, not one byte of the file.
	const String mappedId = map(item);
	// An HTTP client expects no body after HEAD and might hide one, so the bytes are read from the
	// socket directly.
	Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", servers.port(PLAIN)));
	socket.setReceiveTimeout(Poco::Timespan(10, 0));
	const std::string head = "HEAD /itemDirectStream?mappedId=" + mappedId + " HTTP/1.1\r\nHost: x\r\nRange: bytes=0-99\r\n\r\n";
	socket.sendBytes(head.data(), static_cast<int>(head.size()));
	std::string answer;
	char buffer[4096];
	// Reads on after the headers until the server closes the connection, since stray body bytes
	// could arrive later. The count keeps the loop finite.
	for (int n = 0; n < 100; ++n)
	{
		const int got = socket.receiveBytes(buffer, sizeof(buffer));
		if (got <= 0)
			break;
		answer.append(buffer, static_cast<std::size_t>(got));
	}
	const std::string::size_type end = answer.find("\r\n\r\n");
	ASSERT_NE(std::string::npos, end) << answer;
	EXPECT_EQ(0u, answer.find("HTTP/1.1 206 Partial Content\r\n")) << answer;
	EXPECT_NE(std::string::npos, answer.find("Content-Range: bytes 0-99/1000")) << answer;
	EXPECT_NE(std::string::npos, answer.find("Content-Length: 100")) << answer;
	// The four characters are the blank line that ends the headers; the answer has to stop right
	// there.
	EXPECT_EQ(end + 4, answer.size()) << "a body followed the headers";
}

TEST_F(DirectStreamTest, EmptyFileWithARangeIsUnsatisfiable)
{
	const String mappedId = map(TestFileLoader::idFor(makeFile("empty.mp4", "")));
	// An empty file has no last bytes to give, so even a suffix range cannot be met. Without a
	// Range header the same file is an ordinary 200.
	HttpResponse response = get(PLAIN, "mappedId=" + mappedId, {{"Range", "bytes=-10"}});
	EXPECT_EQ(416, response.status);
	EXPECT_EQ("Requested Range Not Satisfiable", response.reason);
	EXPECT_EQ("bytes */0", response.header("Content-Range"));
	EXPECT_EQ(200, get(PLAIN, "mappedId=" + mappedId).status);
}

TEST_F(DirectStreamTest, ItemIdNeedsTlsAndCredentials)
{
	const std::string query = "itemId=" + encode(item.serialize()) + "&" + credentials("alice", "alicepw");
	// The credentials are right here; it is the plain connection that rules out an item
	// identifier.
	EXPECT_EQ(400, get(PLAIN, query).status);
	HttpResponse tls = get(TLS, query);
	EXPECT_EQ(200, tls.status);
	EXPECT_EQ(content, tls.body);

	const auto start = std::chrono::steady_clock::now();
	HttpResponse refused = get(TLS, "itemId=" + encode(item.serialize()) + "&" + credentials("alice", "wrong"));
	EXPECT_EQ(401, refused.status);
	EXPECT_EQ("Authentication Failed", refused.reason);
	EXPECT_EQ("", refused.body);
	// A failed login has to take at least 50 ms. The clock starts before the connection is made,
	// so connecting counts towards it.
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

	// bob has an account but no access to the item
	EXPECT_EQ(401, get(TLS, "itemId=" + encode(item.serialize()) + "&" + credentials("bob", "bobpw")).status);
	// The mapping remembers who made it, and access is tested for that user when the file is
	// fetched, even though the request itself carries no credentials.
	EXPECT_EQ(401, get(PLAIN, "mappedId=" + map(item, "bob", "bobpw")).status);
}

TEST_F(DirectStreamTest, BadRequestsAndMissingFiles)
{
	// A well-formed id that was never mapped is a bad request, not a missing file.
	EXPECT_EQ(400, get(PLAIN, "mappedId=00000000-0000-4000-8000-000000000000").status);
	EXPECT_EQ(400, get(PLAIN, "").status);
	// The identifier is tested before the credentials.
	EXPECT_EQ(400, get(TLS, "itemId=garbage&" + credentials("alice", "wrong")).status);

	// Mapping does not look for the file, so its absence shows only as a 404 when the file is
	// fetched.
	const String gone = map(TestFileLoader::idFor(files.path() + "/gone.mp4"));
	HttpResponse missing = get(PLAIN, "mappedId=" + gone);
	EXPECT_EQ(404, missing.status);
	EXPECT_EQ("", missing.body);
}

// Counts the records the request handler left for an item, read straight from the database file.
// Returns -1 if the file cannot be opened or queried, so that a failure is not taken for "no
// records".
int cleanupRows(const std::string& itemText, int type)
{
	const std::string db = Vornex::Tindral::PathManager::instance()->getPath(
		Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT, "Data/ItemCleanupManager.db");
	sqlite3* handle = nullptr;
	int count = -1;
	// Read-only, so a missing database is reported and not created by the test.
	if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
	{
		// The server may be writing to the same file; SQLite then retries for up to 5 seconds
		// instead of failing at once.
		sqlite3_busy_timeout(handle, 5000);
		sqlite3_stmt* statement = nullptr;
		if (sqlite3_prepare_v2(handle, "select count(*) from record where item_id=? and client_id='ItemRequestHandler' "
			"and record_type=?", -1, &statement, nullptr) == SQLITE_OK)
		{
			sqlite3_bind_text(statement, 1, itemText.c_str(), -1, SQLITE_TRANSIENT);
			sqlite3_bind_int(statement, 2, type);
			if (sqlite3_step(statement) == SQLITE_ROW)
				count = sqlite3_column_int(statement, 0);
		}
		// Finalizing a null statement does nothing, so this also holds when the query could not be
		// prepared. The handle below is closed after a failed open too, as SQLite requires.
		sqlite3_finalize(statement);
	}
	sqlite3_close(handle);
	return count;
}

TEST_F(DirectStreamTest, ConversionQueueAndCleanupRecords)
{
	ensureDefaultRunLoop();
	Vornex::Tindral::Model::ItemCleanupManager::instance();
	FakeConversionQueue queue;
	const ItemId waiting = TestFileLoader::idFor(makeFile("waiting.mp4", "w"));
	queue.waiting(waiting, 5000);
	// 700 is no HTTPStatus value, so the status line is read as sent.
	Poco::Net::StreamSocket raw(Poco::Net::SocketAddress("127.0.0.1", servers.plainPort()));
	const std::string request = "GET /itemDirectStream?mappedId=" + map(waiting) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
	raw.sendBytes(request.data(), static_cast<int>(request.size()));
	raw.setReceiveTimeout(Poco::Timespan(10, 0));
	std::string answer;
	char buffer[1024];
	int got;
	// Stops at the end of the headers or when the connection closes; the Content-Length of 0
	// checked below means there is nothing more to wait for.
	while (answer.find("\r\n\r\n") == std::string::npos && (got = raw.receiveBytes(buffer, sizeof(buffer))) > 0)
		answer.append(buffer, static_cast<std::size_t>(got));
	EXPECT_EQ(0u, answer.find("HTTP/1.1 700 File is still in conversion queue\r\n")) << answer;
	EXPECT_NE(std::string::npos, answer.find("Content-Length: 0\r\n")) << answer;

	const ItemId converted = TestFileLoader::idFor(makeFile("converted.mp4", "converted bytes"));
	queue.converted(converted);
	const String mappedId = map(converted);
	// One client for both requests, because the order the next comment relies on holds only within
	// a single connection.
	HttpClient client = servers.client(PLAIN);
	HttpResponse served = client.request("GET", "/itemDirectStream?mappedId=" + mappedId);
	EXPECT_EQ(200, served.status);
	EXPECT_EQ("converted bytes", served.body);
	// The done record is written before the connection's next request is
	// served: one on the same connection, of an ordinary file, writes none.
	EXPECT_EQ(200, client.request("GET", "/itemDirectStream?mappedId=" + map(item)).status);
	// One record of each type for the converted file, and none of type 0 for the ordinary one that
	// was served after it.
	EXPECT_EQ(1, cleanupRows(converted.serialize(), 1));
	EXPECT_EQ(1, cleanupRows(converted.serialize(), 0));
	EXPECT_EQ(0, cleanupRows(item.serialize(), 0));
}

TEST_F(DirectStreamTest, RunningConversionIsServedAtItsCurrentLength)
{
	FakeConversionQueue queue;
	// The length given to the queue equals the real size of the file, so the complete content is
	// expected, as a normal 200.
	queue.running(item, 0.5f, 1000);
	HttpResponse response = get(PLAIN, "mappedId=" + map(item));
	EXPECT_EQ(200, response.status);
	EXPECT_EQ(content, response.body);
}

TEST_F(DirectStreamTest, TransferStopsWhenTheFileIsDeleted)
{
	for (Transport transport: {PLAIN, TLS})
	{
		// Much larger than the socket buffers, so the server is still sending when the file is
		// removed.
		const std::size_t size = 64u * 1024 * 1024;
		const std::string big = makeFile("big.mp4", std::string(size, 'b'));
		const ItemId bigItem = TestFileLoader::idFor(big);
		// Covers both ways in: the mapped id over plain HTTP and the item identifier with
		// credentials over TLS.
		const std::string query = transport == PLAIN ? "mappedId=" + map(bigItem)
			: "itemId=" + encode(bigItem.serialize()) + "&" + credentials("alice", "alicepw");
		HttpClient client = servers.client(transport);
		Poco::Net::HTTPResponse response;
		// Returns once the headers are in and leaves the body unread, so the test decides how far
		// the transfer gets.
		std::istream& in = client.send("GET", "/itemDirectStream?" + query, "", {}, response);
		ASSERT_EQ(200, response.getStatus());
		std::vector<char> buffer(65536);
		in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
		// On Linux a removed file can still be read through an open descriptor, so the transfer
		// ends early only if the server notices the removal.
		Poco::File(big).remove();
		std::size_t total = static_cast<std::size_t>(in.gcount());
		try
		{
			// The last block is usually shorter than the buffer; read() then reports failure, but
			// gcount() still holds its bytes and they have to be counted. The read after it gets
			// nothing and ends the loop.
			while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
				total += static_cast<std::size_t>(in.gcount());
		}
		catch (Poco::Exception&)
		{
		}
		// The connection may end quietly or with an exception; either way, less than the 64 MiB
		// must have arrived.
		EXPECT_LT(total, size) << transport;
	}
}

} // namespace
} // namespace NetworkTest
