/*
 * Carries atoms between local threads and a peer over named streams, with flow control. pushAtom
 * writes an atom out and keeps data atoms in sent until processAtom sees the peer's acceptance;
 * processAtom also queues incoming atoms in received, where pullAtom takes them, copies the
 * payload and answers with an acceptance. One recursive mutex guards all streams, and each
 * stream's condition wakes its waiting threads. Closing removes a stream from the map, while
 * failing leaves it there, marked.
 */
#include "Vornex/Tindral/External/StreamManager.h"

namespace Vornex {
namespace Tindral {
namespace External {

using Lock = std::unique_lock<std::recursive_mutex>;

const std::size_t StreamManager::WINDOW;
const std::size_t StreamManager::CONTROL_LIMIT;

StreamManager::StreamManager() = default;

StreamManager::~StreamManager() = default;

// This default refuses, so an unknown stream named by the peer is ignored unless a subclass
// overrides it.
bool StreamManager::createStream(const std::string&)
{
	return false;
}

void StreamManager::streamCreated(const std::string&)
{
}

void StreamManager::peerClosedStream(const std::string& name)
{
	closeStream(name);
}

bool StreamManager::acceptsFromPeer(Atom::Type) const
{
	return true;
}

std::size_t StreamManager::receiveWindow() const
{
	return WINDOW;
}

// Closes the local side first, then tells the peer. The reason text is unused here.
void StreamManager::refuseStream(const std::string& name, const std::string&)
{
	Lock lock(_mutex);
	closeStream(name);
	writeAtom(new CloseStreamAtom(name));
}

Poco::AutoPtr<StreamManager::Stream> StreamManager::getStream(const std::string& name, bool create)
{
	Lock lock(_mutex);
	auto it = _streams.find(name);
	if (it != _streams.end())
		return it->second;
	if (!create)
		return Poco::AutoPtr<Stream>();
	Poco::AutoPtr<Stream> stream(new Stream);
	// A fresh serial tells this stream from an earlier one of the same name. Callers that pass a
	// serial are then turned away once their stream has been replaced; serial 0 skips that test.
	stream->serial = ++_lastSerial;
	_streams[name] = stream;
	return stream;
}

bool StreamManager::pushAtom(const Poco::AutoPtr<Atom>& atom, bool create, bool block, Poco::UInt64 serial)
{
	Lock lock(_mutex);
	Poco::AutoPtr<Stream> stream = getStream(atom->streamName(), create);
	if (!stream || (serial && stream->serial != serial))
		return false;
	// With WINDOW data atoms unanswered, a blocking push sleeps until one is accepted or the
	// stream closes. The wait gives up one level of the recursive mutex, so a caller already
	// holding it would keep processAtom out.
	if (block)
		stream->condition.wait(lock, [&] { return stream->closed || stream->sent.size() < WINDOW; });
	if (stream->closed)
		return false;
	// The reference in sent keeps the atom, and whatever it holds, alive until the peer has
	// accepted it.
	if (atom->isDataAtom())
		stream->sent.push_back(atom);
	writeAtom(atom);
	return true;
}

Poco::AutoPtr<Atom> StreamManager::pullAtom(const std::string& name, Poco::UInt64 serial,
	const AtomWithIdCapsSegmentAndBuffer::Allocate& allocate)
{
	Lock lock(_mutex);
	Poco::AutoPtr<Stream> stream = getStream(name, false);
	if (!stream || (serial && stream->serial != serial))
		return Poco::AutoPtr<Atom>();
	stream->condition.wait(lock, [&] { return stream->closed || !stream->received.empty(); });
	if (stream->closed)
		return Poco::AutoPtr<Atom>();
	Poco::AutoPtr<Atom> atom = stream->received.front();
	stream->received.pop_front();
	if (!atom->isDataAtom())
		return atom;
	// Lowered before the acceptance is written, so the peer's next atom, sent on that answer,
	// finds its place in the window free.
	--stream->receivedData;
	lock.unlock();
	// Streams copy side by side; the lock serves every stream.
	static_cast<const AtomWithIdCapsSegmentAndBuffer&>(*atom).copyPayload(allocate);
	lock.lock();
	// closeStream or failStream may have run during the copy. The local references keep stream and
	// atom valid, but no acceptance is due any more.
	if (stream->closed)
		return atom; // the peer has let go of the stream and its memory
	if (atom->type() == Atom::TYPE_INPUT_DATA)
		writeAtom(new InputAcceptedAtom(name, atom->atomId()));
	else
		writeAtom(new OutputAcceptedAtom(name, atom->atomId()));
	return atom;
}

void StreamManager::processAtom(const Poco::AutoPtr<Atom>& atom)
{
	Lock lock(_mutex);
	if (!acceptsFromPeer(atom->type()))
		return;
	const std::string& name = atom->streamName();
	Poco::AutoPtr<Stream> stream = getStream(name, false);
	if (!stream)
	{
		// Only a data atom may open a stream; a late acceptance or close for an unknown one is
		// dropped.
		if (!atom->isDataAtom() || !createStream(name))
			return;
		stream = getStream(name, true);
		streamCreated(name);
	}
	if (stream->closed)
		return;
	if (atom->type() == Atom::TYPE_INPUT_ACCEPTED || atom->type() == Atom::TYPE_OUTPUT_ACCEPTED)
	{
		const Poco::Int64 id = atom->atomId();
		for (auto it = stream->sent.begin(); it != stream->sent.end(); ++it)
		{
			if ((*it)->hasAtomId() && (*it)->atomId() == id)
			{
				stream->sent.erase(it);
				break;
			}
		}
	}
	else if (atom->type() == Atom::TYPE_CLOSE_STREAM)
		peerClosedStream(name);
	else if (atom->isDataAtom() ? stream->receivedData >= receiveWindow()
		: stream->received.size() - stream->receivedData >= CONTROL_LIMIT)
	{
		refuseStream(name, atom->isDataAtom() ? "more data atoms than the window" : "too many atoms waiting");
	}
	else
	{
		stream->received.push_back(atom);
		if (atom->isDataAtom())
			++stream->receivedData;
	}
	// Wakes pushers waiting for room as well as pullers waiting for atoms. The local pointer keeps
	// the stream valid even if a branch above removed it from the map.
	stream->condition.notify_all();
}

void StreamManager::closeStream(const std::string& name)
{
	Lock lock(_mutex);
	auto it = _streams.find(name);
	if (it == _streams.end())
		return;
	// Holds the stream past the erase, so that its waiters can still be told.
	Poco::AutoPtr<Stream> stream = it->second;
	_streams.erase(it);
	stream->sent.clear();
	stream->received.clear();
	stream->receivedData = 0;
	stream->closed = true;
	stream->condition.notify_all();
}

// The caller must hold the mutex. The stream stays in the map, so isStreamFailed can report it and
// a push with create meets the closed stream instead of making a new one; closeStream removes it.
void StreamManager::failStreamLocked(const std::string&, Stream& stream)
{
	stream.sent.clear();
	stream.received.clear();
	stream.receivedData = 0;
	stream.closed = true;
	stream.failed = true;
	stream.condition.notify_all();
}

void StreamManager::failStream(const std::string& name)
{
	Lock lock(_mutex);
	auto it = _streams.find(name);
	if (it == _streams.end())
		return;
	failStreamLocked(name, *it->second);
}

void StreamManager::failAllStreams()
{
	Lock lock(_mutex);
	for (auto& entry : _streams)
		failStreamLocked(entry.first, *entry.second);
}

bool StreamManager::isStreamFailed(const std::string& name) const
{
	Lock lock(_mutex);
	auto it = _streams.find(name);
	return it != _streams.end() && it->second->failed;
}

Poco::UInt64 StreamManager::streamSerial(const std::string& name) const
{
	Lock lock(_mutex);
	auto it = _streams.find(name);
	return it == _streams.end() ? 0 : it->second->serial;
}

bool StreamManager::isStreamOpen(const std::string& name) const
{
	Lock lock(_mutex);
	auto it = _streams.find(name);
	return it != _streams.end() && !it->second->closed;
}

void StreamManager::closeAllStreams()
{
	Lock lock(_mutex);
	while (!_streams.empty())
	{
		// A copy, because closeStream erases the entry that owns the key.
		const std::string name = _streams.begin()->first;
		closeStream(name);
	}
}

std::size_t StreamManager::openStreamCount() const
{
	Lock lock(_mutex);
	std::size_t count = 0;
	for (const auto& entry : _streams)
		count += entry.second->closed ? 0 : 1;
	return count;
}

std::size_t StreamManager::sentCount(const std::string& name) const
{
	Lock lock(_mutex);
	auto it = _streams.find(name);
	return it == _streams.end() ? 0 : it->second->sent.size();
}

} } } // namespace Vornex::Tindral::External
