/*
 * Hangs one shared logging tag object on the elements of a GStreamer tree and keeps that up to
 * date as elements come and go. Signal handlers on a bin call elementAdded() and elementRemoved(),
 * which recurse into nested bins. The elements hold only a raw pointer, so the data must outlive
 * them or be detached first. The tag itself is guarded by a mutex.
 */
#include "Vornex/Tindral/Transcoding/PipelineLoggingTagData.h"

#include "Vornex/Tindral/Transcoding/GstUtils.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

PipelineLoggingTagData::PipelineLoggingTagData()
{
}

Logging::Tag PipelineLoggingTagData::tag() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _tag;
}

void PipelineLoggingTagData::setTag(const Logging::Tag& tag)
{
	// Replacing the tag here changes it for the whole tree at once, as the elements share this
	// object.
	std::lock_guard<std::mutex> lock(_mutex);
	_tag = tag;
}

GQuark PipelineLoggingTagData::quark()
{
	static const GQuark key = g_quark_from_static_string(GstUtils::LOGGING_TAG_KEY);
	return key;
}

void PipelineLoggingTagData::deleteData(PipelineLoggingTagData* data)
{
	delete data;
}

void PipelineLoggingTagData::connectSignals(GstElement* element, PipelineLoggingTagData* data)
{
	// Only bins emit these signals; a plain element carries just the pointer.
	if (!GST_IS_BIN(element))
		return;
	g_signal_connect(element, "element-added", G_CALLBACK(elementAdded), data);
	g_signal_connect(element, "element-removed", G_CALLBACK(elementRemoved), data);
}

namespace {

void forEachChild(GstBin* bin, void (*function)(GstBin*, GstElement*, PipelineLoggingTagData*),
	PipelineLoggingTagData* data)
{
	GstUtils::forEach(gst_bin_iterate_elements(bin), [&](const GValue* item)
	{
		function(bin, GST_ELEMENT(g_value_get_object(item)), data);
		return true;
	});
}

} // namespace

void PipelineLoggingTagData::processChildrenAdd(GstBin* bin, PipelineLoggingTagData* data)
{
	forEachChild(bin, elementAdded, data);
}

void PipelineLoggingTagData::processChildrenRemove(GstBin* bin, PipelineLoggingTagData* data)
{
	forEachChild(bin, elementRemoved, data);
}

void PipelineLoggingTagData::elementAdded(GstBin*, GstElement* element, PipelineLoggingTagData* data)
{
	// No destroy function is given, so an element going away does not free the shared data.
	g_object_set_qdata(G_OBJECT(element), quark(), data);
	connectSignals(element, data);
	if (GST_IS_BIN(element))
		processChildrenAdd(GST_BIN(element), data);
}

void PipelineLoggingTagData::elementRemoved(GstBin*, GstElement* element, PipelineLoggingTagData* data)
{
	g_object_set_qdata(G_OBJECT(element), quark(), nullptr);
	if (GST_IS_BIN(element))
	{
		// Matching on data alone drops both handlers from connectSignals(), so a bin taken out
		// stops tagging what is added to it later.
		g_signal_handlers_disconnect_matched(element, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
		processChildrenRemove(GST_BIN(element), data);
	}
}

} } } // namespace Vornex::Tindral::Transcoding
