// The SRV look-up's DNS answer decoder, and a look-up against a stand-in
// name server on loopback.

#include "Vornex/Tindral/Networking/Strophe/SRVLookup.h"

#include <Poco/Net/DatagramSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Vornex::Tindral::Networking::Strophe::SRVLookup;
typedef std::vector<unsigned char> Bytes;

void u16(Bytes& out, unsigned value)
{
	out.push_back(static_cast<unsigned char>(value >> 8));
	out.push_back(static_cast<unsigned char>(value));
}

void name(Bytes& out, const std::string& dotted)
{
	std::string::size_type start = 0;
	while (start < dotted.size())
	{
		std::string::size_type end = dotted.find('.', start);
		if (end == std::string::npos)
			end = dotted.size();
		out.push_back(static_cast<unsigned char>(end - start));
		out.insert(out.end(), dotted.begin() + start, dotted.begin() + end);
		start = end + 1;
	}
	out.push_back(0);
}

Bytes header(unsigned id, unsigned questions, unsigned answers)
{
	Bytes out;
	u16(out, id);
	u16(out, 0x8180);
	u16(out, questions);
	u16(out, answers);
	u16(out, 0);
	u16(out, 0);
	return out;
}

void srvRecord(Bytes& out, const std::string& target, unsigned port, bool pointerName = true)
{
	if (pointerName)
		u16(out, 0xC00C); // the question's name
	else
		name(out, "_xmpp-client._tcp.example.test");
	u16(out, 33);
	u16(out, 1);
	u16(out, 0);
	u16(out, 60);
	Bytes data;
	u16(data, 10);
	u16(data, 5);
	u16(data, port);
	name(data, target);
	u16(out, static_cast<unsigned>(data.size()));
	out.insert(out.end(), data.begin(), data.end());
}

Bytes answer(const std::vector<std::pair<std::string, unsigned>>& records, unsigned id = 0)
{
	Bytes out = header(id, 1, static_cast<unsigned>(records.size()));
	name(out, "_xmpp-client._tcp.example.test");
	u16(out, 33);
	u16(out, 1);
	for (const auto& record: records)
		srvRecord(out, record.first, record.second);
	return out;
}

TEST(SRVDecoder, AnswersAndDamage)
{
	std::string host;
	unsigned short port = 0;

	EXPECT_TRUE(SRVLookup::decode(answer({{"one.example.test", 5223}, {"two.example.test", 5224}}).data(),
		answer({{"one.example.test", 5223}, {"two.example.test", 5224}}).size(), host, port));
	EXPECT_EQ("two.example.test", host) << "the last record wins";
	EXPECT_EQ(5224, port);

	const Bytes none = answer({});
	EXPECT_FALSE(SRVLookup::decode(none.data(), none.size(), host, port));

	Bytes truncated = answer({{"one.example.test", 5223}, {"two.example.test", 5224}});
	truncated.resize(truncated.size() - 5);
	host.clear();
	EXPECT_TRUE(SRVLookup::decode(truncated.data(), truncated.size(), host, port));
	EXPECT_EQ("one.example.test", host) << "the record before the damage";

	Bytes loop = header(0, 1, 1);
	u16(loop, 0xC00C); // the question's name points at itself
	u16(loop, 33);
	u16(loop, 1);
	srvRecord(loop, "x.example.test", 1);
	EXPECT_FALSE(SRVLookup::decode(loop.data(), loop.size(), host, port));

	Bytes forward = header(0, 0, 1);
	u16(forward, 0xC0FF);
	EXPECT_FALSE(SRVLookup::decode(forward.data(), forward.size(), host, port));

	EXPECT_FALSE(SRVLookup::decode(nullptr, 0, host, port));
	const unsigned char tiny[] = {0, 1, 2};
	EXPECT_FALSE(SRVLookup::decode(tiny, sizeof(tiny), host, port));
}

class StandInNameServer
	/// Answers every query on loopback with the records given.
{
public:
	explicit StandInNameServer(const std::vector<std::pair<std::string, unsigned>>& records, bool truncate = false):
		_socket(Poco::Net::SocketAddress("127.0.0.1", 0)),
		_records(records),
		_truncate(truncate),
		_stop(false)
	{
		_socket.setReceiveTimeout(Poco::Timespan(0, 100000));
		_thread = std::thread([this] { serve(); });
	}

	~StandInNameServer()
	{
		_stop = true;
		_thread.join();
	}

	unsigned short port() const { return _socket.address().port(); }

private:
	void serve()
	{
		unsigned char buffer[512];
		while (!_stop)
		{
			Poco::Net::SocketAddress sender;
			int length = 0;
			try
			{
				length = _socket.receiveFrom(buffer, sizeof(buffer), sender);
			}
			catch (Poco::Exception&)
			{
				continue;
			}
			if (length < 2)
				continue;
			Bytes reply = answer(_records, (static_cast<unsigned>(buffer[0]) << 8) | buffer[1]);
			if (_truncate)
				reply.resize(reply.size() - 5);
			_socket.sendTo(reply.data(), static_cast<int>(reply.size()), sender);
		}
	}

	Poco::Net::DatagramSocket _socket;
	std::vector<std::pair<std::string, unsigned>> _records;
	bool _truncate;
	std::atomic<bool> _stop;
	std::thread _thread;
};

TEST(SRVDecoder, LookupThroughAStandInNameServer)
{
	struct Case
	{
		std::vector<std::pair<std::string, unsigned>> records;
		bool truncate;
		bool found;
		std::string host;
		unsigned short port;
	};
	const std::vector<Case> cases = {
		{{{"one.example.test", 5223}, {"two.example.test", 5224}}, false, true, "two.example.test", 5224},
		{{}, false, false, "example.test", 5222},
		{{{"one.example.test", 5223}, {"two.example.test", 5224}}, true, true, "one.example.test", 5223},
	};
	for (const Case& c: cases)
	{
		StandInNameServer server(c.records, c.truncate);
		SRVLookup lookup;
		lookup.setNameserver("127.0.0.1", server.port());
		std::string host;
		unsigned short port = 0;
		EXPECT_EQ(c.found, lookup.lookup("xmpp-client", "tcp", "example.test", host, port));
		EXPECT_EQ(c.host, host);
		EXPECT_EQ(c.port, port);
	}
}

} // namespace
