#ifndef Vornex_Tindral_Transcoding_StraightPipelineSegment_INCLUDED
#define Vornex_Tindral_Transcoding_StraightPipelineSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BasePipelineSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class StraightPipelineSegment: public BasePipelineSegment
	/// A chain of elements hanging from one source pad; the tail pad is
	/// where the next element is linked.
	///
	///     AutoPtr<StraightPipelineSegment> chain(new StraightPipelineSegment(bin, decodedPad));
	///     chain->addAndLinkElement(chain->createElement("videoconvert"));
	///     chain->addAndLinkElementFiltered(chain->createElement("videoscale"), caps);
	///     GstPad* out = chain->tailPad();   // link it onward
{
public:
	StraightPipelineSegment(GstBin* parent, GstPad* srcPad);

	void unlinkElements() override;
	void removeElements() override;

	void addAndLinkElement(GstElement* element);
		/// Adds the element, links the tail pad to its "sink" pad and makes
		/// its "src" pad the tail.
	void addAndLinkElementFiltered(GstElement* element, GstCaps* caps);
		/// The same with a "capsfilter" of these caps behind the element;
		/// the caller keeps its caps.
	static GstElement* getPeerElement(GstElement* element, const char* padName);
		/// The element on the far side of the element's static pad; a new
		/// reference or null.
	GstPad* firstPadReffed();
		/// The sink pad of the chain's first element (or, for an empty
		/// chain, the pad the start pad is linked to); a new reference or null.
	void pushEvent(GstEvent* event);
		/// Pushes the event into the chain from upstream; dropped when the
		/// chain has no linked start. Takes the event.

	GstPad* tailPad() const;
		/// The tail pad (no new reference); read under the segment lock.

protected:
	~StraightPipelineSegment() override;

	void replaceTail(GstPad* pad);
		/// Takes the pad's reference.

	GstPad* _tailPad;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_StraightPipelineSegment_INCLUDED
