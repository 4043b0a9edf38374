/* The SDK's encoder, compiled as installed. The one place where it sets up its match finder (in
   LzmaEnc_Alloc, whose encoder is `p` there) goes through TevSetUpFinder (tev_lzma.cpp), which may
   hand the finder to threads of ours. */
#include "LzFind.h"
#include "lzma_enc_hook.h"

#define MatchFinder_CreateVTable(mf, vt) TevSetUpFinder((mf), (vt), &p->matchFinderObj)
#include "LzmaEnc.c"
