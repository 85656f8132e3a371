/*
 * Manages data blocks that hold header and payload in a single allocation, so one free releases
 * both. Blocks link through p_next into chains, which can be released whole or merged into one
 * block. Allocation failure is reported as NULL, and release goes through the block's own
 * pf_release.
 */
#include "vc1block.h"

#include <string.h>

#define BLOCK_HEADROOM 32
#define BLOCK_ALIGN 32
#define BLOCK_TAILROOM 32

block_t *
vc1_block_alloc (size_t length)
{
  const size_t extra = sizeof (block_t) + BLOCK_ALIGN + BLOCK_HEADROOM + BLOCK_TAILROOM;
  block_t *block;
  uintptr_t data;

  if (length > SIZE_MAX - extra)
    return NULL;
  block = (block_t *) g_try_malloc (extra + length);
  if (!block)
    return NULL;

  block->p_next = NULL;
  block->p_start = (uint8_t *) (block + 1);
  block->i_size = extra + length - sizeof (block_t);
  /* Skips the headroom, then rounds up to a multiple of 32: a p_start of 0x1030 gives 0x1050, then
     0x1060. Rounding adds at most 31 bytes, which BLOCK_ALIGN covers, so the tailroom stays whole. */
  data = (uintptr_t) block->p_start + BLOCK_HEADROOM;
  data = (data + BLOCK_ALIGN - 1) & ~(uintptr_t) (BLOCK_ALIGN - 1);
  block->p_buffer = (uint8_t *) data;
  block->i_buffer = length;
  block->i_flags = 0;
  block->i_nb_samples = 0;
  block->i_pts = VC1_TICK_INVALID;
  block->i_dts = VC1_TICK_INVALID;
  block->i_length = 0;
  block->pf_release = vc1_block_generic_release;
  return block;
}

void
vc1_block_generic_release (block_t * block)
{
  g_return_if_fail (block->p_start == (unsigned char *) (block + 1));
  g_free (block);
}

void
vc1_block_release (block_t * block)
{
  if (block)
    block->pf_release (block);
}

void
vc1_block_chain_release (block_t * chain)
{
  while (chain) {
    /* Read first, because the release may free the block. */
    block_t *next = chain->p_next;
    vc1_block_release (chain);
    chain = next;
  }
}

block_t *
vc1_block_duplicate (const block_t * block)
{
  block_t *copy = vc1_block_alloc (block->i_buffer);
  if (!copy)
    return NULL;
  if (block->i_buffer)
    memcpy (copy->p_buffer, block->p_buffer, block->i_buffer);
  copy->i_flags = block->i_flags;
  copy->i_nb_samples = block->i_nb_samples;
  copy->i_pts = block->i_pts;
  copy->i_dts = block->i_dts;
  copy->i_length = block->i_length;
  return copy;
}

/* Consumes the chain, even on failure. A single block comes back as it is; otherwise flags, sample
   count and timestamps come from the first block, and i_length is the sum. */
block_t *
vc1_block_chain_gather (block_t * chain)
{
  size_t total = 0;
  int64_t length = 0;
  block_t *b, *out;
  uint8_t *dst;

  if (!chain)
    return NULL;
  if (!chain->p_next)
    return chain;

  for (b = chain; b; b = b->p_next) {
    if (b->i_buffer > SIZE_MAX - total) {
      vc1_block_chain_release (chain);
      return NULL;
    }
    total += b->i_buffer;
    length += b->i_length;
  }
  out = vc1_block_alloc (total);
  if (!out) {
    vc1_block_chain_release (chain);
    return NULL;
  }
  dst = out->p_buffer;
  for (b = chain; b; b = b->p_next) {
    if (b->i_buffer)
      memcpy (dst, b->p_buffer, b->i_buffer);
    dst += b->i_buffer;
  }
  out->i_flags = chain->i_flags;
  out->i_nb_samples = chain->i_nb_samples;
  out->i_pts = chain->i_pts;
  out->i_dts = chain->i_dts;
  out->i_length = length;
  vc1_block_chain_release (chain);
  return out;
}
