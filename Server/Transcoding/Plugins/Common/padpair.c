#include "Subtitles/padlinks.h"

GstIterator* subtitle_pads_iterate_link(GstPad* pad, GstPad* first, GstPad* second)
{
	GstPad* other = nullptr;
	if (pad == first)
		other = second;
	else if (pad == second)
		other = first;
	else
		return nullptr;

	GValue value = G_VALUE_INIT;
	g_value_init(&value, GST_TYPE_PAD);
	g_value_set_object(&value, other);
	GstIterator* iterator = gst_iterator_new_single(GST_TYPE_PAD, &value);
	g_value_unset(&value);
	return iterator;
}
