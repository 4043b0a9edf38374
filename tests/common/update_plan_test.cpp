#include "archivers/common/update_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kNew = -1;

// Windows' folding, reduced to ASCII case, so that the rule is tested the same on every system.
std::string FoldCase(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<int> Replaced(const std::vector<std::string_view>& entries, const std::vector<std::string_view>& items,
                          std::string (*key)(std::string_view) = FoldCase) {
  std::vector<int> out;
  for (const arc::ItemMatch& m : arc::MatchItems(entries, items, key)) {
    EXPECT_EQ(m.same_as, arc::kNoMatch);
    out.push_back(m.entry == arc::kNoMatch ? kNew : static_cast<int>(m.entry));
  }
  return out;
}

// For each item, the entry it replaces (kNew: none).
TEST(MatchItems, ExactNameFirstThenFoldedOneItemPerEntry) {
  struct Case {
    const char* what;
    std::vector<std::string_view> entries, items;
    std::vector<int> replaced;
  };
  const Case cases[] = {
      {"new archive", {}, {"a", "b"}, {kNew, kNew}},
      {"exact name", {"a", "b", "c"}, {"c", "x", "a"}, {2, kNew, 0}},
      {"folded name", {"README.TXT"}, {"readme.txt"}, {0}},
      {"exact name keeps the other", {"A.txt", "a.txt"}, {"A.txt"}, {0}},
      {"a later exact name goes first", {"a.txt"}, {"A.TXT", "a.txt"}, {kNew, 0}},
      {"folded takes the entry left", {"A.txt", "a.txt"}, {"a.TXT", "A.txt"}, {1, 0}},
      {"one item per entry", {"A.txt"}, {"a.txt", "A.TXT"}, {0, kNew}},
      {"items that fold together stay two", {}, {"A.txt", "a.txt"}, {kNew, kNew}},
      {"entries of one name, in order", {"d", "x", "d"}, {"D", "d", "d "}, {2, 0, kNew}},
      {"folder names as stored", {"a/", "a"}, {"A", "a/"}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Replaced(c.entries, c.items), c.replaced);
  }
}

// A second item of one exact name matches nothing and says which item it repeats.
TEST(MatchItems, RepeatedItemsPointAtTheFirst) {
  const std::vector<arc::ItemMatch> m = arc::MatchItems({"a", "b"}, {"b", "n", "b", "n", "B"}, FoldCase);
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].entry, 1u);
  EXPECT_EQ(m[1].entry, arc::kNoMatch);
  EXPECT_EQ(m[2].entry, arc::kNoMatch);
  EXPECT_EQ(m[2].same_as, 0u);
  EXPECT_EQ(m[3].same_as, 1u);
  EXPECT_EQ(m[4].same_as, arc::kNoMatch);  // folds onto b, which is taken: a new entry
  EXPECT_EQ(m[4].entry, arc::kNoMatch);
}

// The writers' key: Windows' folding there (case of every script, trailing dots and blanks, composed
// names), "." components and "\" everywhere.
TEST(MatchItems, WritersKey) {
  EXPECT_EQ(Replaced({"x/a.txt", "b.txt"}, {"x\\a.txt", "./b.txt"}, arc::UpdateKey), (std::vector<int>{0, 1}));
#ifdef _WIN32
  EXPECT_EQ(Replaced({"\xEF\xBC\xA1.txt", "\xCE\xA3.txt", "t.txt", "Cafe\xCC\x81.txt"},
                     {"\xEF\xBD\x81.txt", "\xCF\x83.txt", "T.TXT. ", "Caf\xC3\xA9.txt"}, arc::UpdateKey),
            (std::vector<int>{0, 1, 2, 3}));  // Ａ/ａ, Σ/σ, trailing dots and blanks, e + U+0301 / é
#else
  EXPECT_EQ(Replaced({"A.txt"}, {"a.txt"}, arc::UpdateKey), (std::vector<int>{kNew}));  // a Linux folder holds both
#endif
}

}  // namespace
