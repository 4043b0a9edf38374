// Names through the real DLL entries under Wine: "." components from other archivers mean "here";
// an added item replaces the entry that names the same file as Windows sees it, in every writer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh_archive.h"
#include "archivers/lzh/lzh_header.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_writer.h"
#include "archivers/zip/zip_reader.h"
#include "archivers/zip/zip_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/safety/dll_entries.h"
#include "tests/tev/tev_test_util.h"
#include "tests/zip/zip_read_util.h"

namespace {

namespace fs = std::filesystem;
using arc_test::BinDir;
using arc_test::TempDir;
using namespace safety_test;

std::string Q(const fs::path& p) { return "\"" + U(p) + "\""; }


// Every file below `root` (relative UTF-8 name, "/") with its contents; folders as name + "/".
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = arc::PathToUtf8(fs::relative(it->path(), root));
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = TempDir::Read(it->path());
  }
  return out;
}

// One entry of a crafted archive: a folder (no data) or a file.
struct Named {
  std::string name;
  bool dir;
  std::string data;
};

std::string CraftZip(const std::vector<Named>& entries) {
  std::vector<zip_test::RawEntry> raw;
  for (const Named& n : entries) {
    zip_test::RawEntry e = zip_test::Stored(n.name, n.data);
    if (n.dir) e.external = 0x10;
    raw.push_back(e);
  }
  return zip_test::Build(raw).bytes;
}

std::string CraftLzh(const std::vector<Named>& entries) {
  std::string out;
  for (const Named& n : entries) {
    lzh::NewHeader h;
    h.name = n.name;
    h.is_dir = n.dir;
    h.method = n.dir ? lzh::Method::kDir : lzh::Method::kLh0;
    h.packed = h.original = n.data.size();
    h.crc = lzh::Crc16(0, n.data.data(), n.data.size());
    h.times.modified = 133000000000000000ull;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(lzh::BuildLevel2Header(h, &bytes)) << n.name;
    out.append(bytes.begin(), bytes.end());
    out += n.data;
  }
  out.push_back('\0');
  return out;
}

// TEV names have no trailing "/" (the entry's type says folder).
std::string CraftTev(const std::vector<Named>& entries) {
  std::string raw;
  std::vector<arc::tev::EntryRecord> records;
  for (const Named& n : entries) {
    std::string name = n.name;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    arc::tev::EntryRecord e = tev_test::FileEntry(name, n.data, raw.size());
    if (n.dir) {
      e.type = arc::tev::kDirectory;
      e.size = e.offset = e.crc = 0;
    }
    raw += n.data;
    records.push_back(e);
  }
  if (raw.empty()) return tev_test::BuildStoredArchive({}, records);
  return tev_test::BuildStoredArchive({{arc::tev::kStored, raw, static_cast<uint32_t>(raw.size())}}, records);
}

struct Reader {
  const char* ext;
  std::function<std::string(const std::vector<Named>&)> craft;
  std::function<int(const fs::path& archive, const fs::path& out)> extract;
};

std::vector<Reader> Readers() {
  return {
      {".zip", CraftZip,
       [](const fs::path& a, const fs::path& o) { return Call(D().sevenzip, "x " + Q(a) + " \"-o" + U(o) + "\" *.*"); }},
      {".lzh", CraftLzh,
       [](const fs::path& a, const fs::path& o) { return Call(D().unlha, "x -jyc " + Q(a) + " \"" + U(o) + "\\\" *.*"); }},
      {".tev", CraftTev, [](const fs::path& a, const fs::path& o) { return CallTev("x " + Q(a) + " " + Q(o) + " *.*"); }},
  };
}

// bsdtar writes the folder it was given as "." with a first entry "./"; other writers put "./" in
// front of names or inside them. All of it lands inside the destination; ".." stays refused.
TEST(DotNames, MeanTheDestinationAndNothingElse) {
  ASSERT_TRUE(D().ok()) << U(BinDir());
  // TEV's format has no ".." at all: a table holding one is damaged before any name is looked at.
  constexpr int kTevUnsafe = arc::kErrDamaged;
  struct Case {
    std::vector<Named> entries;
    int rc, tev_rc;
    std::map<std::string, std::string> tree;  // what the destination then holds
  } cases[] = {
      {{{"./", true, ""}, {"./a.txt", false, "A"}, {"./sub/", true, ""}, {"./sub/b.txt", false, "B"}},
       arc::kOk, arc::kOk,
       {{"a.txt", "A"}, {"sub/", ""}, {"sub/b.txt", "B"}}},
      {{{".", true, ""}, {"x/./y.txt", false, "Y"}, {"./x/", true, ""}}, arc::kOk, arc::kOk, {{"x/", ""}, {"x/y.txt", "Y"}}},
      {{{"./", true, ""}}, arc::kOk, arc::kOk, {}},
      {{{"./", true, ""}, {"../up.txt", false, "U"}}, arc::kErrUnsafeName, kTevUnsafe, {}},
      {{{"./../up.txt", false, "U"}}, arc::kErrUnsafeName, kTevUnsafe, {}},
      {{{"a/./../../up.txt", false, "U"}}, arc::kErrUnsafeName, kTevUnsafe, {}},
  };
  for (const Reader& r : Readers()) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(std::string(r.ext) + " case " + std::to_string(i));
      TempDir t;
      const fs::path archive = t / (std::string("dots") + r.ext);
      t.Write(arc::PathToUtf8(archive.filename()), r.craft(cases[i].entries));
      const fs::path out = t / "out";
      fs::create_directories(out);
      EXPECT_EQ(r.extract(archive, out), r.ext == std::string(".tev") ? cases[i].tev_rc : cases[i].rc);
      EXPECT_EQ(Tree(out), cases[i].tree);
      EXPECT_FALSE(fs::exists(t / "up.txt"));
    }
  }
}

