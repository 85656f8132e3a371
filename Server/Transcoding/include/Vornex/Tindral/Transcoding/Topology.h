#ifndef Vornex_Tindral_Transcoding_Topology_INCLUDED
#define Vornex_Tindral_Transcoding_Topology_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Foundation/WeakPtr.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Transcoding/Profile.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class Topology: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	/// What one transcode makes of one file: its decoded streams with their
	/// renditions (branches) and the containers (muxers) the renditions go
	/// into. Built once on one thread, then only read. References point
	/// down as AutoPtr and up as WeakPtr.
{
public:
	class Stream;
	class Muxer;

	class Branch: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
		/// One output rendition of a stream.
	{
	public:
		explicit Branch(const Vornex::Foundation::AutoPtr<Profile>& profile);
		virtual ~Branch();

		Vornex::Foundation::WeakPtr<Stream> stream;
		Vornex::Foundation::AutoPtr<Profile> profile;
			/// Empty for a render branch.

	protected:
		Branch();
	};

	class SubtitleRenderBranch: public Branch
		/// Burns its subtitle stream into the pictures of a video branch.
	{
	public:
		explicit SubtitleRenderBranch(const Vornex::Foundation::AutoPtr<Branch>& videoBranch);

		Vornex::Foundation::AutoPtr<Branch> videoBranch;
	};

	class Stream: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
		/// One decoded stream of the file, by the name analysis gave it.
	{
	public:
		enum Type
		{
			VIDEO = 0,
			AUDIO = 1,
			SUBTITLE = 2
		};

		explicit Stream(const Vornex::Foundation::String& name);
		virtual ~Stream();

		virtual Type type() const = 0;

		void addBranch(const Vornex::Foundation::AutoPtr<Branch>& branch);
			/// Sets the branch's stream, then appends it.

		Vornex::Foundation::WeakPtr<Topology> topology;
		Vornex::Foundation::String name;
		Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Branch> > branches;
	};

	class VideoStream: public Stream
	{
	public:
		explicit VideoStream(const Vornex::Foundation::String& name);
		Type type() const override;
	};

	class AudioStream: public Stream
	{
	public:
		explicit AudioStream(const Vornex::Foundation::String& name);
		Type type() const override;
	};

	class SubtitleStream: public Stream
	{
	public:
		explicit SubtitleStream(const Vornex::Foundation::String& name);
			/// A subtitle stream of the media file itself.

		explicit SubtitleStream(const Vornex::Foundation::AutoPtr<Subtitles::SubtitleData>& subtitleData);
			/// Subtitles loaded from a file, named "external_subtitle".

		Type type() const override;

		static bool isPictureSubtitle(const Stream& stream, const Model::MediaInfo& mediaInfo);
			/// True when the file's stream of the same name carries DVD or
			/// PGS pictures; such subtitles are burnt in, the others pass
			/// through as text.

		Vornex::Foundation::AutoPtr<Subtitles::SubtitleData> subtitleData;
	};

	class Muxer: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
		/// One output container and the branches packed into it.
	{
	public:
		Muxer();
		virtual ~Muxer();

		virtual Vornex::Foundation::String muxerName() const;
			/// "mx" and the muxer's position in its topology; "mx" alone
			/// without a topology.

		Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Branch> > branches;
		Vornex::Foundation::WeakPtr<Topology> topology;
	};

	Topology();
	virtual ~Topology();

	void addStream(const Vornex::Foundation::AutoPtr<Stream>& stream);
	void addMuxer(const Vornex::Foundation::AutoPtr<Muxer>& muxer);
	Vornex::Foundation::AutoPtr<Stream> findStream(const Vornex::Foundation::String& name) const;

	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Stream> > streams;
	Vornex::Foundation::Vector<Vornex::Foundation::AutoPtr<Muxer> > muxers;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Topology_INCLUDED
