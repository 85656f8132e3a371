/* cachedfilesrc: a file source whose reported size is taken by fstat at
 * most once every 10 seconds, so a growing file is followed without a
 * system call per buffer. Consecutive reads cost no lseek. It reads regular
 * files only: the path comes from clients, and a FIFO or device would hold
 * the pipeline's state change in open(). */
#include "cachedfilesrc.h"

#include "Vornex/Foundation/RegularFile.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

GST_DEBUG_CATEGORY_STATIC (cached_file_src_debug);
#define GST_CAT_DEFAULT cached_file_src_debug

enum
{
  PROP_0,
  PROP_LOCATION
};

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

/* G_DEFINE_TYPE names its parent-class variable through this alias, so finalize can chain up with
   the short name parent_class. */
#define cached_file_src_parent_class parent_class
G_DEFINE_TYPE (CachedFileSrc, cached_file_src, GST_TYPE_BASE_SRC);

static void cached_file_src_finalize (GObject * object);
static void cached_file_src_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void cached_file_src_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static gboolean cached_file_src_start (GstBaseSrc * src);
static gboolean cached_file_src_stop (GstBaseSrc * src);
static gboolean cached_file_src_is_seekable (GstBaseSrc * src);
static gboolean cached_file_src_get_size (GstBaseSrc * src, guint64 * size);
static GstFlowReturn cached_file_src_fill (GstBaseSrc * src, guint64 offset, guint length, GstBuffer * buffer);

static void
cached_file_src_class_init (CachedFileSrcClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBaseSrcClass *basesrc_class = GST_BASE_SRC_CLASS (klass);

  gobject_class->set_property = cached_file_src_set_property;
  gobject_class->get_property = cached_file_src_get_property;
  gobject_class->finalize = cached_file_src_finalize;

  g_object_class_install_property (gobject_class, PROP_LOCATION,
      g_param_spec_string ("location", "File Location", "Location of the file to read", NULL,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));

  gst_element_class_set_static_metadata (element_class, "File Source", "Source/File",
      "Read from arbitrary point in a file", "Quillon developers");
  gst_element_class_add_static_pad_template (element_class, &src_template);

  /* The base class calls start before the first fill and stop after the last, so fill and get_size
     can rely on an open descriptor. */
  basesrc_class->start = GST_DEBUG_FUNCPTR (cached_file_src_start);
  basesrc_class->stop = GST_DEBUG_FUNCPTR (cached_file_src_stop);
  basesrc_class->is_seekable = GST_DEBUG_FUNCPTR (cached_file_src_is_seekable);
  basesrc_class->get_size = GST_DEBUG_FUNCPTR (cached_file_src_get_size);
  basesrc_class->fill = GST_DEBUG_FUNCPTR (cached_file_src_fill);
}

static void
cached_file_src_init (CachedFileSrc * self)
{
  self->filename = NULL;
  self->uri = NULL;
  /* -1, not 0: descriptor 0 is standard input. */
  self->fd = -1;
  self->is_regular = FALSE;
  /* The default length of a request. Fill copes with other lengths too, since the base class
     passes the length on each call. */
  gst_base_src_set_blocksize (GST_BASE_SRC (self), 4096);
}

