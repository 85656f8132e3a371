#ifndef Vornex_Tindral_Transcoding_BasePipelineSegment_INCLUDED
#define Vornex_Tindral_Transcoding_BasePipelineSegment_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class BasePipelineSegment: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	/// A stage of a pipeline: owns a group of elements inside one parent
	/// bin, makes, adds, links, unlinks and removes them, and posts errors
	/// on the pipeline's bus. When the last reference goes the elements are
	/// unlinked, taken out of their bins, stopped and released.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.segment")

public:
	explicit BasePipelineSegment(GstBin* parent);
		/// Keeps a reference to the parent; a null parent is logged (the
		/// segment can then make elements but not add them).

	virtual void addElement(GstElement* element, bool noNotify = false);
		/// Appends and references the element, adds it to the parent and
		/// syncs its state with it; then onElementAdded unless noNotify.
	void deleteInstance() override;
	virtual void onElementAdded(GstElement* element);
	virtual void unlinkElements();
	virtual void removeElement(GstElement* element);
		/// Only for an element of this segment.
	virtual void removeElements();

	GstElement* createElement(const Vornex::Foundation::String& factoryName);
		/// A new floating element, or null (logged).
	bool linkElements(GstElement* upstream, GstElement* downstream, bool sendErrorOnFailure);
	bool linkPads(GstPad* srcPad, GstPad* sinkPad, bool sendErrorOnFailure);
		/// With sendErrorOnFailure a failed link, also one with a null pad,
		/// posts a "Decoder" error on the bus so the owner learns of it.
	void sendError(GError* error);
		/// Posts the error on the parent's bus and frees it.

	Logging::Tag vxf_getLoggingTag() const;
		/// The parent bin's tag.

	GstBin* parent() const { return _parent; }
	Vornex::Foundation::List<GstElement*> elements() const;
		/// A copy of the element list, in the order the elements were added.

	static GQuark errorDomain(); /// the quark of "Decoder"

protected:
	virtual ~BasePipelineSegment();

	void sendLinkError(const char* upstreamName, const char* downstreamName);

	mutable Poco::Mutex _segmentMutex;
	GstBin* _parent;
	Vornex::Foundation::List<GstElement*> _elements;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_BasePipelineSegment_INCLUDED
