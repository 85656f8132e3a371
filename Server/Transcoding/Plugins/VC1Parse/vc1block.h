/* Data blocks of the VC-1 packetizer: one allocation holding the header,
 * headroom and 32-byte aligned data. Times are microseconds with 0 for no
 * time and 1 for time zero. */
#ifndef QUILLON_VC1BLOCK_H
#define QUILLON_VC1BLOCK_H

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

G_BEGIN_DECLS

#define VC1_BLOCK_FLAG_DISCONTINUITY 0x0001
#define VC1_BLOCK_FLAG_TYPE_I 0x0002
#define VC1_BLOCK_FLAG_TYPE_P 0x0004
#define VC1_BLOCK_FLAG_TYPE_B 0x0008
#define VC1_BLOCK_FLAG_TYPE_MASK (VC1_BLOCK_FLAG_TYPE_I | VC1_BLOCK_FLAG_TYPE_P | VC1_BLOCK_FLAG_TYPE_B)
#define VC1_BLOCK_FLAG_CORRUPTED 0x1000

#define VC1_TICK_INVALID 0
#define VC1_TICK_ZERO 1

typedef struct block_t block_t;

struct block_t {
  block_t *p_next;
  uint8_t *p_buffer;
  size_t i_buffer;
  uint8_t *p_start;
  size_t i_size;
  uint32_t i_flags;
  unsigned i_nb_samples;
  int64_t i_pts;
  int64_t i_dts;
  int64_t i_length;
  void (*pf_release) (block_t * block);
};

/* NULL when the size overflows or memory runs out. */
block_t *vc1_block_alloc (size_t length);
void vc1_block_generic_release (block_t * block);
void vc1_block_release (block_t * block);
void vc1_block_chain_release (block_t * chain);
/* A copy of data, flags and times. */
block_t *vc1_block_duplicate (const block_t * block);
/* One block of the chain's bytes; flags and times of the first block, the
 * lengths summed. Releases the chain. */
block_t *vc1_block_chain_gather (block_t * chain);

G_END_DECLS

#endif
