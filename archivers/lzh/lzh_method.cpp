/*
 * Maps the stored five-character method ids to Method values and back, and gives the window sizes;
 * it keeps no mutable state, so the calls need no order.
 */
#include "archivers/lzh/lzh_method.h"

namespace lzh {

Method MethodFromId(std::string_view id) {
  static const struct {
    const char* id;
    Method m;
  } kIds[] = {{"-lh0-", Method::kLh0}, {"-lh1-", Method::kLh1}, {"-lh4-", Method::kLh4}, {"-lh5-", Method::kLh5},
              {"-lh6-", Method::kLh6}, {"-lh7-", Method::kLh7}, {"-lzs-", Method::kLzs}, {"-lz5-", Method::kLz5},
              {"-lz4-", Method::kLz4}, {"-lhd-", Method::kDir}};
  // The whole id must match, case included: "-lh5" without its last dash gives kUnknown.
  for (const auto& e : kIds)
    if (id == e.id) return e.m;
  return Method::kUnknown;
}

// A new method needs its id both here and in kIds, or the two directions disagree.
const char* MethodId(Method m) {
  switch (m) {
    case Method::kLh0: return "-lh0-";
    case Method::kLh1: return "-lh1-";
    case Method::kLh4: return "-lh4-";
    case Method::kLh5: return "-lh5-";
    case Method::kLh6: return "-lh6-";
    case Method::kLh7: return "-lh7-";
    case Method::kLzs: return "-lzs-";
    case Method::kLz5: return "-lz5-";
    case Method::kLz4: return "-lz4-";
    case Method::kDir: return "-lhd-";
    default: return "?";
  }
}

bool CanDecode(Method m) { return m != Method::kUnknown; }

int DictBits(Method m) {
  switch (m) {
    case Method::kLh4: return 12;
    case Method::kLh5: return 13;
    case Method::kLh6: return 15;
    case Method::kLh7: return 16;
    // 0 means no window size here; Writer::Produce shifts 1 by this result, so -lh5- gives 8192
    // bytes of history.
    default: return 0;
  }
}

}  // namespace lzh