// One archive format as the tool writes to it, with an old archive made by the engine.
struct Writer {
  const char* ext;
  std::function<int(const fs::path& archive, const std::vector<arc::SourceItem>& items)> make;
  std::function<int(const fs::path& archive, const fs::path& base, const std::string& name)> add;
  std::function<std::vector<std::string>(const fs::path& archive)> names;
};

std::vector<Writer> Writers() {
  std::vector<Writer> w;
  w.push_back({".zip",
               [](const fs::path& a, const std::vector<arc::SourceItem>& items) {
                 arc::ScriptedJobHost host;
                 return zip::WriteArchive(a, items, zip::WriteOptions{}, host);
               },
               [](const fs::path& a, const fs::path& b, const std::string& n) {
                 return Call(D().zip, "-u -9 " + Q(a) + " \"" + U(b) + "\\\" \"" + n + "\"");
               },
               [](const fs::path& a) { return EntryNames(zip::ListArchive, a); }});
  w.push_back({".lzh",
               [](const fs::path& a, const std::vector<arc::SourceItem>& items) {
                 arc::ScriptedJobHost host;
                 return lzh::WriteArchive(a, items, lzh::WriteOptions{}, host);
               },
               [](const fs::path& a, const fs::path& b, const std::string& n) {
                 return Call(D().unlha, "u " + Q(a) + " \"" + U(b) + "\\\" \"" + n + "\"");
               },
               [](const fs::path& a) { return EntryNames(lzh::ListArchive, a); }});
  w.push_back({".tev",
               [](const fs::path& a, const std::vector<arc::SourceItem>& items) {
                 arc::ScriptedJobHost host;
                 return arc::tev::WriteArchive(a, items, arc::tev::WriteOptions{}, host);
               },
               [](const fs::path& a, const fs::path& b, const std::string& n) {
                 return CallTev("a " + Q(a) + " " + Q(b) + " \"" + n + "\"");
               },
               [](const fs::path& a) { return EntryNames(tev::ListArchive, a); }});
  return w;
}

// An entry written long ago under one spelling, the same file added under another: the archive
// then holds one entry, with the new data, for TEV a, ZIP -u and LZH u alike.
TEST(SameFile, AnAddedItemReplacesTheEntryWindowsTakesForIt) {
  ASSERT_TRUE(D().ok());
  const std::pair<std::string, std::string> pairs[] = {
      {"readme.txt", "README.TXT"},
      {"\xEF\xBD\x81.txt", "\xEF\xBC\xA1.txt"},  // full-width a / A
      {"\xCF\x83.txt", "\xCE\xA3.txt"},          // Greek sigma / SIGMA
      {"\xD0\xB6.txt", "\xD0\x96.txt"},          // Cyrillic zhe / ZHE
      {"t.txt.", "t.txt"},
  };
  for (const Writer& w : Writers()) {
    for (const auto& [existing, added] : pairs) {
      SCOPED_TRACE(std::string(w.ext) + " " + existing + " <- " + added);
      TempDir t;
      arc::SourceItem old;
      old.full = t.Write("old.bin", "old data");
      old.name = existing;
      old.info = arc::Stat(old.full);
      old.info.times.modified = 125911584000000000ull;  // 2000-01-01: the added file is newer
      const fs::path archive = t / (std::string("same") + w.ext);
      ASSERT_EQ(w.make(archive, {old}), arc::kOk);
      t.Write("src/" + added, "new data");
      ASSERT_EQ(w.add(archive, t / "src", added), arc::kOk);
      EXPECT_EQ(w.names(archive).size(), 1u) << "one entry for the one file";
      const fs::path out = t / "out";
      // A copy: Readers() gives a temporary, which a reference would outlive.
      const Reader r = Readers()[w.ext == std::string(".zip") ? 0 : w.ext == std::string(".lzh") ? 1 : 2];
      ASSERT_EQ(r.extract(archive, out), arc::kOk);
      std::map<std::string, std::string> tree = Tree(out);
      size_t with_data = 0;
      for (const auto& [name, data] : tree) {
        if (name.back() == '/') continue;
        ++with_data;
        EXPECT_EQ(data, "new data") << name;
      }
      EXPECT_EQ(with_data, 1u);
    }
  }
}

}  // namespace
