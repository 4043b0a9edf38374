/* The SDK's match finder compiled a second time, as installed, under names of its own, with one
   change made by its own hashing macro: the bt4 finder's 2-, 3- and 4-byte hashes all come out 0,
   so that it reads its hash table's old heads from three slots, which TevBt4_GetMatchesFed fills
   with the heads another thread looked up. Everything else (the tree, the short matches, the
   limits) is the installed code's. */
#include "LzHash.h"
#undef HASH4_CALC
#define HASH4_CALC { hash2Value = 0; hash3Value = 0; hashValue = 0; }

#define MatchFinder_GetPointerToCurrentPos TevFed_GetPointerToCurrentPos
#define MatchFinder_GetIndexByte TevFed_GetIndexByte
#define MatchFinder_GetNumAvailableBytes TevFed_GetNumAvailableBytes
#define MatchFinder_ReduceOffsets TevFed_ReduceOffsets
#define MatchFinder_MoveBlock TevFed_MoveBlock
#define MatchFinder_NeedMove TevFed_NeedMove
#define MatchFinder_ReadIfRequired TevFed_ReadIfRequired
#define MatchFinder_Construct TevFed_Construct
#define MatchFinder_Free TevFed_Free
#define MatchFinder_Create TevFed_Create
#define MatchFinder_Init TevFed_Init
#define MatchFinder_Normalize3 TevFed_Normalize3
#define MatchFinder_CreateVTable TevFed_CreateVTable
#define GetMatchesSpec1 TevFed_GetMatchesSpec1
#define Bt3Zip_MatchFinder_GetMatches TevFed_Bt3Zip_GetMatches
#define Hc3Zip_MatchFinder_GetMatches TevFed_Hc3Zip_GetMatches
#define Bt3Zip_MatchFinder_Skip TevFed_Bt3Zip_Skip
#define Hc3Zip_MatchFinder_Skip TevFed_Hc3Zip_Skip
#include "LzFind.c"

#include "lzma_enc_hook.h"

UInt32 TevBt4_GetMatchesFed(CMatchFinder *p, const UInt32 *heads, UInt32 *distances)
{
  if (heads != NULL)
  {
    p->hash[0] = heads[0];
    p->hash[kFix3HashSize] = heads[1];
    p->hash[kFix4HashSize] = heads[2];
  }
  return Bt4_MatchFinder_GetMatches(p, distances);
}
