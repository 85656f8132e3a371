#ifndef Vornex_Tindral_External_Atom_INCLUDED
#define Vornex_Tindral_External_Atom_INCLUDED

// The messages between the application and the encoder program. Each frame
// on a pipe carries one atom: a type, a stream name and, per type, an id,
// caps, segment, buffer metadata and a shared-memory handle to the payload.

#include "Vornex/Tindral/External/Reader.h"
#include "Vornex/Tindral/External/SharedMemoryHandle.h"
#include "Vornex/Tindral/External/Writer.h"

#include <Poco/AutoPtr.h>
#include <Poco/RefCountedObject.h>
#include <Poco/Types.h>

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <string>

namespace Vornex {
namespace Tindral {
namespace External {

class Atom: public Poco::RefCountedObject
	/// Base of every atom: its type and the name of its stream.
	///
	///     Poco::AutoPtr<Atom> atom = Atom::readAtom(reader);   // null: unknown or malformed
	///     atom->write(writer);
{
public:
	enum Type: Poco::UInt32
	{
		TYPE_INPUT_DATA = 10,
		TYPE_INPUT_ACCEPTED = 11,
		TYPE_FORCE_KEY_FRAME = 12,
		TYPE_OUTPUT_DATA = 20,
		TYPE_OUTPUT_ACCEPTED = 21,
		TYPE_END_OF_STREAM = 30,
		TYPE_CLOSE_STREAM = 40
	};

	Atom(Type type, const std::string& streamName);

	Type type() const { return _type; }
	const std::string& streamName() const { return _streamName; }
	bool isDataAtom() const { return _type == TYPE_INPUT_DATA || _type == TYPE_OUTPUT_DATA; }

	virtual std::string toString() const;
	virtual bool hasAtomId() const;
	virtual Poco::Int64 atomId() const;
	virtual void write(Writer& writer) const;
	virtual void read(Reader& reader);
		/// Everything behind the type.

	static Poco::AutoPtr<Atom> readAtom(Reader& reader);
		/// The atom of one frame body; null for an unknown type or a body
		/// that does not hold (logged).

	~Atom() override;

private:
	Type _type;
	std::string _streamName;
};

class AtomWithId: public Atom
	/// An atom numbered by the process-wide counter the first time its id
	/// is asked for, or by the id its frame carried.
{
public:
	AtomWithId(Type type, const std::string& streamName, Poco::Int64 id = -1);
	bool hasAtomId() const override { return true; }
	Poco::Int64 atomId() const override;
	void write(Writer& writer) const override;
	void read(Reader& reader) override;

protected:
	std::string describe(const char* className) const;

private:
	mutable Poco::Int64 _id;
};

class AtomWithIdCapsSegmentAndBuffer: public AtomWithId
	/// A data atom: one buffer with its caps and segment. The sender's
	/// payload goes to its own shared memory the first time the atom is
	/// written (or by storePayload) and is freed with the atom.
{
public:
	AtomWithIdCapsSegmentAndBuffer(Type type, const std::string& streamName, GstCaps* caps,
		const GstSegment* segment, GstBuffer* buffer);
		/// Takes over the caps and buffer references, copies the segment (a
		/// time segment when null).

	using Allocate = std::function<GstBuffer*(gsize size)>;

	GstCaps* caps() const { return _caps; }
	const GstSegment& segment() const { return _segment; }
	GstBuffer* buffer() const;
	GstBuffer* takeBuffer();
		/// Hands the buffer reference over; the atom keeps none.

	void copyPayload(const Allocate& allocate = Allocate()) const;
		/// A payload read from the peer's shared memory stays there until
		/// this copies it into a buffer of the atom's own (from allocate when
		/// that gives one), on the caller's thread. It must happen before the
		/// atom is accepted; buffer() and takeBuffer() do it when needed.

	void storePayload() const;
		/// Puts the payload into own shared memory now, on the caller's
		/// thread: in place when the buffer's memory is shared memory already
		/// (SharedMemoryAllocator), else by one copy. The first write does it
		/// otherwise.
	const SharedMemoryHandle& sharedMemoryHandle() const { return _handle; }

	void writeCapsAndBuffer(Writer& writer) const;
	void readCapsAndBuffer(Reader& reader);

	~AtomWithIdCapsSegmentAndBuffer() override;

private:
	GstCaps* _caps;
	GstSegment _segment;
	mutable GstBuffer* _buffer;
	mutable SharedMemoryHandle _handle;
	mutable bool _ownsHandle;
	mutable std::shared_ptr<const void> _peerMapping; /// keeps the peer's segment mapped until the copy
	mutable const char* _peerData;
	mutable Poco::UInt32 _peerSize;
};

class InputDataAtom: public AtomWithIdCapsSegmentAndBuffer
	/// Raw video towards the encoder program, with the encoder settings.
{
public:
	InputDataAtom(const std::string& streamName = std::string(), GstCaps* caps = nullptr,
		const GstSegment* segment = nullptr, GstBuffer* buffer = nullptr);

	const GstStructure* settings() const { return _settings; }
	void setSettings(GstStructure* settings);
		/// Takes the structure.

	std::string toString() const override;
	void write(Writer& writer) const override;
	void read(Reader& reader) override;

	~InputDataAtom() override;

private:
	GstStructure* _settings;
};

class OutputDataAtom: public AtomWithIdCapsSegmentAndBuffer
	/// Coded video back to the application.
{
public:
	OutputDataAtom(const std::string& streamName = std::string(), GstCaps* caps = nullptr,
		const GstSegment* segment = nullptr, GstBuffer* buffer = nullptr);
	std::string toString() const override;
	void write(Writer& writer) const override;
	void read(Reader& reader) override;
};

class InputAcceptedAtom: public AtomWithId
{
public:
	InputAcceptedAtom(const std::string& streamName = std::string(), Poco::Int64 id = -1);
	std::string toString() const override;
};

class OutputAcceptedAtom: public AtomWithId
{
public:
	OutputAcceptedAtom(const std::string& streamName = std::string(), Poco::Int64 id = -1);
	std::string toString() const override;
};

class ForceKeyFrameAtom: public Atom
	/// Asks for a key frame at a running time (nanoseconds).
{
public:
	ForceKeyFrameAtom(const std::string& streamName = std::string(), Poco::UInt64 runningTime = 0);
	Poco::UInt64 runningTime() const { return _runningTime; }
	void write(Writer& writer) const override;
	void read(Reader& reader) override;

private:
	Poco::UInt64 _runningTime;
};

class EndOfStreamAtom: public Atom
{
public:
	explicit EndOfStreamAtom(const std::string& streamName = std::string());
	std::string toString() const override;
};

class CloseStreamAtom: public Atom
{
public:
	explicit CloseStreamAtom(const std::string& streamName = std::string());
	std::string toString() const override;
};

} } } // namespace Vornex::Tindral::External

#endif