static void
cached_file_src_finalize (GObject * object)
{
  CachedFileSrc *self = GST_CACHED_FILE_SRC (object);

  g_free (self->filename);
  g_free (self->uri);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

/* Replaces filename and uri together, and a NULL location clears both. It refuses the change in
   PAUSED and PLAYING, because the open descriptor would then belong to another file than the one
   named by the property. */
static void
set_location (CachedFileSrc * self, const gchar * location)
{
  GstState state;

  GST_OBJECT_LOCK (self);
  state = GST_STATE (self);
  GST_OBJECT_UNLOCK (self);
  if (state != GST_STATE_NULL && state != GST_STATE_READY) {
    g_warning ("Changing the `location' property on filesrc when a file is open is not supported.");
    return;
  }

  g_free (self->filename);
  g_free (self->uri);
  self->filename = NULL;
  self->uri = NULL;
  if (location) {
    self->filename = g_strdup (location);
    /* The conversion can fail and give NULL while filename is set, which is why the log line below
       wraps uri in GST_STR_NULL. */
    self->uri = gst_filename_to_uri (location, NULL);
    GST_INFO_OBJECT (self, "filename : %s", self->filename);
    GST_INFO_OBJECT (self, "uri      : %s", GST_STR_NULL (self->uri));
  }
  g_object_notify (G_OBJECT (self), "location");
}

static void
cached_file_src_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  CachedFileSrc *self = GST_CACHED_FILE_SRC (object);

  switch (prop_id) {
    case PROP_LOCATION:
      set_location (self, g_value_get_string (value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
cached_file_src_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  CachedFileSrc *self = GST_CACHED_FILE_SRC (object);

  switch (prop_id) {
    case PROP_LOCATION:
      g_value_set_string (value, self->filename);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* Leaves fd at -1, so a second call does nothing and cannot close a descriptor number that has
   since been reused. */
static void
close_file (CachedFileSrc * self)
{
  if (self->fd >= 0)
    close (self->fd);
  self->fd = -1;
}

/* Turns the errno of a failed open into an element error on the bus. The caller passes the value
   in because errno may change on the way here. */
static void
report_open_failure (CachedFileSrc * self, int error)
{
  struct stat info;

  if (error == ENOENT) {
    GST_ELEMENT_ERROR (self, RESOURCE, NOT_FOUND, (NULL), ("No such file \"%s\"", self->filename));
    return;
  }
  if (error == EISDIR) {
    GST_ELEMENT_ERROR (self, RESOURCE, OPEN_READ, ("\"%s\" is a directory.", self->filename), (NULL));
    return;
  }
  if (error == ENXIO) {
    /* The stat only chooses the wording: a socket is named as such, while any other file, or one
       that stat cannot reach, gets the general message. */
    if (stat (self->filename, &info) == 0 && S_ISSOCK (info.st_mode))
      GST_ELEMENT_ERROR (self, RESOURCE, OPEN_READ, ("File \"%s\" is a socket.", self->filename), (NULL));
    else
      GST_ELEMENT_ERROR (self, RESOURCE, OPEN_READ, ("\"%s\" is not a regular file.", self->filename), (NULL));
    return;
  }
  GST_ELEMENT_ERROR (self, RESOURCE, OPEN_READ, ("Could not open file \"%s\" for reading.", self->filename),
      ("system error: %s", g_strerror (error)));
}

static gboolean
cached_file_src_start (GstBaseSrc * src)
{
  CachedFileSrc *self = GST_CACHED_FILE_SRC (src);

  if (!self->filename || !self->filename[0]) {
    GST_ELEMENT_ERROR (self, RESOURCE, NOT_FOUND, ("No file name specified for reading."), (NULL));
    return FALSE;
  }

  GST_INFO_OBJECT (self, "opening file %s", self->filename);
  self->fd = vxf_open_regular_file (self->filename);
  if (self->fd < 0) {
    /* Saved before any other call, as even logging may overwrite errno. */
    const int error = errno;
    self->fd = -1;
    report_open_failure (self, error);
    return FALSE;
  }

  /* read_position mirrors the descriptor's own offset. Fill compares against it to decide whether
     an lseek is needed, so both must start at 0. */
  self->read_position = 0;
  self->is_regular = TRUE;
  /* A size cached for another file must not outlive a new start. */
  self->cached_size = 0;
  self->cached_at = 0;

  /* Going to the end is just a test of whether the descriptor can seek; the position it returns is
     not kept. */
  if (lseek (self->fd, 0, SEEK_END) < 0) {
    GST_LOG_OBJECT (self, "disabling seeking, lseek failed: %s", g_strerror (errno));
    self->seekable = FALSE;
  } else {
    self->seekable = TRUE;
  }
  /* Undoes the test above. Without it the first fill at offset 0 would match read_position, skip
     its lseek and read from the end of the file, giving EOS at once. */
  lseek (self->fd, 0, SEEK_SET);

  self->seekable = self->seekable && self->is_regular;
  /* With a dynamic size the base class asks for the size at each read instead of trusting the
     first answer. That is how growth is noticed, and why get_size keeps a cache. */
  gst_base_src_set_dynamic_size (src, self->seekable);
  return TRUE;
}

static gboolean
cached_file_src_stop (GstBaseSrc * src)
{
  CachedFileSrc *self = GST_CACHED_FILE_SRC (src);

  close_file (self);
  self->is_regular = FALSE;
  return TRUE;
}

static gboolean
cached_file_src_is_seekable (GstBaseSrc * src)
{
  return GST_CACHED_FILE_SRC (src)->seekable;
}

static gboolean
cached_file_src_get_size (GstBaseSrc * src, guint64 * size)
{
  CachedFileSrc *self = GST_CACHED_FILE_SRC (src);
  struct stat info;

  /* FALSE tells the base class that the size is unknown. */
  if (!self->seekable)
    return FALSE;
  /* An age of 9999999 microseconds is still served from the cache, and one of 10000000 leads to a
     new fstat. As 0 stands for nothing cached, an empty file is examined on each call until it has
     data. */
  if (self->cached_size != 0 && g_get_real_time () - self->cached_at <= CACHED_FILE_SRC_SIZE_LIFETIME) {
    *size = self->cached_size;
    return TRUE;
  }
  if (fstat (self->fd, &info) < 0)
    return FALSE;
  *size = (guint64) info.st_size;
  self->cached_size = (guint64) info.st_size;
  self->cached_at = g_get_real_time ();
  return TRUE;
}

/* Reads until the buffer is full or the file ends. A short read is still returned as OK, and EOS
   is reported only when not a single byte was there. */
static GstFlowReturn
cached_file_src_fill (GstBaseSrc * src, guint64 offset, guint length, GstBuffer * buffer)
{
  CachedFileSrc *self = GST_CACHED_FILE_SRC (src);
  GstMapInfo map;
  guint to_read = length, bytes_read = 0;

  /* After 4096 bytes read from offset 0, read_position is 4096: a request at 4096 goes straight to
     read, while one at 0 seeks first. */
  if (offset != self->read_position) {
    const off_t position = lseek (self->fd, (off_t) offset, SEEK_SET);
    if (position < 0 || (guint64) position != offset) {
      GST_ELEMENT_ERROR (self, RESOURCE, READ, (NULL), ("system error: %s", g_strerror (errno)));
      return GST_FLOW_ERROR;
    }
    self->read_position = offset;
  }

  if (!gst_buffer_map (buffer, &map, GST_MAP_WRITE))
    return GST_FLOW_ERROR;
  while (to_read > 0) {
    ssize_t n;

    GST_LOG_OBJECT (self, "Reading %d bytes at offset 0x%" G_GINT64_MODIFIER "x", to_read, offset + bytes_read);
    errno = 0;
    n = read (self->fd, map.data + bytes_read, to_read);
    if (n < 0) {
      /* An interrupted or would-block read is repeated with the same pointer and length, as
         nothing was consumed. */
      if (errno == EAGAIN || errno == EINTR)
        continue;
      GST_ELEMENT_ERROR (self, RESOURCE, READ, (NULL), ("system error: %s", g_strerror (errno)));
      gst_buffer_unmap (buffer, &map);
      /* Cut to zero so that the unfilled memory is not taken for file data. */
      gst_buffer_resize (buffer, 0, 0);
      return GST_FLOW_ERROR;
    }
    if (n == 0) {
      /* With a length of 4096, a read of 3000 bytes followed by 0 ends here and yields a 3000-byte
         buffer. The next request, at 3000, returns EOS if the file has not grown by then. */
      if (bytes_read > 0)
        break;
      GST_DEBUG_OBJECT (self, "EOS");
      gst_buffer_unmap (buffer, &map);
      gst_buffer_resize (buffer, 0, 0);
      return GST_FLOW_EOS;
    }
    /* Advanced with each successful read, not once at the end, so it still matches the descriptor
       if a later read in this loop fails. */
    self->read_position += (guint64) n;
    bytes_read += (guint) n;
    to_read -= (guint) n;
  }
  gst_buffer_unmap (buffer, &map);
  if (bytes_read != length)
    gst_buffer_resize (buffer, 0, bytes_read);
  /* The buffer's offsets are a byte range of the file with an exclusive end, based on what was
     read and not on what was asked for. */
  GST_BUFFER_OFFSET (buffer) = offset;
  GST_BUFFER_OFFSET_END (buffer) = offset + bytes_read;
  return GST_FLOW_OK;
}

gboolean
cached_file_src_plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (cached_file_src_debug, "cachedfilesrc", 0, "cached filesrc element");
  /* Rank NONE keeps automatic element selection from picking this source; a pipeline has to name
     it. */
  return gst_element_register (plugin, "cachedfilesrc", GST_RANK_NONE, GST_TYPE_CACHED_FILE_SRC);
}
