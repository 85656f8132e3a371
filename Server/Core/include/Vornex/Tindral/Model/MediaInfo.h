#ifndef Vornex_Tindral_Model_MediaInfo_INCLUDED
#define Vornex_Tindral_Model_MediaInfo_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Foundation/WeakPtr.h"
#include "Vornex/Tindral/Model/SimplePropertyContainer.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class MediaInfo: public Vornex::Foundation::RefCountedObjectWithDeleteEvent, public SimplePropertyContainer
	/// The analysed description of one media file: its kind, a property
	/// map (container facts, tags, artwork, a preview picture), its
	/// elementary streams with their own property maps, the error texts met
	/// while analysing and the file's resource hash.
	///
	/// Properties are named through the PROP_ constants. Readers test a
	/// property's kind where it may be missing or hold more than one kind.
	///
	/// No lock: a record is written only while it is being built and only
	/// read afterwards. Reference counting is thread-safe.
{
public:
	typedef Vornex::Foundation::AutoPtr<MediaInfo> Ptr;

	enum Type: int
		/// The kind of record; other numbers read from the store or JSON
		/// are kept as they are.
	{
		TYPE_GENERIC = 0, /// made by the media analysis
		TYPE_MUSIC = 3    /// a music file read by the audio analysis
	};

	class Stream: public Vornex::Foundation::RefCountedObject, public SimplePropertyContainer
		/// One elementary stream of a file. Streams of one record are told
		/// apart by their names.
	{
	public:
		typedef Vornex::Foundation::AutoPtr<Stream> Ptr;

		enum Type: int
		{
			TYPE_UNKNOWN = 0,
			TYPE_VIDEO = 1,
			TYPE_AUDIO = 2,
			TYPE_SUBTITLE = 3,
			TYPE_SUBTITLE_REFERENCE = 4 /// a subtitle track offered for the file
		};

		Stream(Type type, const Vornex::Foundation::String& name);

		explicit Stream(const Vornex::Foundation::String& name);
			/// A stream of kind TYPE_UNKNOWN until the kind is set.

		int averageBitrate() const;
			/// The stream's estimated bits per second from its own "Bitrate"
			/// and "NominalBitrate" and, where those say nothing, from its
			/// record's "Bitrate" less the other streams' estimates.

		Vornex::Foundation::String toString() const;
			/// "Name: <name>, Type: <kind>" and the properties, for logs.

		const PropertyMap& properties() const override { return _properties; }
		PropertyMap& properties() override { return _properties; }

		Type type;
		Vornex::Foundation::String name;
		Vornex::Foundation::WeakPtr<MediaInfo> parent;
			/// The record the stream was added to; empty while it belongs to
			/// none or once that record is gone.

	protected:
		~Stream() override;

	private:
		Stream(const Stream&) = delete;
		Stream& operator=(const Stream&) = delete;

		PropertyMap _properties;
	};

	typedef Vornex::Foundation::Vector<Stream::Ptr> StreamList;

	MediaInfo();
		/// An empty record: type 0, no errors, properties or streams, no
		/// resource hash, doNotStore false.

	void addStream(const Stream::Ptr& stream);
		/// Makes this record the stream's parent and appends the stream.
		/// Names are not checked for repeats.

	void removeStream(const Stream::Ptr& stream);
		/// Clears the stream's parent and removes that very stream object,
		/// if present.

	Stream::Ptr streamWithName(const Vornex::Foundation::String& name) const;
		/// The first stream of that name, or empty.

	StreamList streamsOfType(Stream::Type type) const;
		/// The streams of one kind in record order (shared, not copied).

	Stream::Ptr videoStream() const;
		/// The first video stream, or empty.

	double duration() const;
		/// "Duration" when it is a number, else 0.0.

	bool encrypted() const;
		/// "Encrypted" when it is a boolean, else false.

	double initialTime() const;
		/// The video stream's "DataDelay", else 0.0.

	double adjustedDuration() const;
		/// duration() less initialTime() when that is positive, else 0.0;
		/// for MPEG transport and program streams, whose duration is the
		/// span of their clock references, duration() itself.

	bool hasMissingPlugins() const;
		/// Whether the record or any stream has "MissingPlugin" true.

	Vornex::Foundation::Set<Vornex::Foundation::String> missingCodecs(const Vornex::Foundation::Set<Vornex::Foundation::String>& streamNames) const;
		/// The short codec descriptions of the streams that lack a decoder,
		/// among the named streams (every stream when the set is empty).

	Vornex::Foundation::String errorMessage(const Vornex::Foundation::Set<Vornex::Foundation::String>& streamNames) const;
		/// The text for a user whose file cannot be played: the missing
		/// demuxer or codecs (of the named streams), then the recorded
		/// errors, one per line. Empty when nothing is wrong. Missing codecs
		/// also go to the missing-codec reporter, when one is set.

	typedef void (*MissingCodecReporter)(const Vornex::Foundation::String& codecs);
		/// Hears the comma-separated list of codecs that errorMessage()
		/// found missing.

	static void setMissingCodecReporter(MissingCodecReporter reporter);
		/// Set by the composition root (the codec status lives above this
		/// library); nullptr stops the reports. Safe from any thread.

	Ptr deepCopy() const;
		/// A new record with copies of every field and of every stream;
		/// nothing of the copy is shared with this record.

	void calculateBitrates();
		/// Sets every stream's "AverageBitrate" to its averageBitrate().

	static const Vornex::Foundation::Set<Vornex::Foundation::String>& indexedPropertyNames();
		/// The eight "IDX_" names, the same for every record.

	Vornex::Foundation::String indexedProperty(const Vornex::Foundation::String& name) const;
		/// The index form of one of the "IDX_" names, computed from the
		/// tags (sort tags as they are, other texts through the name sort
		/// key), lower-cased; empty for other names or when nothing applies.

	Vornex::Foundation::String toString() const;
		/// The streams, then the properties, for logs.

	static Vornex::Foundation::String propertyMapToString(const PropertyMap& properties);
		/// "Name: value, ..." in the order of Compare.

	const PropertyMap& properties() const override { return _properties; }
	PropertyMap& properties() override { return _properties; }

	Vornex::Foundation::Set<Vornex::Foundation::String> errors;
		/// Error texts met while analysing the file.
	StreamList streams;
		/// In the order they were added; change only through addStream and
		/// removeStream.
	Type type;
	Vornex::Foundation::String resourceHash;
		/// The file's sampled content hash; empty until set.
	bool doNotStore;
		/// The metadata store does not save a record marked so.

	static const Vornex::Foundation::String PROP_MIME_TYPE;
	static const Vornex::Foundation::String PROP_CODEC_DESCRIPTION;
	static const Vornex::Foundation::String PROP_CODEC_DESCRIPTION_SHORT;
	static const Vornex::Foundation::String PROP_CAPS;
	static const Vornex::Foundation::String PROP_LANGUAGE_CODE;
	static const Vornex::Foundation::String PROP_LANGUAGE_NAME;
	static const Vornex::Foundation::String PROP_MAXIMUM_BITRATE;
	static const Vornex::Foundation::String PROP_MINIMUM_BITRATE;
	static const Vornex::Foundation::String PROP_BITRATE;
	static const Vornex::Foundation::String PROP_NOMINAL_BITRATE;
	static const Vornex::Foundation::String PROP_AVERAGE_BITRATE;
	static const Vornex::Foundation::String PROP_ENCODER;
	static const Vornex::Foundation::String PROP_DATA_DELAY;
	static const Vornex::Foundation::String PROP_MISSING_PLUGIN;
	static const Vornex::Foundation::String PROP_MISSING_TIMESTAMPS;
	static const Vornex::Foundation::String PROP_SEEKABLE;
	static const Vornex::Foundation::String PROP_WIDTH;
	static const Vornex::Foundation::String PROP_HEIGHT;
	static const Vornex::Foundation::String PROP_PIXEL_ASPECT_RATIO;
	static const Vornex::Foundation::String PROP_FRAMERATE;
	static const Vornex::Foundation::String PROP_INTERLACE;
	static const Vornex::Foundation::String PROP_ROTATION;
		/// Clockwise degrees a video's pictures are turned for display (0,
		/// 90, 180, 270); "Width" and "Height" give the displayed size.
	static const Vornex::Foundation::String PROP_H264_LEVEL;
	static const Vornex::Foundation::String PROP_H264_PROFILE;
	static const Vornex::Foundation::String PROP_H264_NUM_REF_FRAMES;
	static const Vornex::Foundation::String PROP_H264_IDR_FRAME_PRESENT;
	static const Vornex::Foundation::String PROP_MPEG_VERSION;
	static const Vornex::Foundation::String PROP_DIVX_VERSION;
	static const Vornex::Foundation::String PROP_CHANNELS;
	static const Vornex::Foundation::String PROP_SAMPLE_RATE;
	static const Vornex::Foundation::String PROP_MPEG_1_LAYER;
	static const Vornex::Foundation::String PROP_SUBTITLE_REFERENCE;
	static const Vornex::Foundation::String PROP_EXTERNAL;
	static const Vornex::Foundation::String PROP_ENCRYPTED;
	static const Vornex::Foundation::String PROP_FORMAT_DESCRIPTION;
	static const Vornex::Foundation::String PROP_FORMAT_DESCRIPTION_SHORT;
	static const Vornex::Foundation::String PROP_DURATION;
	static const Vornex::Foundation::String PROP_NAME;
	static const Vornex::Foundation::String PROP_NAME_SORT;
	static const Vornex::Foundation::String PROP_ARTIST;
	static const Vornex::Foundation::String PROP_ARTIST_SORT;
	static const Vornex::Foundation::String PROP_ALBUM_ARTIST;
	static const Vornex::Foundation::String PROP_ALBUM_ARTIST_SORT;
	static const Vornex::Foundation::String PROP_ALBUM;
	static const Vornex::Foundation::String PROP_ALBUM_SORT;
	static const Vornex::Foundation::String PROP_COMPOSER;
	static const Vornex::Foundation::String PROP_COMPOSER_SORT;
	static const Vornex::Foundation::String PROP_TRACK_NUMBER;
	static const Vornex::Foundation::String PROP_TRACK_COUNT;
	static const Vornex::Foundation::String PROP_ALBUM_VOLUME_NUMBER;
	static const Vornex::Foundation::String PROP_ALBUM_VOLUME_COUNT;
	static const Vornex::Foundation::String PROP_GENRE;
	static const Vornex::Foundation::String PROP_SHOW_NAME;
	static const Vornex::Foundation::String PROP_SHOW_NAME_SORT;
	static const Vornex::Foundation::String PROP_SHOW_EPISODE_NUMBER;
	static const Vornex::Foundation::String PROP_SHOW_SEASON_NUMBER;
	static const Vornex::Foundation::String PROP_YEAR;
	static const Vornex::Foundation::String PROP_DATE;
	static const Vornex::Foundation::String PROP_TIMESTAMP;
	static const Vornex::Foundation::String PROP_COPYRIGHT;
	static const Vornex::Foundation::String PROP_COMMENT;
	static const Vornex::Foundation::String PROP_DESCRIPTION;
	static const Vornex::Foundation::String PROP_LYRICS;
	static const Vornex::Foundation::String PROP_ARTWORK;
	static const Vornex::Foundation::String PROP_ARTWORK_HASH;
	static const Vornex::Foundation::String PROP_GAPLESS;
	static const Vornex::Foundation::String PROP_GUESSED_NAME;
	static const Vornex::Foundation::String PROP_GUESSED_SHOW_NAME;
	static const Vornex::Foundation::String PROP_GUESSED_YEAR;
	static const Vornex::Foundation::String PROP_SNAPSHOT;
	static const Vornex::Foundation::String PROP_SNAPSHOT_HASH;
	static const Vornex::Foundation::String PROP_IDX_NAME;
	static const Vornex::Foundation::String PROP_IDX_SHOW_NAME;
	static const Vornex::Foundation::String PROP_IDX_SHOW_SEASON;
	static const Vornex::Foundation::String PROP_IDX_ARTIST;
	static const Vornex::Foundation::String PROP_IDX_ALBUM;
	static const Vornex::Foundation::String PROP_IDX_ALBUM_ARTIST;
	static const Vornex::Foundation::String PROP_IDX_GENRE;
	static const Vornex::Foundation::String PROP_IDX_YEAR;

protected:
	~MediaInfo() override;

private:
	MediaInfo(const MediaInfo&) = delete;
	MediaInfo& operator=(const MediaInfo&) = delete;

	PropertyMap _properties;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MediaInfo_INCLUDED
