// Which kept entry each item added to an archive replaces: the one rule of every writer that adds to
// an archive that exists (TEV a, ZIP -u, LZH a/u).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arc {

// The key under which an added item and an entry name one file: SameNameKey of the composed names
// (a macOS entry's decomposed name is the file its extraction writes).
std::string UpdateKey(std::string_view utf8_name);

constexpr size_t kNoMatch = SIZE_MAX;

struct ItemMatch {
  size_t entry = kNoMatch;    // the entry this item replaces; kNoMatch: the item is new
  size_t same_as = kNoMatch;  // an earlier item of this exact name: this one matches nothing
};

// Matches items to entries, names as the writer stores them (UTF-8, "/"). An item takes the entry of
// its exact name, else one of its key; each entry goes to one item at most, and every exact name is
// matched before any key is, so that A.txt added beside a.txt in a case-sensitive folder replaces
// A.txt and not a.txt. Of several entries one item may take, the first in archive order not yet
// taken. Items that only share a key with each other (A.txt and a.txt of a case-sensitive folder)
// are never merged: each is new, or takes an entry of its own. `key` is UpdateKey but in tests.
std::vector<ItemMatch> MatchItems(const std::vector<std::string_view>& entries,
                                  const std::vector<std::string_view>& items,
                                  std::string (*key)(std::string_view) = UpdateKey);

}  // namespace arc
