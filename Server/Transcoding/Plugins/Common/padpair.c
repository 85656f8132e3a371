/*
 * Finds a pad's partner by comparing pointers; the iterator keeps its own copy of the value, so
 * the local one is unset.
 */
#include "Common/padpair.h"

GstIterator *
vx_pad_pair_iterate_other (GstPad * pad, GstPad * first, GstPad * second)
{
  GstPad *other = pad == first ? second : (pad == second ? first : NULL);
  GstIterator *it;
  GValue value = G_VALUE_INIT;

  if (!other)
    return NULL;
  g_value_init (&value, GST_TYPE_PAD);
  g_value_set_object (&value, other);
  it = gst_iterator_new_single (GST_TYPE_PAD, &value);
  g_value_unset (&value);
  return it;
}
