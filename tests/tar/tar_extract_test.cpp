// The tar engine on small archives made here, where a case needs a header no tool writes on demand
// (base-256 sizes, pax records with fractions, GNU sparse, code page 932 names, duplicates), and the
// job's behaviour around the files: the overwrite question, a cancel, the progress counts. The
// archives of other programs are read in tar_read_interop.sh.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/job.h"
#include "archivers/tar/tar_extract.h"
#include "archivers/tar/tar_reader.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_files.h"

namespace {

struct Member {
  Member(std::string n, std::string d = "", char t = '0', int64_t m = 1600000000, std::string l = "")
      : name(std::move(n)), data(std::move(d)), type(t), mtime(m), link(std::move(l)) {}
  std::string name;
  std::string data;
  char type;
  int64_t mtime;
  std::string link;
  bool base256_size = false;
  unsigned mode = 0644;
  std::string raw_name_field;  // when set, the 100-byte name field as it stands
};

// width - 1 octal digits and a NUL.
void Octal(char* f, size_t width, uint64_t v) {
  f[width - 1] = 0;
  for (size_t i = width - 1; i-- > 0; v >>= 3) f[i] = static_cast<char>('0' + (v & 7));
}

std::string Header(const Member& m, uint64_t size) {
  char h[512] = {};
  std::string name = m.raw_name_field.empty() ? m.name : m.raw_name_field;
  std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
  Octal(h + 100, 8, m.mode);
  Octal(h + 108, 8, 0);
  Octal(h + 116, 8, 0);
  if (m.base256_size) {
    std::memset(h + 124, 0, 12);
    h[124] = static_cast<char>(0x80);
    for (int i = 0; i < 8; ++i) h[135 - i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  } else {
    Octal(h + 124, 12, size);
  }
  Octal(h + 136, 12, static_cast<uint64_t>(m.mtime));
  h[156] = m.type;
  std::memcpy(h + 157, m.link.data(), std::min<size_t>(m.link.size(), 100));
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : std::string(h, 512)) sum += c;
  Octal(h + 148, 7, sum);
  return std::string(h, 512);
}

std::string Padded(const std::string& d) { return d + std::string((512 - d.size() % 512) % 512, '\0'); }

std::string Tar(const std::vector<Member>& members) {
  std::string out;
  for (const Member& m : members) {
    out += Header(m, m.data.size());
    out += Padded(m.data);
  }
  return out + std::string(1024, '\0');
}

std::string PaxRecord(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  size_t len = body.size() + 1;
  while (std::to_string(len).size() + body.size() != len) ++len;
  return std::to_string(len) + body;
}

std::string Gzip(const std::string& data, const std::string& stored_name = "") {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  gz_header gh{};
  std::string name = stored_name;
  if (!name.empty()) {
    gh.name = reinterpret_cast<Bytef*>(name.data());
    deflateSetHeader(&zs, &gh);
  }
  std::string out(deflateBound(&zs, data.size()) + 64 + name.size(), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class MemorySource : public arc::ByteSource {
 public:
  explicit MemorySource(std::string d) : d_(std::move(d)) {}
  size_t Read(void* p, size_t n) override {
    n = std::min(n, d_.size() - at_);
    std::memcpy(p, d_.data() + at_, n);
    at_ += n;
    return n;
  }
  int Error() const override { return 0; }

 private:
  std::string d_;
  size_t at_ = 0;
};

// The header forms other writers use, each read back to the name, kind, size and time it stands for.
TEST(TarReader, ReadsEveryHeaderForm) {
  const std::string long_name = std::string(120, 'a') + "/" + std::string(30, 'b') + ".txt";
  std::string pax = PaxRecord("path", "pax/名前.txt") + PaxRecord("mtime", "1600000000.25") + PaxRecord("size", "3");
  std::string global = PaxRecord("mtime", "1500000000");
  std::string cp932_name = "\x95\x5c\x8c\x76.txt";  // 表計 in code page 932: not UTF-8
  std::string tar;
  tar += Header(Member{"././@PaxHeader", pax, 'x'}, pax.size()) + Padded(pax);
  tar += Header(Member{"short"}, 999) + Padded("abc");  // the pax size wins over the header's
  tar += Header(Member{"././@LongLink", "", 'L'}, long_name.size() + 1) + Padded(long_name + '\0');
  tar += Header(Member{"cut"}, 2) + Padded("xy");
  Member big{"big.bin"};
  big.base256_size = true;
  tar += Header(big, 5) + Padded("12345");
  Member cp{"", "", '0'};
  cp.raw_name_field = cp932_name;
  tar += Header(cp, 0);
  tar += Header(Member{"old-style-dir/", "", '0'}, 0);
  tar += Header(Member{"g", global, 'g'}, global.size()) + Padded(global);
  tar += Header(Member{"after-global", "", '0', 1}, 0);
  tar += Header(Member{"link", "", '2', 1, "../target"}, 0);
  tar += std::string(1024, '\0');

  struct Want {
    const char* name;
    tar::Kind kind;
    uint64_t size;
    int64_t unix_time;
    uint32_t ns;
  };
  const Want want[] = {
      {"pax/名前.txt", tar::Kind::kFile, 3, 1600000000, 250000000},
      {nullptr, tar::Kind::kFile, 2, 1600000000, 0},  // the long name
      {"big.bin", tar::Kind::kFile, 5, 1600000000, 0},
      {"表計.txt", tar::Kind::kFile, 0, 1600000000, 0},
      {"old-style-dir/", tar::Kind::kFolder, 0, 1600000000, 0},
      {"after-global", tar::Kind::kFile, 0, 1500000000, 0},
      {"link", tar::Kind::kSymlink, 0, 1500000000, 0},
  };
  MemorySource src(tar);
  tar::Reader reader(src);
  for (const Want& w : want) {
    tar::Entry e;
    bool end = false;
    ASSERT_EQ(reader.Next(&e, &end), arc::kOk);
    ASSERT_FALSE(end);
    EXPECT_EQ(e.name, w.name ? std::string(w.name) : long_name);
    EXPECT_EQ(e.kind, w.kind) << e.name;
    EXPECT_EQ(e.size, w.size) << e.name;
    EXPECT_EQ(e.times.modified, arc::UnixToFileTime(w.unix_time, w.ns)) << e.name;
    if (e.kind == tar::Kind::kSymlink) {
      EXPECT_EQ(e.link, "../target");
    }
  }
  tar::Entry e;
  bool end = false;
  EXPECT_EQ(reader.Next(&e, &end), arc::kOk);
  EXPECT_TRUE(end);
}

TEST(TarReader, RefusesMalformedMetadata) {
  const std::string bad_pax = "99 path=x\n";  // the length runs past the data
  const std::string cases[] = {
      Header(Member{"p", bad_pax, 'x'}, bad_pax.size()) + Padded(bad_pax) + Header(Member{"f"}, 0),
      Header(Member{"L", "", 'L'}, 5u << 20) + std::string(1024, '\0'),  // a long name past the limit
  };
  const int codes[] = {arc::kErrDamaged, arc::kErrLimit};
  for (size_t i = 0; i < 2; ++i) {
    MemorySource src(cases[i]);
    tar::Reader reader(src);
    tar::Entry e;
    bool end;
    EXPECT_EQ(reader.Next(&e, &end), codes[i]) << i;
  }
}

class TarJob : public testing::Test {
 protected:
  std::filesystem::path Archive(const std::string& name, const std::string& bytes) { return dir.Write(name, bytes); }
  arc_test::TempDir dir;
  arc::ScriptedJobHost host;
};

TEST_F(TarJob, AsksBeforeReplacingAndKeepsWhatTheUserKeeps) {
  const auto archive = Archive("a.tar", Tar({{"keep.txt", "new"}, {"replace.txt", "new"}, {"twice.txt", "first"},
                                              {"twice.txt", "second"}}));
  const auto out = dir / "out";
  dir.Write("out/keep.txt", "old");
  dir.Write("out/replace.txt", "old");
  host.overwrite_answers = {arc::OverwriteAnswer::kNo, arc::OverwriteAnswer::kYes, arc::OverwriteAnswer::kYes};
  EXPECT_EQ(tar::ExtractAll(archive, out, host), arc::kErrSkipped);
  EXPECT_EQ(arc_test::TempDir::Read(out / "keep.txt"), "old");
  EXPECT_EQ(arc_test::TempDir::Read(out / "replace.txt"), "new");
  // The second entry of one name asks about the first, and wins when told to.
  EXPECT_EQ(arc_test::TempDir::Read(out / "twice.txt"), "second");
  ASSERT_EQ(host.asked.size(), 3u);
  EXPECT_NE(host.asked[2].find("twice.txt"), std::string::npos);
}

// A cancel at once takes back the destination it made; one in the middle of a file removes that
// file and keeps the whole ones before it.
TEST_F(TarJob, ACancelLeavesNothingBehind) {
  struct CancelLater : arc::ScriptedJobHost {
    uint64_t after = 0;
    bool Advance(uint64_t b) override {
      if (done + b > after) cancel = true;
      return ScriptedJobHost::Advance(b);
    }
  };
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  const auto archive = Archive("a.tar", Tar({{"d/one.txt", "1"}, {"d/big.bin", big}, {"d/two.txt", "2"}}));
  CancelLater at_once;
  EXPECT_EQ(tar::ExtractAll(archive, dir / "fresh", at_once), arc::kErrCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "fresh"));
  CancelLater later;
  later.after = 1 << 20;
  EXPECT_EQ(tar::ExtractAll(archive, dir / "later", later), arc::kErrCancelled);
  EXPECT_EQ(arc_test::ListTree(dir / "later"), (std::map<std::string, std::string>{{"d/", ""}, {"d/one.txt", "1"}}));
}

TEST_F(TarJob, ProgressIsTheArchiveRead) {
  std::vector<Member> members;
  for (int i = 0; i < 20; ++i) members.push_back({"f" + std::to_string(i), std::string(50000, static_cast<char>('a' + i))});
  const auto archive = Archive("a.tgz", Gzip(Tar(members)));
  EXPECT_EQ(tar::ExtractAll(archive, dir / "out", host), arc::kOk);
  EXPECT_EQ(host.total, arc::Stat(archive).size);
  EXPECT_EQ(host.done, host.total);
  EXPECT_EQ(host.files_done, 20u);
}

// Entries this reader does not write fail alone; the others are written.
TEST_F(TarJob, SparseAndUnsafeEntriesFailAlone) {
  const auto archive = Archive("a.tar", Tar({{"sparse", "xxxx", 'S'}, {"../up.txt", "up"}, {"ok.txt", "ok"}}));
  std::vector<std::string> notes;
  tar::ExtractOptions options;
  options.notes = &notes;
  EXPECT_EQ(tar::ExtractAll(archive, dir / "out", host, options), arc::kErrUnsupported);
  EXPECT_EQ(arc_test::TempDir::Read(dir / "out/ok.txt"), "ok");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/sparse"));
  EXPECT_FALSE(std::filesystem::exists(dir / "up.txt"));
  EXPECT_EQ(notes.size(), 2u);
}

// A compressed file that holds no tar: named after the archive without its ending, or by the name
// in the gzip header when the archive has no ending to drop and that name is safe; its time is the
// archive's.
TEST_F(TarJob, NamesTheOneFileOfACompressedStream) {
  struct Case {
    const char* archive;
    const char* stored;
    const char* file;
  };
  const Case cases[] = {
      {"report.txt.gz", "other.txt", "report.txt"},
      {"data.TGZ", "", "data.tar"},
      {"download", "report.txt", "report.txt"},
      {"download2", "../evil.txt", "download2.out"},
      {"download3", "", "download3.out"},
  };
  for (const Case& c : cases) {
    const auto archive = Archive(c.archive, Gzip("contents", c.stored) + Gzip(" and more"));
    std::filesystem::last_write_time(archive, std::filesystem::last_write_time(archive) - std::chrono::hours(30));
    const auto out = dir / (std::string("out-") + c.archive);
    EXPECT_EQ(tar::ExtractAll(archive, out, host), arc::kOk) << c.archive;
    EXPECT_EQ(arc_test::TempDir::Read(out / c.file), "contents and more") << c.archive;
    EXPECT_EQ(arc::Stat(out / c.file).times.modified / 10000000, arc::Stat(archive).times.modified / 10000000)
        << c.archive;
    EXPECT_EQ(arc_test::ListTree(out).size(), 1u) << c.archive;
  }
}

}  // namespace
