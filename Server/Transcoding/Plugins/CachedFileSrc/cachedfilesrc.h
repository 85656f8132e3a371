/* cachedfilesrc: reads a local regular file in byte ranges, following it as
 * it grows, with the size it reports cached for up to 10 seconds. Anything
 * else (a folder, FIFO, device or socket) fails the start at once. */
#ifndef QUILLON_CACHEDFILESRC_H
#define QUILLON_CACHEDFILESRC_H

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_CACHED_FILE_SRC (cached_file_src_get_type ())
#define GST_CACHED_FILE_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_CACHED_FILE_SRC, CachedFileSrc))

/* How long an fstat'ed size is served, in microseconds. */
#define CACHED_FILE_SRC_SIZE_LIFETIME 9999999

typedef struct _CachedFileSrc CachedFileSrc;
typedef struct _CachedFileSrcClass CachedFileSrcClass;

struct _CachedFileSrc
{
  GstBaseSrc element;

  gchar *filename;
  gchar *uri;
  gint fd;                  /* -1 when no file is open */
  guint64 read_position;
  guint64 cached_size;      /* 0: nothing cached */
  gint64 cached_at;         /* g_get_real_time () of cached_size */
  gboolean seekable;
  gboolean is_regular;
};

struct _CachedFileSrcClass
{
  GstBaseSrcClass parent_class;
};

GType cached_file_src_get_type (void);

gboolean cached_file_src_plugin_init (GstPlugin * plugin);

/* registers the static plug-in "cachedfilesrc" (CachedFileSrcRegistration.cpp) */
void cached_file_src_register (void);

G_END_DECLS

#endif
