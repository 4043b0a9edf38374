#include "archivers/common/update_plan.h"

#include <unordered_map>

#include "archivers/common/compose.h"
#include "archivers/common/safe_path.h"

namespace arc {

namespace {

// The entries of each name in archive order, chained, so that taking the first one not yet taken
// walks past taken ones once, however many entries share a name.
template <typename Name>
class EntriesByName {
 public:
  explicit EntriesByName(size_t entries) : next_(entries, kNoMatch) {}

  void Add(Name name, size_t entry) {
    auto [it, fresh] = chains_.try_emplace(std::move(name), Chain{entry, entry});
    if (!fresh) {
      next_[it->second.last] = entry;
      it->second.last = entry;
    }
  }

  // Takes the first entry of `name` that `taken` does not mark; kNoMatch when there is none.
  size_t Take(const Name& name, std::vector<char>* taken) {
    auto it = chains_.find(name);
    if (it == chains_.end()) return kNoMatch;
    size_t& e = it->second.first;
    while (e != kNoMatch && (*taken)[e]) e = next_[e];
    if (e == kNoMatch) return kNoMatch;
    const size_t got = e;
    (*taken)[got] = 1;
    e = next_[got];
    return got;
  }

 private:
  struct Chain {
    size_t first, last;
  };
  std::unordered_map<Name, Chain> chains_;
  std::vector<size_t> next_;
};

}  // namespace

std::string UpdateKey(std::string_view utf8_name) { return SameNameKey(ComposedName(utf8_name)); }

std::vector<ItemMatch> MatchItems(const std::vector<std::string_view>& entries,
                                  const std::vector<std::string_view>& items,
                                  std::string (*key)(std::string_view)) {
  std::vector<ItemMatch> match(items.size());
  std::unordered_map<std::string_view, size_t> first_item;
  for (size_t i = 0; i < items.size(); ++i) {
    auto [it, fresh] = first_item.try_emplace(items[i], i);
    if (!fresh) match[i].same_as = it->second;
  }
  if (entries.empty()) return match;

  std::vector<char> taken(entries.size(), 0);
  bool left = false;  // an item found no entry of its exact name
  {
    EntriesByName<std::string_view> exact(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) exact.Add(entries[k], k);
    for (size_t i = 0; i < items.size(); ++i) {
      if (match[i].same_as != kNoMatch) continue;
      match[i].entry = exact.Take(items[i], &taken);
      left = left || match[i].entry == kNoMatch;
    }
  }
  if (!left) return match;
  EntriesByName<std::string> folded(entries.size());
  for (size_t k = 0; k < entries.size(); ++k)
    if (!taken[k]) folded.Add(key(entries[k]), k);
  for (size_t i = 0; i < items.size(); ++i)
    if (match[i].same_as == kNoMatch && match[i].entry == kNoMatch) match[i].entry = folded.Take(key(items[i]), &taken);
  return match;
}

}  // namespace arc
