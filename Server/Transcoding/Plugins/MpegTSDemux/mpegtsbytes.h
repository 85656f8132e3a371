/* Byte-order helpers of the transport-stream code. */
#ifndef QUILLON_MPEGTSBYTES_H
#define QUILLON_MPEGTSBYTES_H

#include <glib.h>

/* Big-endian reads byte by byte: packet fields lie at any alignment. */
#define VX_READ_UINT16_BE(p) ((guint16) (((guint) ((const guint8 *) (p))[0] << 8) | ((const guint8 *) (p))[1]))
/* p is evaluated three times, so an argument with a side effect such as p++ would read the wrong
   bytes. The bytes 01 02 03 give 0x010203. */
#define VX_READ_UINT24_BE(p) (((guint32) ((const guint8 *) (p))[0] << 16) | ((guint32) ((const guint8 *) (p))[1] << 8) \
    | ((const guint8 *) (p))[2])
/* The cast to guint32 comes before the shift, since a byte of 0x80 or more moved up 24 bits would
   overflow a signed int. */
#define VX_READ_UINT32_BE(p) (((guint32) ((const guint8 *) (p))[0] << 24) | VX_READ_UINT24_BE ((const guint8 *) (p) + 1))

/* Both arguments are copied to locals first, so each is evaluated once. */
#define VX_WRITE_UINT16_BE(p, v) G_STMT_START { guint8 *_p = (guint8 *) (p); guint16 _v = (guint16) (v); \
    _p[0] = (guint8) (_v >> 8); _p[1] = (guint8) _v; } G_STMT_END
#define VX_WRITE_UINT32_BE(p, v) G_STMT_START { guint8 *_p = (guint8 *) (p); guint32 _v = (guint32) (v); \
    _p[0] = (guint8) (_v >> 24); _p[1] = (guint8) (_v >> 16); _p[2] = (guint8) (_v >> 8); _p[3] = (guint8) _v; \
  } G_STMT_END

#endif
