/* Two entries more on the LZMA SDK (lzma_enc_hook.c, lzfind_fed.c), so that threads of ours can run
   the encoder's own match finder ahead of it, and the bt4 finder's hashing apart from its matching. */
#ifndef TEBROKU_LZMA_ENC_HOOK_H
#define TEBROKU_LZMA_ENC_HOOK_H

#include "LzFind.h"

EXTERN_C_BEGIN

/* Called by the encoder where it sets up its match finder (vt for object mf, *obj the object its
   calls get): sets the SDK's finder up and lets a hook of the calling thread's replace *vt and *obj
   (tev_lzma.cpp). */
void TevSetUpFinder(CMatchFinder *mf, IMatchFinder *vt, void **obj);

/* The bt4 finder's GetMatches at p's position, from the SDK's code compiled apart (lzfind_fed.c),
   with the old heads of its hash table's entries for this position (the 2-, 3- and 4-byte hashes'
   last positions) looked up by the caller, who also keeps that table: p->hash must point to a
   table of its own of at least kFix4HashSize + 1 entries. heads are not read when p->lenLimit < 4
   (the last 3 bytes), and may then be NULL. */
UInt32 TevBt4_GetMatchesFed(CMatchFinder *p, const UInt32 *heads, UInt32 *distances);

EXTERN_C_END

#endif
