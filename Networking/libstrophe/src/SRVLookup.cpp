#include "Vornex/Tindral/Networking/Strophe/SRVLookup.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

namespace {

const std::size_t MAX_NAME = 1024;
const int TYPE_SRV = 33;

struct Reader
{
	const unsigned char* data;
	std::size_t length;

	bool u16(std::size_t& offset, unsigned& value) const
	{
		if (offset + 2 > length)
			return false;
		value = (static_cast<unsigned>(data[offset]) << 8) | data[offset + 1];
		offset += 2;
		return true;
	}

	bool name(std::size_t& offset, std::string& result) const
		/// A possibly compressed name; offset moves past the name as stored.
	{
		result.clear();
		std::size_t position = offset;
		bool jumped = false;
		std::size_t limit = position; // pointers must go strictly backwards
		for (int steps = 0; steps < 256; ++steps)
		{
			if (position >= length)
				return false;
			const unsigned char label = data[position];
			if (label == 0)
			{
				if (!jumped)
					offset = position + 1;
				return true;
			}
			if ((label & 0xC0) == 0xC0)
			{
				if (position + 1 >= length)
					return false;
				const std::size_t target = (static_cast<std::size_t>(label & 0x3F) << 8) | data[position + 1];
				if (target >= limit)
					return false;
				if (!jumped)
					offset = position + 2;
				jumped = true;
				limit = target;
				position = target;
				continue;
			}
			if ((label & 0xC0) != 0)
				return false;
			if (position + 1 + label > length)
				return false;
			if (!result.empty())
				result += '.';
			result.append(reinterpret_cast<const char*>(data + position + 1), label);
			if (result.size() > MAX_NAME)
				return false;
			position += 1 + label;
			if (!jumped)
				limit = position;
		}
		return false;
	}
};

} // namespace

struct SRVLookup::State
{
	struct __res_state resolver;
	bool initialized = false;
};

SRVLookup::SRVLookup():
	_state(new State)
{
	std::memset(&_state->resolver, 0, sizeof(_state->resolver));
	_state->initialized = res_ninit(&_state->resolver) == 0;
}

SRVLookup::~SRVLookup()
{
	if (_state->initialized)
		res_nclose(&_state->resolver);
	delete _state;
}

void SRVLookup::setNameserver(const std::string& address, unsigned short port)
{
	if (!_state->initialized)
		return;
	struct sockaddr_in server;
	std::memset(&server, 0, sizeof(server));
	server.sin_family = AF_INET;
	server.sin_port = htons(port);
	if (inet_pton(AF_INET, address.c_str(), &server.sin_addr) != 1)
		return;
	_state->resolver.nsaddr_list[0] = server;
	_state->resolver.nscount = 1;
	_state->resolver.retry = 1;
	_state->resolver.retrans = 1;
}

bool SRVLookup::lookup(const std::string& service, const std::string& protocol, const std::string& domain,
	std::string& host, unsigned short& port)
{
	host = domain;
	port = 5222;
	const std::string name = "_" + service + "._" + protocol + "." + domain;
	if (!_state->initialized || name.size() > 2048)
		return false;
	std::vector<unsigned char> answer(65535);
	const int length = res_nquery(&_state->resolver, name.c_str(), ns_c_in, TYPE_SRV, answer.data(), static_cast<int>(answer.size()));
	if (length <= 0)
		return false;
	std::string target;
	unsigned short targetPort = 0;
	if (!decode(answer.data(), static_cast<std::size_t>(length), target, targetPort))
		return false;
	host = target;
	port = targetPort;
	return true;
}

bool SRVLookup::decode(const unsigned char* answer, std::size_t length, std::string& host, unsigned short& port)
{
	Reader reader{answer, length};
	std::size_t offset = 4;
	unsigned questions = 0;
	unsigned answers = 0;
	unsigned ignored = 0;
	if (!reader.u16(offset, questions) || !reader.u16(offset, answers) || !reader.u16(offset, ignored) || !reader.u16(offset, ignored))
		return false;
	std::string name;
	for (unsigned i = 0; i < questions; ++i)
	{
		if (!reader.name(offset, name) || offset + 4 > length)
			return false;
		offset += 4;
	}
	bool found = false;
	for (unsigned i = 0; i < answers; ++i)
	{
		unsigned type = 0;
		unsigned dataLength = 0;
		if (!reader.name(offset, name) || !reader.u16(offset, type) || offset + 6 > length)
			break;
		offset += 6; // class and TTL
		if (!reader.u16(offset, dataLength) || offset + dataLength > length)
			break;
		const std::size_t next = offset + dataLength;
		if (type == TYPE_SRV)
		{
			std::size_t field = offset + 4; // priority and weight are not used
			unsigned targetPort = 0;
			std::string target;
			if (!reader.u16(field, targetPort) || field > next)
				break;
			Reader record{answer, next};
			if (!record.name(field, target))
				break;
			host = target;
			port = static_cast<unsigned short>(targetPort);
			found = true;
		}
		offset = next;
	}
	return found;
}

} } } } // namespace Vornex::Tindral::Networking::Strophe
