#ifndef Vornex_Foundation_RegularFile_INCLUDED
#define Vornex_Foundation_RegularFile_INCLUDED

/* The C-callable form of Vornex::Foundation::FileUtil::openRegularFile, for
 * the GStreamer elements written in C. */

#ifdef __cplusplus
extern "C" {
#endif

int vxf_open_regular_file(const char* path);
/* A blocking, close-on-exec descriptor reading the regular file at path;
 * -1 with errno set otherwise (EISDIR: a folder; ENXIO: a FIFO, device or
 * socket; else the error of stat() or open()). Never waits in open(). */

#ifdef __cplusplus
}
#endif

#endif /* Vornex_Foundation_RegularFile_INCLUDED */
