// The optimal-parsing deflate encoder: its streams, cut into pieces as the writer cuts a file, are
// read back by zlib, and an archive of them is tested by unzip, 7-Zip and Python's zipfile; the
// writer at level 9 gives the same archive at every thread count.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archivers/zip/deflate_optimal.h"
#include "tests/common/temp_dir.h"
#include "tests/zip/zip_read_util.h"
#include "tests/zip/zip_write_util.h"

namespace {

using arc_test::TempDir;

struct Case {
  const char* name;
  std::string data;
};

// Bytes that look like a table of records: small counters, offsets, repeated tags.
std::string Records(size_t n) {
  std::string s;
  for (uint32_t i = 0; s.size() < n; i++) {
    uint32_t rec[4] = {i, i * 2654435761u >> 20, 0x00400000u + i * 16, i % 7 == 0 ? 0xFFFFFFFFu : 0};
    s.append(reinterpret_cast<const char*>(rec), sizeof rec);
    if (i % 13 == 0) s += "\x55\x8b\xec\x83\xec";
  }
  s.resize(n);
  return s;
}

std::string Runs(size_t n) {
  std::string s;
  for (size_t k = 1; s.size() < n; k = k % 300 + 1) s.append(k, static_cast<char>('a' + k % 26));
  s.resize(n);
  return s;
}

// A random chunk repeated at distances just inside and just outside the window, and with match
// lengths around deflate's longest.
std::string WindowEdges() {
  std::string r = zw_test::Incompressible(40000, 7);
  std::string s = r.substr(0, 32768) + r.substr(0, 32768);     // distance 32768: the farthest there is
  s += r.substr(0, 32769) + r.substr(0, 600);                   // distance 32769: out of reach
  for (size_t len : {257, 258, 259, 516, 517}) s += r.substr(1000, 3000) + r.substr(1000, len);
  return s;
}

std::vector<Case> Cases() {
  const std::string text = zw_test::Prose(700000, 3);
  const std::string noise = zw_test::Incompressible(300000, 5);
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"three bytes", "abc"},
      {"zeros", std::string(600000, '\0')},
      {"runs", Runs(400000)},
      {"random", noise},
      {"text", text},
      {"records", Records(500000)},
      {"window edges", WindowEdges()},
      {"stored limits", noise.substr(0, 65535) + noise.substr(0, 65536) + noise.substr(7, 65537)},
      {"piece minus one", text.substr(0, 262143)},
      {"piece", text.substr(0, 262144)},
      {"piece plus one", text.substr(0, 262145)},
      {"text, noise, text", text.substr(0, 150000) + noise.substr(0, 100000) + text.substr(150000, 150000)},
  };
}

// The stream of `data` in pieces of `piece` bytes, each primed with the 32 KiB before it.
std::string Encode(const std::string& data, size_t piece = 262144) {
  zip::OptimalDeflater d;
  std::string out;
  std::vector<uint8_t> part;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t off = 0;
  do {
    const size_t n = std::min(piece, data.size() - off);
    const size_t dict = std::min<size_t>(off, 32768);
    d.Deflate(p + off - dict, dict, p + off, n, off + n == data.size(), &part);
    out.append(reinterpret_cast<const char*>(part.data()), part.size());
    off += n;
  } while (off < data.size());
  return out;
}

// zlib's inflate of a raw stream, which must end exactly with its final block.
bool Inflate(const std::string& packed, std::string* out) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  out->assign(packed.size() * 1040 + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  s.avail_in = static_cast<uInt>(packed.size());
  s.next_out = reinterpret_cast<Bytef*>(out->data());
  s.avail_out = static_cast<uInt>(out->size());
  const int rc = inflate(&s, Z_FINISH);
  out->resize(s.total_out);
  const bool ok = rc == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  return ok;
}

TEST(DeflateOptimal, ZlibInflatesEveryCaseWholeAndInSmallPieces) {
  for (const Case& c : Cases()) {
    for (size_t piece : {size_t{262144}, size_t{70000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      std::string back;
      ASSERT_TRUE(Inflate(Encode(c.data, piece), &back));
      EXPECT_TRUE(back == c.data);
    }
  }
}

// A piece that is not the last ends on a byte boundary without a final block, after any of the
// bit positions its last block can leave.
TEST(DeflateOptimal, PiecesEndOnAByteBoundaryAfterEveryBitPosition) {
  for (size_t n = 1; n <= 24; n++) {
    std::string data = zw_test::Prose(n * 37, static_cast<uint32_t>(n)) + "tail";
    zip::OptimalDeflater d;
    std::vector<uint8_t> first, second;
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    const size_t cut = data.size() / 2;
    d.Deflate(nullptr, 0, p, cut, false, &first);
    d.Deflate(p, cut, p + cut, data.size() - cut, true, &second);
    std::string joined(first.begin(), first.end());
    joined.append(second.begin(), second.end());
    std::string back;
    ASSERT_TRUE(Inflate(joined, &back)) << n;
    EXPECT_EQ(back, data) << n;
  }
}

TEST(DeflateOptimal, PeersTestAnArchiveOfItsStreams) {
  TempDir t;
  std::vector<zip_test::RawEntry> entries;
  for (const Case& c : Cases()) {
    zip_test::RawEntry e = zip_test::Stored(std::string(c.name) + ".bin", c.data);
    e.data = Encode(c.data);
    e.method = zip::kMethodDeflate;
    entries.push_back(e);
  }
  const auto archive = t.Write("ours.zip", zip_test::Build(entries).bytes);
  arc_test::TempDir scratch;
  const std::string a = zw_test::ShQuote(zw_test::UnixPath(archive));
  EXPECT_EQ(zw_test::RunShell("set -e\nunzip -qq -t " + a + "\n7zz t -bso0 -bsp0 " + a, scratch), 0)
      << zw_test::ShellLog(scratch);
  zw_test::ExpectPythonReads(archive);
}

TEST(DeflateOptimal, WriterAtLevel9GivesTheSameArchiveAtOneTwoAndSixThreads) {
  TempDir t;
  for (const Case& c : Cases()) t.Write(std::string("src/") + c.name + ".bin", c.data);
  auto items = zw_test::Collect(t / "src");
  zip::WriteOptions o;
  o.level = 9;
  arc::ScriptedJobHost host;
  std::string first;
  for (unsigned threads : {1u, 2u, 6u}) {
    o.threads = threads;
    const auto path = t / ("t" + std::to_string(threads) + ".zip");
    ASSERT_EQ(zip::WriteArchive(path, items, o, host), arc::kOk);
    const std::string bytes = TempDir::Read(path);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << threads << " threads";
  }
  zw_test::ExpectPeersAccept(t / "t6.zip", zip_test::ListTree(t / "src"));
}

}  // namespace
