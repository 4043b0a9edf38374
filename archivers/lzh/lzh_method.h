// The LHA methods by their ids, and what the decoders and the encoder share: the I/O callbacks,
// the decoding status and the sizes of the -lh4- .. -lh7- block format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace lzh {

enum class Method { kLh0, kLh1, kLh4, kLh5, kLh6, kLh7, kLzs, kLz5, kLz4, kDir, kUnknown };

// "-lh5-" -> kLh5 and so on (kUnknown for anything else).
Method MethodFromId(std::string_view id5);
const char* MethodId(Method m);
bool CanDecode(Method m);

// Window bits of the -lh5-/-lh6-/-lh7- encoder: 13, 15 or 16.
int DictBits(Method m);

// Where a decoder gets its input: returns the bytes read (0 at the end), or -1 on a read error.
using ReadFn = std::function<int64_t(uint8_t* buf, size_t n)>;
// Where decoded bytes go; returns false to stop (error or cancel).
using WriteFn = std::function<bool(const uint8_t* data, size_t n)>;

enum class DecodeStatus { kOk, kDamaged, kReadError, kStopped, kUnsupported };

// The -lh4- .. -lh7- block format.
constexpr int kNC = 256 + 256 - 3 + 1;  // literals and match lengths 3..256
constexpr int kNT = 19;
constexpr int kTBits = 5;
constexpr int kCBits = 9;

}  // namespace lzh
