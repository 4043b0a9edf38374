// Length-limited Huffman code lengths and canonical codes, as deflate's blocks use them.
#pragma once

#include <cstdint>

namespace zip {

// Code lengths of at most `limit` bits for the symbols with freq > 0 (the others get 0), close to
// optimal: a Huffman code whose overlong lengths are folded back under the limit. One used symbol
// gets length 1, so that every table has a code to decode (deflate's decoders accept that).
void LimitedLengths(const uint32_t* freq, int n, int limit, uint8_t* len);

// Canonical codes for `len` (shorter codes numerically smaller, equal lengths in symbol order),
// bit-reversed for deflate's LSB-first writing.
void CanonicalCodes(const uint8_t* len, int n, uint16_t* code);

}  // namespace zip
