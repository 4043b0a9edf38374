// Damaged and hostile 7z and xz inputs, made here byte by byte (a small writer of the 7z header
// with the Copy and LZMA coders) or cut from what xz writes: each ends with its code, never a crash,
// and leaves no file with wrong data and nothing outside the destination.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/sevenzip/sz_archive.h"
#include "archivers/sevenzip/sz_extract.h"
#include "archivers/sevenzip/xz_extract.h"
#include "tests/common/temp_dir.h"
#include "tests/sevenzip/sz_craft.h"

namespace {

using arc_test::TempDir;
using sz_test::Build;
using sz_test::Craft;
using sz_test::CraftFile;
using sz_test::Num;
using sz_test::U32;
namespace fs = std::filesystem;

struct Result {
  int rc;
  std::vector<std::string> files;  // relative paths of the files left in the destination
  bool outside = false;            // anything written beside the destination
};

Result Extract(const TempDir& t, const std::string& archive, uint64_t memory_limit = 0) {
  const fs::path a = t.Write("in.7z", archive);
  t.Mkdir("dest");
  arc::ScriptedJobHost host;
  sevenzip::ExtractOptions o;
  o.memory_limit = memory_limit;
  Result r;
  r.rc = sevenzip::ExtractAll(a, t / "dest/out", host, o);
  std::error_code ec;
  if (fs::exists(t / "dest/out", ec))
    for (auto& e : fs::recursive_directory_iterator(t / "dest/out"))
      if (e.is_regular_file()) r.files.push_back(arc::PathToUtf8(fs::relative(e.path(), t / "dest/out")));
  for (auto& e : fs::directory_iterator(t / "dest"))
    if (e.path().filename() != "out") r.outside = true;
  for (auto& e : fs::directory_iterator(t.path()))
    if (e.path().filename() != "dest" && e.path().filename() != "in.7z") r.outside = true;
  return r;
}

TEST(SevenZipCrafted, TheWriterHereMakesArchivesThatExtract) {
  TempDir t;
  Craft c;
  c.files = {{"a.txt", "alpha"}, {"d", "", true}, {"d/b.txt", "bravo bravo"}};
  Result r = Extract(t, Build(c));
  EXPECT_EQ(r.rc, arc::kOk);
  EXPECT_EQ(r.files.size(), 2u);
}

// One solid folder (Copy) of three files; each case spoils one thing.
TEST(SevenZipCrafted, DamagedAndHostileHeaders) {
  const std::vector<CraftFile> three = {{"one.txt", "first file"}, {"two.txt", "second"}, {"three.txt", "the third"}};
  struct Case {
    const char* what;
    std::function<void(Craft*)> spoil;
    int rc;
    std::vector<std::string> left;  // files that must be there (and no other)
  } cases[] = {
      {"the signature header's CRC", [](Craft* c) { c->bad_start_crc = true; }, arc::kErrDamaged, {}},
      {"the next header's CRC", [](Craft* c) { c->bad_next_crc = true; }, arc::kErrCrc, {}},
      {"a file's CRC: that file alone is missing", [](Craft* c) { c->crc_delta = 1; }, arc::kErrCrc,
       {"three.txt", "two.txt"}},
      {"a packed stream past the end", [](Craft* c) { c->pack_size_delta = 1000; }, arc::kErrDamaged, {}},
      {"an unpack size larger than the data: the last file runs out", [](Craft* c) { c->unpack = {25 + 5}; },
       arc::kErrDamaged, {"one.txt", "two.txt"}},
      {"substreams adding up to more than the folder", [](Craft* c) { c->unpack = {12}; }, arc::kErrDamaged, {}},
      {"a climbing name", [](Craft* c) { c->files[0].name = "../../evil.txt"; }, arc::kErrUnsafeName,
       {"three.txt", "two.txt"}},
      {"an absolute name", [](Craft* c) { c->files[1].name = "/abs.txt"; }, arc::kErrUnsafeName,
       {"one.txt", "three.txt"}},
      {"a drive name", [](Craft* c) { c->files[1].name = "C:\\x.txt"; }, arc::kErrUnsafeName, {"one.txt", "three.txt"}},
      // A name Windows cannot hold is extracted under the name it can.
      {"a device name", [](Craft* c) { c->files[2].name = "CON.txt"; }, arc::kOk, {"_CON.txt", "one.txt", "two.txt"}},
      {"a coder bound to its own output",
       [](Craft* c) {
         // two Copy coders; the second one's input is its own output, the first reads the packed stream
         std::string f;
         Num(&f, 2);
         f += "\x01\x00\x01\x00";
         Num(&f, 1);
         Num(&f, 1);  // bind pair: in 1 <- out 1
         c->folder = f;
         c->unpack = {25, 25};
       },
       arc::kErrDamaged, {}},
      {"two coders feeding each other",
       [](Craft* c) {
         std::string f;
         Num(&f, 3);
         f += "\x01\x00\x01\x00\x01\x00";
         Num(&f, 1);
         Num(&f, 2);
         Num(&f, 2);
         Num(&f, 1);
         c->folder = f;
         c->unpack = {25, 25, 25};
       },
       arc::kErrDamaged, {}},
      {"one output bound twice",
       [](Craft* c) {
         std::string f;
         Num(&f, 2);
         f += "\x01\x00\x01\x00";
         Num(&f, 0);
         Num(&f, 1);
         c->folder = f;
         c->unpack = {25, 25};
       },
       arc::kErrDamaged, {}},
      {"a method this reader does not know", [](Craft* c) { c->folder = std::string("\x01\x03\x03\x04\x01", 5); },
       arc::kErrUnsupported, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir t;
    Craft c;
    c.files = three;
    k.spoil(&c);
    Result r = Extract(t, Build(c));
    EXPECT_EQ(r.rc, k.rc);
    std::vector<std::string> left = r.files;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, k.left);
    EXPECT_FALSE(r.outside);
  }
}

TEST(SevenZipCrafted, CutShortAnywhereIsDamageAndLeavesNoWrongFile) {
  Craft c;
  c.files = {{"one.txt", std::string(3000, 'x')}, {"two.txt", "second"}};
  const std::string whole = Build(c);
  for (size_t cut = 6; cut < whole.size(); cut += 7) {
    SCOPED_TRACE(cut);
    TempDir t;
    Result r = Extract(t, whole.substr(0, cut));
    EXPECT_EQ(r.rc, arc::kErrDamaged);
    EXPECT_TRUE(r.files.empty());
  }
}

// LZMA's dictionary sizes what is allocated: one larger than the job may take is refused before
// anything is allocated (also when the header is itself that large a folder); a large dictionary
// for a small file takes only the file's size.
TEST(SevenZipCrafted, DictionaryTooLargeIsRefusedAsALimit) {
  auto lzma_folder = [](uint32_t dict) {
    std::string f;
    Num(&f, 1);
    f += "\x23\x03\x01\x01";  // id of 3 bytes with properties
    Num(&f, 5);
    f += '\x5D';
    U32(&f, dict);
    return f;
  };
  TempDir t;
  Craft c;
  c.files = {{"big.bin", "xxxxxxxxxx"}};
  c.folder = lzma_folder(0xFFFFFFFFu);
  c.unpack = {3ull << 30};  // 3 GiB declared: the dictionary buffer would be that
  Result r = Extract(t, Build(c), 256u << 20);
  EXPECT_EQ(r.rc, arc::kErrLimit);
  EXPECT_TRUE(r.files.empty());

  // The same dictionary for a 10-byte file: within the limit (and then the bytes are no LZMA).
  TempDir t2;
  c.unpack = {10};
  Result r2 = Extract(t2, Build(c), 256u << 20);
  EXPECT_EQ(r2.rc, arc::kErrDamaged);
}

// A bomb: sizes declared beyond any disk are refused before anything is written (the free-space
// check on the declared sizes), whatever the packed data would give.
TEST(SevenZipCrafted, DeclaredSizesBeyondTheDiskAreRefusedBeforeWriting) {
  TempDir t;
  Craft c;
  c.files = {{"small.txt", "tiny"}, {"bomb.bin", "xxxxxxxxxx"}};
  std::string f;
  Num(&f, 1);
  f += "\x23\x03\x01\x01";
  Num(&f, 5);
  f += '\x5D';
  U32(&f, 1u << 16);  // a small dictionary: the memory is no obstacle
  c.folder = f;
  c.unpack = {1ull << 50};
  Result r = Extract(t, Build(c));
  EXPECT_EQ(r.rc, arc::kErrWrite);
  EXPECT_TRUE(r.files.empty());
  EXPECT_FALSE(fs::exists(t / "dest/out"));
}

TEST(SevenZipCrafted, CancelLeavesNothing) {
  TempDir t;
  Craft c;
  c.files = {{"d/one.txt", std::string(1 << 20, 'x')}, {"d/two.txt", "second"}};
  const fs::path a = t.Write("in.7z", Build(c));
  arc::ScriptedJobHost host;
  host.cancel = true;
  EXPECT_EQ(sevenzip::ExtractAll(a, t / "out", host), arc::kErrCancelled);
  EXPECT_FALSE(fs::exists(t / "out"));
}

// xz: the stream made by xz, then spoilt.
std::string XzOf(const std::string& data, const char* args) {
  TempDir t;
  t.Write("in", data);
  const std::string cmd = std::string("xz -c ") + args + " '" + arc::PathToUtf8(t / "in") + "' > '" +
                          arc::PathToUtf8(t / "in.xz") + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(t / "in.xz", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int ExtractXzBytes(const std::string& bytes, bool* file_left) {
  TempDir t;
  const fs::path a = t.Write("data.txt.xz", bytes);
  arc::ScriptedJobHost host;
  const int rc = sevenzip::ExtractXz(a, t / "out", host, nullptr, 256u << 20);
  *file_left = fs::exists(t / "out/data.txt");
  return rc;
}

TEST(XzCrafted, DamagedStreams) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i) + "\n";
  const std::string good = XzOf(data, "--check=crc64");
  if (good.empty()) GTEST_SKIP() << "xz missing";
  bool left = false;
  ASSERT_EQ(ExtractXzBytes(good, &left), arc::kOk);
  ASSERT_TRUE(left);

  // The block header: size byte at 12, flags, filter 0x21, 1 property byte, the dictionary at 16.
  auto with_dict = [&](uint8_t prop) {
    std::string s = good;
    const size_t header = (static_cast<uint8_t>(s[12]) + 1u) * 4u;
    s[16] = static_cast<char>(prop);
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), static_cast<uInt>(header - 4));
    for (int i = 0; i < 4; ++i) s[12 + header - 4 + i] = static_cast<char>(crc >> (8 * i));
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
  };
  std::string flipped_data = good;
  flipped_data[good.size() / 2] ^= 0x55;
  std::string bad_check = good;
  bad_check[good.size() - 12 - 12 - 3] ^= 1;  // in the block's CRC64, before the index
  std::string bad_footer = good;
  bad_footer[good.size() - 3] ^= 1;
  std::string bad_header_crc = good;
  bad_header_crc[8] ^= 1;
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() - 30), arc::kErrDamaged},
      {"only the stream header", good.substr(0, 12), arc::kErrDamaged},
      {"a flipped byte of data", flipped_data, 0},  // damage or a wrong check: either, never the file
      {"a wrong check", bad_check, arc::kErrCrc},
      {"a wrong footer", bad_footer, arc::kErrDamaged},
      {"a wrong stream header CRC", bad_header_crc, arc::kErrDamaged},
      {"padding not in fours", good + std::string(3, '\0'), arc::kErrDamaged},
      {"a dictionary of 4 GiB", with_dict(40), arc::kErrLimit},
      {"a dictionary size that is none", with_dict(41), arc::kErrDamaged},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int rc = ExtractXzBytes(k.bytes, &left);
    if (k.rc == 0)
      EXPECT_TRUE(rc == arc::kErrDamaged || rc == arc::kErrCrc) << std::hex << rc;
    else
      EXPECT_EQ(rc, k.rc) << std::hex << rc;
    EXPECT_FALSE(left);
  }
}

// Blocks whose headers give their sizes are decoded side by side: damage in any of them still
// fails the file, and a good file of many blocks comes out whole.
TEST(XzCrafted, BlocksDecodedSideBySide) {
  std::string data;
  for (int i = 0; i < 60000; ++i) data += "line " + std::to_string(i * 7919 % 100003) + "\n";
  const std::string good = XzOf(data, "-T2 --block-size=64KiB --check=crc32");
  if (good.empty()) GTEST_SKIP() << "xz missing";
  TempDir t;
  const fs::path a = t.Write("data.txt.xz", good);
  arc::ScriptedJobHost host;
  ASSERT_EQ(sevenzip::ExtractXz(a, t / "out", host), arc::kOk);
  std::ifstream f(t / "out/data.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), data);

  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  const std::string cases[] = {flipped, good.substr(0, good.size() / 2), good.substr(0, good.size() - 40)};
  for (const std::string& bytes : cases) {
    bool left = true;
    const int rc = ExtractXzBytes(bytes, &left);
    EXPECT_TRUE(rc == arc::kErrDamaged || rc == arc::kErrCrc) << std::hex << rc;
    EXPECT_FALSE(left);
  }
}

}  // namespace
