// The extractor on hand-made archives: what a sound archive gives, and what every kind of damaged or
// hostile one gives (an error code, nothing outside the output folder, no damaged file left behind).
#include <gtest/gtest.h>

#include <random>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/zip/zip.h"
#include "zip_read_util.h"

namespace {

using arc::OverwriteAnswer;
using zip_test::Aes;
using zip_test::Build;
using zip_test::Deflated;
using zip_test::ListTree;
using zip_test::RawEntry;
using zip_test::Stored;
using zip_test::Traditional;
using Tree = std::map<std::string, std::string>;

// The same n and seed give the same string everywhere, because the standard fixes the output
// sequence of std::mt19937. The few repeated words let the text shrink well under deflate, while
// different seeds still give different contents.
std::string Text(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* words[] = {"zip ", "archive ", "てぶろ～く ", "deflate ", "\n", "data ", "0123456789 "};
  std::string s;
  while (s.size() < n) s += words[rng() % 7];
  // The loop can overshoot by part of a word, so the string is cut to exactly n bytes. The cut may
  // split a multi-byte character, which does no harm as long as the text serves as file content
  // compared byte by byte.
  s.resize(n);
  return s;
}

// What a job left behind, copied out because the temporary folder is local to Extract and is gone
// once it returns.
struct Outcome {
  int rc;
  Tree tree;
  std::vector<std::string> asked;
};

// The host comes by reference so that a test can load its passwords and answers first and look at
// it afterwards. Its question list is copied whole, so a host used for a second job would bring
// the first job's questions along.
Outcome Extract(const std::string& bytes, arc::ScriptedJobHost& host, unsigned threads = 0) {
  arc_test::TempDir dir;
  std::filesystem::path archive = dir.Write("in.zip", bytes);
  std::filesystem::path out = dir / "out";
  zip::ExtractOptions opt;
  opt.threads = threads;
  Outcome r;
  r.rc = zip::ExtractAll(archive, out, host, opt);
  r.tree = ListTree(out);
  r.asked = host.asked;
  return r;
}

// For archives that should need no answers: the host has none to give, so an unexpected question
// shows up in the result code or in asked.
Outcome Extract(const std::string& bytes, unsigned threads = 0) {
  arc::ScriptedJobHost host;
  return Extract(bytes, host, threads);
}

TEST(ZipReadExtract, SoundArchiveGivesItsTree) {
  const std::string big = Text(300000, 1);
  RawEntry dd = Deflated("docs/streamed.txt", big);
  dd.descriptor = true;
  RawEntry utf8 = Stored("表/ファイル.txt", "utf8");
  // This name is stored as CP932 bytes and the one above as UTF-8. Both must decode to the same
  // folder, so the expected tree holds a single "表/".
  RawEntry sjis = Stored(arc::Utf8ToCp932("表/漢字.txt"), "sjis");
  RawEntry dir = Stored("empty/", "");
  dir.external = zip::kDosDirectory;
  auto z = Build({Stored("a.txt", "hello"), Deflated("docs/b.txt", big), dd, utf8, sjis, dir,
                  Stored("zero", "")},
                 "archive comment");
  Outcome r = Extract(z.bytes);
  EXPECT_EQ(r.rc, arc::kOk);
  // Keys are UTF-8 paths; a folder ends in a slash and has empty content. "docs/" and "表/" have no
  // entry of their own in the archive and appear because files inside them need them, while "zero"
  // shows that an empty file is not taken for a folder.
  EXPECT_EQ(r.tree, (Tree{{"a.txt", "hello"},
                          {"docs/", ""},
                          {"docs/b.txt", big},
                          {"docs/streamed.txt", big},
                          {"empty/", ""},
                          {"zero", ""},
                          {"表/", ""},
                          {"表/ファイル.txt", "utf8"},
                          {"表/漢字.txt", "sjis"}}));
  EXPECT_TRUE(r.asked.empty());
}

TEST(ZipReadExtract, DosTimeIsRestored) {
  arc_test::TempDir dir;
  RawEntry e = Stored("t.txt", "x");
  // The year since 1980 sits from bit 9 up, the month from bit 5, the day in the low five bits: 39
  // << 9 | 7 << 5 | 14 = 0x4EEE.
  e.dos_date = (2019 - 1980) << 9 | 7 << 5 | 14;  // 2019-07-14
  // Seconds are kept in units of two, so an even value is needed for an exact round trip: 13 << 11
  // | 45 << 5 | 15 = 0x6DAF.
  e.dos_time = 13 << 11 | 45 << 5 | 30 / 2;       // 13:45:30
  std::filesystem::path archive = dir.Write("in.zip", Build({e}).bytes);
  arc::ScriptedJobHost host;
  ASSERT_EQ(zip::ExtractAll(archive, dir / "out", host), arc::kOk);
  // The expected value goes through the same DOS conversion helper, so no absolute file time has
  // to be written into the test.
  EXPECT_EQ(arc::Stat(dir / "out/t.txt").times.modified, arc::DosToFileTime(e.dos_date, e.dos_time));
}

// Each archive is broken in one way; the good entry beside it (when there is one) still comes out.
TEST(ZipReadExtract, DamagedAndHostileInput) {
  const std::string text = Text(5000, 2);
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
    Tree tree;
  };
  std::vector<Case> cases;
  // The bad entry goes first, so good.txt can only come out if the job carries on after the
  // failure.
  auto with_good = [&](RawEntry bad) { return Build({bad, Stored("good.txt", "good")}).bytes; };
  const Tree good{{"good.txt", "good"}};
  {
    RawEntry e = Stored("bad.txt", text);
    // One flipped bit in the recorded CRC leaves data and sizes consistent, so only the checksum
    // comparison can object. The deflate case below flips the top bit instead, so a comparison of
    // the low half alone would not pass both.
    e.crc ^= 1;
    cases.push_back({"stored CRC mismatch", with_good(e), arc::kErrCrc, good});
  }
  {
    RawEntry e = Deflated("bad.txt", text);
    e.crc ^= 0x80000000u;
    cases.push_back({"deflate CRC mismatch", with_good(e), arc::kErrCrc, good});
  }
  {
    RawEntry e = Deflated("bad.txt", text);
    e.usize = 100;  // declared smaller than the data: output is bounded to it
    cases.push_back({"more data than declared", with_good(e), arc::kErrDamaged, good});
  }
  {
    RawEntry e = Deflated("bad.txt", text);
    e.usize = 0xFFFFFFF0u;  // far beyond what this much deflate data can give
    cases.push_back({"huge declared size", with_good(e), arc::kErrDamaged, good});
  }
  {
    // A mebibyte of one letter deflates to roughly a kilobyte, yet the entry declares 4096 bytes.
    // Extraction has to stop at the declared size rather than write whatever the stream yields.
    RawEntry e = Deflated("bad.txt", std::string(1 << 20, 'a'));
    e.usize = 4096;
    cases.push_back({"bomb beyond its declared size", with_good(e), arc::kErrDamaged, good});
  }
  {
    RawEntry e = Stored("bad.txt", text);
    // Stored data has equal compressed and uncompressed sizes by definition; here 5010 bytes are
    // declared for 5000 present.
    e.usize = text.size() + 10;
    cases.push_back({"stored sizes disagree", with_good(e), arc::kErrDamaged, good});
  }
  {
    RawEntry e = Deflated("bad.txt", text);
    // A flipped byte alone might still decode to the right length and fail only on the CRC.
    // Dropping the last 40 bytes as well takes the end of the stream away, which makes this
    // structural damage.
    e.data[e.data.size() / 2] ^= 0x55;
    e.data.resize(e.data.size() - 40);
    cases.push_back({"corrupt deflate stream", with_good(e), arc::kErrDamaged, good});
  }
  {
    RawEntry e = Stored("bad.txt", text);
    // The bytes are plain stored text; the method number alone must get the entry refused, before
    // anything tries to decode it.
    e.method = zip::kMethodBzip2;
    cases.push_back({"bzip2", with_good(e), arc::kErrUnsupported, good});
  }
  for (uint16_t m : {zip::kMethodLzma, zip::kMethodPpmd, zip::kMethodZstd, zip::kMethodDeflate64, zip::kMethodXz}) {
    RawEntry e = Stored("bad.txt", text);
    e.method = m;
    cases.push_back({"other method", with_good(e), arc::kErrUnsupported, good});
  }
  {
    RawEntry a = Stored("a.txt", text), b = Stored("b.txt", text);
    // Not even a.txt is expected, although its own central entry is correct: overlapping records
    // condemn the whole archive, unlike the cases above where only one entry fails.
    b.offset_override = 0;  // both central entries share one local record (overlap bomb)
    cases.push_back({"shared local record", Build({a, b}).bytes, arc::kErrDamaged, {}});
  }
  {
    RawEntry a = Stored("a.txt", text);
    // Both sizes are set to 6000, so they agree with each other and the stored-size check cannot
    // be what catches this. Only comparing the end of the data with the start of the directory
    // can.
    a.explicit_sizes = true;
    a.csize = text.size() + 1000;  // runs into the central directory
    a.usize = text.size() + 1000;
    cases.push_back({"data runs into the directory", Build({a}).bytes, arc::kErrDamaged, {}});
  }
  {
    RawEntry a = Stored("a.txt", text);
    a.offset_override = 1 << 30;
    cases.push_back({"offset past the end", Build({a}).bytes, arc::kErrDamaged, {}});
  }
  {
    std::string z = with_good(Stored("bad.txt", text));
    // The central directory is untouched, so both entries are still listed and only the one whose
    // local record does not match is lost.
    z[0] = 'X';  // local signature of the first entry
    cases.push_back({"bad local signature", z, arc::kErrDamaged, good});
  }
  {
    std::string z = Build({Stored("a.txt", text)}).bytes;
    // Cut off: it starts as a ZIP archive, so it is a damaged one, not "not an archive".
    cases.push_back({"truncated in the data", z.substr(0, 1000), arc::kErrDamaged, {}});
    // Without a comment the end record is 22 bytes, so this cut leaves 17 of them and no complete
    // record to find.
    cases.push_back({"truncated in the end record", z.substr(0, z.size() - 5), arc::kErrDamaged, {}});
    cases.push_back({"only a local signature", z.substr(0, 4), arc::kErrDamaged, {}});
    std::string more = z;
    // The end record is the last 22 bytes. The count for this disk is at its offset 8 (22 - 14)
    // and the total at offset 10 (22 - 12), so both must change to stay in agreement. Nine central
    // headers need at least 9 * 46 = 414 bytes, but the directory has 46 + 5 = 51.
    more[more.size() - 14] = 9;  // entry count 9 in a directory with room for one
    more[more.size() - 12] = 9;
    cases.push_back({"count larger than the directory", more, arc::kErrDamaged, {}});
    cases.push_back({"not a zip at all", std::string(5000, 'x'), arc::kErrNotArchive, {}});
  }
  // A name that would leave the destination is skipped; one Windows cannot hold comes out renamed.
  for (const char* name : {"../evil.txt", "/abs.txt", "C:/drive.txt", "a/../../up.txt", "..\\back.txt",
                           "\\\\server\\share\\x"}) {
    // The skipped entry decides the result code, but good.txt behind it must still be extracted.
    // The backslash forms are here because they count as separators too.
    cases.push_back({name, with_good(Stored(name, "evil")), arc::kErrUnsafeName, good});
  }
  const std::pair<const char*, const char*> renamed[] = {
      {"C:drive.txt", "C_drive.txt"}, {"CON", "_CON"}, {"aux.txt", "_aux.txt"}, {"a.txt:stream", "a.txt_stream"},
      {"a/ /b", "a/_/b"}};
  for (const auto& [name, mapped] : renamed) {
    Tree tree = good;
    tree[mapped] = "evil";
    // This is the only mapped name with folders in it, so its two parents have to be added to the
    // expected tree.
    if (std::string(mapped) == "a/_/b") tree["a/"] = tree["a/_/"] = "";
    cases.push_back({name, with_good(Stored(name, "evil")), arc::kOk, tree});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arc_test::TempDir dir;
    // Archive and output sit one level down, so an entry that climbs out of "sub/out" lands in a
    // place the last loop lists: "../evil.txt" would show up as "sub/evil.txt".
    std::filesystem::path archive = dir.Write("sub/in.zip", c.bytes);
    arc::ScriptedJobHost host;
    EXPECT_EQ(zip::ExtractAll(archive, dir / "sub/out", host), c.rc) << arc::ErrorName(c.rc);
    EXPECT_EQ(ListTree(dir / "sub/out"), c.tree);
    // Nothing landed beside the output folder or above it.
    for (const auto& [name, data] : ListTree(dir.path()))
      EXPECT_TRUE(name == "sub/" || name == "sub/in.zip" || name.rfind("sub/out/", 0) == 0) << name;
  }
}

TEST(ZipReadExtract, TraditionalEncryption) {
  const std::string text = Text(20000, 3);
  auto z = Build({Traditional(Deflated("secret.txt", text), "pass word"), Traditional(Stored("s2.txt", "two"), "pass word"),
                  Stored("plain.txt", "plain")});
  {
    arc::ScriptedJobHost host;
    // The answers are used in order: the first is rejected for secret.txt, and the second opens
    // it.
    host.passwords = {"wrong", "pass word"};
    Outcome r = Extract(z.bytes, host);
    EXPECT_EQ(r.rc, arc::kOk);
    EXPECT_EQ(r.tree, (Tree{{"secret.txt", text}, {"s2.txt", "two"}, {"plain.txt", "plain"}}));
    // Asked once, told it was wrong once; the second entry reuses the password.
    EXPECT_EQ(r.asked, (std::vector<std::string>{"password secret.txt", "password-retry secret.txt"}));
  }
  {
    arc::ScriptedJobHost host;  // no answers: the user cancels the question
    Outcome r = Extract(z.bytes, host);
    EXPECT_EQ(r.rc, arc::kErrCancelled);
    // The folder may hold other files after a cancel; what matters here is that the entry whose
    // password was refused left nothing.
    EXPECT_EQ(r.tree.count("secret.txt"), 0u);
  }
}

TEST(ZipReadExtract, CodePagePasswordIsTried) {
  // Windows tools encrypt with the ANSI bytes of the password; the host gives UTF-8.
  auto z = Build({Traditional(Stored("s.txt", "sjis"), arc::Utf8ToCp932("秘密"))});
  arc::ScriptedJobHost host;
  // One answer is all there is, so success also shows that the CP932 form is tried without asking
  // a second time.
  host.passwords = {"秘密"};
  Outcome r = Extract(z.bytes, host);
  EXPECT_EQ(r.rc, arc::kOk);
  EXPECT_EQ(r.tree, (Tree{{"s.txt", "sjis"}}));
}

TEST(ZipReadExtract, WinZipAes) {
  const std::string text = Text(70000, 4);
  // In the WinZip scheme strengths 1, 2 and 3 mean AES-128, AES-192 and AES-256. Version 1 keeps
  // the real CRC in the entry, and version 2 leaves it zero and relies on the authentication code
  // alone.
  for (int strength : {1, 2, 3}) {
    for (uint16_t version : {1, 2}) {
      SCOPED_TRACE(strength * 10 + version);
      auto z = Build({Aes(Deflated("a.txt", text), "secret", strength, version), Aes(Stored("b.txt", "bee"), "secret", strength, version)});
      arc::ScriptedJobHost host;
      host.passwords = {"nope", "secret"};
      Outcome r = Extract(z.bytes, host);
      EXPECT_EQ(r.rc, arc::kOk);
      EXPECT_EQ(r.tree, (Tree{{"a.txt", text}, {"b.txt", "bee"}}));
      // Two questions in total, the wrong answer and the right one, both for a.txt; b.txt must
      // reuse the accepted password.
      EXPECT_EQ(r.asked.size(), 2u);
    }
  }
}

TEST(ZipReadExtract, AesAuthenticationFailureLeavesNoFile) {
  RawEntry e = Aes(Deflated("a.txt", Text(5000, 5)), "secret");
  // The salt (at most 16 bytes) and the 2-byte password check come first, so offset 40 lies beyond
  // them. The password is still accepted, and the damage surfaces only while decoding or
  // authenticating.
  e.data[40] ^= 1;  // inside the encrypted data
  auto z = Build({e});
  arc::ScriptedJobHost host;
  host.passwords = {"secret", "secret"};  // asked again after the failure; the same answer settles it
  Outcome r = Extract(z.bytes, host);
  // Either code is right: the changed byte may break the deflate stream first, or the
  // authentication check may be what fails.
  EXPECT_TRUE(r.rc == arc::kErrCrc || r.rc == arc::kErrDamaged) << arc::ErrorName(r.rc);
  EXPECT_TRUE(r.tree.empty());
}

TEST(ZipReadExtract, OverwriteAnswers) {
  auto z = Build({Stored("a.txt", "new a"), Stored("b.txt", "new b"), Stored("c.txt", "new c")});
  struct Case {
    std::vector<OverwriteAnswer> answers;
    int rc;
    Tree tree;
    size_t questions;
  };
  // a.txt and b.txt already exist and c.txt does not, so at most two questions can come up, and a
  // to-all answer cuts them to one. A declined file makes the engine return kErrSkipped, whereas
  // the DLL test OverwriteIsAsked expects kOk for the same choice.
  const Case cases[] = {
      {{OverwriteAnswer::kYes, OverwriteAnswer::kYes}, arc::kOk, {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}}, 2},
      {{OverwriteAnswer::kNo, OverwriteAnswer::kYes}, arc::kErrSkipped, {{"a.txt", "old a"}, {"b.txt", "new b"}, {"c.txt", "new c"}}, 2},
      {{OverwriteAnswer::kYesToAll}, arc::kOk, {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}}, 1},
      {{OverwriteAnswer::kNoToAll}, arc::kErrSkipped, {{"a.txt", "old a"}, {"b.txt", "old b"}, {"c.txt", "new c"}}, 1},
      // Cancel: the job ends before anything is written, the new c.txt included.
      {{OverwriteAnswer::kCancel}, arc::kErrCancelled, {{"a.txt", "old a"}, {"b.txt", "old b"}}, 1},
  };
  for (const Case& c : cases) {
    arc_test::TempDir dir;
    std::filesystem::path archive = dir.Write("in.zip", z.bytes);
    dir.Write("out/a.txt", "old a");
    dir.Write("out/b.txt", "old b");
    arc::ApplyMetadata(dir / "out/b.txt", {}, zip::kDosReadOnly);  // a read-only file is replaced too
    arc::ScriptedJobHost host;
    host.overwrite_answers = c.answers;
    EXPECT_EQ(zip::ExtractAll(archive, dir / "out", host), c.rc);
    EXPECT_EQ(ListTree(dir / "out"), c.tree);
    EXPECT_EQ(host.asked.size(), c.questions);
  }
}

TEST(ZipReadExtract, DuplicateNamesAsk) {
  // The output folder starts out empty, so the clash is between two entries of the same archive:
  // the second must be checked against what the first one put there.
  auto z = Build({Stored("d.txt", "first"), Stored("d.txt", "second")});
  arc::ScriptedJobHost host;
  host.overwrite_answers = {OverwriteAnswer::kYes};
  Outcome r = Extract(z.bytes, host);
  EXPECT_EQ(r.rc, arc::kOk);
  EXPECT_EQ(r.tree, (Tree{{"d.txt", "second"}}));
  EXPECT_EQ(r.asked.size(), 1u);
}

// Names from Unix: each comes out under the name Windows can hold and is listed; a climbing entry
// among them is skipped and named, the rest still come out; two names made one meet the question.
TEST(ZipReadExtract, NamesWindowsCannotHoldAreRenamedAndListed) {
  // No platform guard here: the renaming is expected from a native build too, where a colon or
  // question mark would be legal. "a:b.txt" becomes "a_b.txt" and so meets the real "a_b.txt"
  // behind it.
  auto z = Build({Stored("man/Dpkg::BuildTypes.3perl.gz", "perl"), Stored("../up.txt", "evil"),
                  Stored("what?.txt", "q"), Stored("a:b.txt", "first"), Stored("a_b.txt", "second"),
                  Stored("CON.txt", "con")});
  arc::ScriptedJobHost host;
  // Answering no keeps the content of the renamed entry, "first", since it came earlier in the
  // archive.
  host.overwrite_answers = {OverwriteAnswer::kNo};
  arc_test::TempDir dir;
  // Two things go wrong in this job, a skipped unsafe name and a declined overwrite; the unsafe
  // name is the one reported.
  EXPECT_EQ(zip::ExtractAll(dir.Write("in.zip", z.bytes), dir / "out", host), arc::kErrUnsafeName);
  EXPECT_EQ(ListTree(dir / "out"), (Tree{{"man/", ""},
                                         {"man/Dpkg__BuildTypes.3perl.gz", "perl"},
                                         {"what_.txt", "q"},
                                         {"a_b.txt", "first"},
                                         {"_CON.txt", "con"}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "up.txt"));
  EXPECT_EQ(host.asked.size(), 1u);  // a_b.txt after a:b.txt
  // Notes follow archive order. The declined a_b.txt gets none, because it was neither renamed nor
  // skipped for its name.
  EXPECT_EQ(host.notes, (std::vector<std::string>{"renamed: man/Dpkg::BuildTypes.3perl.gz -> man/Dpkg__BuildTypes.3perl.gz",
                                                  "skipped: ../up.txt", "renamed: what?.txt -> what_.txt",
                                                  "renamed: a:b.txt -> a_b.txt", "renamed: CON.txt -> _CON.txt"}));
  // Renamed only: the job succeeded.
  arc::ScriptedJobHost quiet;
  EXPECT_EQ(zip::ExtractAll(dir.Write("r.zip", Build({Stored("x:y", "xy")}).bytes), dir / "r", quiet), arc::kOk);
  EXPECT_EQ(ListTree(dir / "r"), (Tree{{"x_y", "xy"}}));
}

TEST(ZipReadExtract, ParallelGivesTheSameTree) {
  std::vector<RawEntry> entries;
  // Files are spread over folders d0 to d6, so parallel workers need the same folders. Sizes and
  // seeds depend on i, so data that ended up under another entry's name would show in the
  // comparison.
  for (int i = 0; i < 120; ++i) {
    std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    entries.push_back(i % 3 ? Deflated(name, Text(20000 + i * 37, i)) : Stored(name, Text(3000 + i, i)));
  }
  // Entry 50 is "d1/f50.txt" (50 % 7 = 1) and deflated (50 % 3 = 2).
  entries[50].crc ^= 1;  // one damaged entry among them
  auto z = Build(entries);
  Outcome one = Extract(z.bytes, 1u);
  Outcome many = Extract(z.bytes, 8u);
  EXPECT_EQ(one.rc, arc::kErrCrc);
  EXPECT_EQ(many.rc, arc::kErrCrc);
  EXPECT_EQ(one.tree.count("d1/f50.txt"), 0u);
  // 120 entries less the damaged one, plus the seven folders: 126.
  EXPECT_EQ(one.tree.size(), 120u - 1 + 7);
  EXPECT_EQ(one.tree, many.tree);
}

TEST(ZipReadExtract, CancelFromTheProgressWindow) {
  auto z = Build({Deflated("a.txt", Text(600000, 6)), Stored("b.txt", "b")});
  arc::ScriptedJobHost host;
  // The flag is set before the job starts, so a.txt must never be finished; a partly written one
  // must not remain either.
  host.cancel = true;
  Outcome r = Extract(z.bytes, host, 1);
  EXPECT_EQ(r.rc, arc::kErrCancelled);
  EXPECT_EQ(r.tree.count("a.txt"), 0u);
}

// Well-formed ZIPs, and files that start as one (extracting those names their damage).
TEST(ZipReadCheck, ZipsAndFilesThatStartAsOne) {
  arc_test::TempDir dir;
  std::string z = Build({Stored("a", "a")}).bytes;
  EXPECT_TRUE(zip::CheckArchive(dir.Write("ok.zip", z)));
  // An archive with no entries is just the 22-byte end record, with no local signature at its
  // start, and still counts as a ZIP.
  EXPECT_TRUE(zip::CheckArchive(dir.Write("empty.zip", Build({}).bytes)));
  // The 11 stub bytes shift everything behind them, so the offsets recorded in the archive are 11
  // too low and the file does not begin with a ZIP signature. It has to be recognised from its end
  // record.
  EXPECT_TRUE(zip::CheckArchive(dir.Write("sfx.exe", "MZ stub...." + z)));
  EXPECT_FALSE(zip::CheckArchive(dir.Write("text.txt", "just text")));
  EXPECT_TRUE(zip::CheckArchive(dir.Write("cut.zip", z.substr(0, z.size() - 3))));
  // The first 20 bytes break off inside the local header and the directory is missing altogether;
  // the signature at the start is enough for the check.
  EXPECT_TRUE(zip::CheckArchive(dir.Write("nocd.zip", z.substr(0, 20) + z.substr(z.size() - 22))));
  // The stub hides the local signature and the cut spoils the end record, so neither sign of a ZIP
  // is left.
  EXPECT_FALSE(zip::CheckArchive(dir.Write("cut-sfx.exe", "MZ stub...." + z.substr(0, z.size() - 3))));
  EXPECT_FALSE(zip::CheckArchive(dir.Mkdir("folder.zip")));
  EXPECT_FALSE(zip::CheckArchive(dir / "missing.zip"));
}

}  // namespace

namespace {

// An archive past 4 GiB with ZIP64 records: a 5 GiB stored entry (a hole in a sparse file) and a
// small entry behind it. The check and the directory read only the tail; the small entry's data is
// found at its 64-bit offset.
TEST(ZipReadZip64, EntriesPastFourGiB) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a sparse file";
#else
  arc_test::TempDir dir;
  // 5,368,709,120 bytes, past the 4,294,967,295 that a 32-bit field can hold. The ull suffix makes
  // the shift happen in 64 bits.
  const uint64_t big = 5ull << 30;
  std::string out;
  // Appends a local header to out. Both 32-bit sizes are set to all ones, which sends the reader
  // to the ZIP64 extra field for the real values.
  auto local = [&](const std::string& name, uint64_t size, uint32_t crc) {
    zip::Append32(&out, zip::kSigLocal);
    zip::Append16(&out, 45);
    zip::Append16(&out, 0);
    zip::Append16(&out, 0);
    zip::Append16(&out, 0x6000);
    zip::Append16(&out, 0x5021);
    zip::Append32(&out, crc);
    zip::Append32(&out, 0xFFFFFFFFu);
    zip::Append32(&out, 0xFFFFFFFFu);
    zip::Append16(&out, static_cast<uint16_t>(name.size()));
    // Length of the extra field: a 4-byte header plus two 8-byte sizes.
    zip::Append16(&out, 20);
    out += name;
    zip::Append16(&out, zip::kExtraZip64);
    zip::Append16(&out, 16);
    zip::Append64(&out, size);
    zip::Append64(&out, size);
  };
  std::string cd;
  // Appends the matching central header to cd, kept apart from out because the directory has to
  // follow all the file data. Here the local offset is saturated as well, so the extra field
  // carries three values.
  auto central = [&](const std::string& name, uint64_t size, uint32_t crc, uint64_t offset) {
    zip::Append32(&cd, zip::kSigCentral);
    zip::Append16(&cd, 45);
    zip::Append16(&cd, 45);
    zip::Append16(&cd, 0);
    zip::Append16(&cd, 0);
    zip::Append16(&cd, 0x6000);
    zip::Append16(&cd, 0x5021);
    zip::Append32(&cd, crc);
    zip::Append32(&cd, 0xFFFFFFFFu);
    zip::Append32(&cd, 0xFFFFFFFFu);
    zip::Append16(&cd, static_cast<uint16_t>(name.size()));
    zip::Append16(&cd, 28);
    zip::Append16(&cd, 0);
    zip::Append16(&cd, 0);
    zip::Append16(&cd, 0);
    zip::Append32(&cd, 0);
    zip::Append32(&cd, 0xFFFFFFFFu);
    cd += name;
    zip::Append16(&cd, zip::kExtraZip64);
    zip::Append16(&cd, 24);
    // The order is fixed by the format: uncompressed size, compressed size, then local offset,
    // each present because its 32-bit field above is saturated.
    zip::Append64(&cd, size);
    zip::Append64(&cd, size);
    zip::Append64(&cd, offset);
  };
  local("big.bin", big, 0);
  // The first header takes 30 + 7 + 20 = 57 bytes, so the second record starts at 57 +
  // 5,368,709,120 = 5,368,709,177.
  const uint64_t big_data = out.size();
  const uint64_t second = big_data + big;
  std::string tail;
  // Moves the first header into tail and leaves out empty. From here on, out holds what belongs at
  // file offset second, so a position in the file is second plus a position in out.
  out.swap(tail);
  local("after.txt", 4, zip_test::Crc("tail"));
  out += "tail";
  central("big.bin", big, 0, 0);
  central("after.txt", 4, zip_test::Crc("tail"), second);
  // Must be taken before cd is appended: at this point out holds only the second header and its
  // four data bytes.
  const uint64_t cd_offset = second + out.size();
  const uint64_t eocd64 = cd_offset + cd.size();
  out += cd;
  zip::Append32(&out, zip::kSigZip64Eocd);
  // The size field leaves out the signature and itself: 56 - 12 = 44.
  zip::Append64(&out, 44);
  zip::Append16(&out, 45);
  zip::Append16(&out, 45);
  zip::Append32(&out, 0);
  zip::Append32(&out, 0);
  zip::Append64(&out, 2);
  zip::Append64(&out, 2);
  zip::Append64(&out, cd.size());
  zip::Append64(&out, cd_offset);
  zip::Append32(&out, zip::kSigZip64Locator);
  zip::Append32(&out, 0);
  // The locator has a fixed size and sits right before the classic end record, so a reader working
  // back from the tail finds it and follows this offset to the ZIP64 record.
  zip::Append64(&out, eocd64);
  zip::Append32(&out, 1);
  zip::Append32(&out, zip::kSigEocd);
  zip::Append16(&out, 0);
  zip::Append16(&out, 0);
  // Counts, size and offset are all saturated, so a reader that ignores the ZIP64 records cannot
  // get a usable directory from this one.
  zip::Append16(&out, 0xFFFF);
  zip::Append16(&out, 0xFFFF);
  zip::Append32(&out, 0xFFFFFFFFu);
  zip::Append32(&out, 0xFFFFFFFFu);
  zip::Append16(&out, 0);
  const std::filesystem::path path = dir / "big.zip";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    // Seeking past the end and writing there leaves a gap that reads as zeros, so the 5 GiB need
    // not be written out.
    f.seekp(static_cast<std::streamoff>(second));
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
  }
  ASSERT_EQ(std::filesystem::file_size(path), second + out.size());
  EXPECT_TRUE(zip::CheckArchive(path));
  arc::FileSource src(path);
  zip::Archive ar;
  ASSERT_EQ(zip::ReadCentralDirectory(src, &ar), arc::kOk);
  ASSERT_EQ(ar.entries.size(), 2u);
  EXPECT_TRUE(ar.zip64);
  EXPECT_EQ(ar.entries[0].uncompressed_size, big);
  EXPECT_EQ(ar.entries[1].local_offset, second);
  // Keeps the decoded bytes in memory. Begin empties the buffer so that output started over does
  // not follow earlier bytes.
  struct Collect : zip::Sink {
    std::string got;
    int Begin() override { got.clear(); return arc::kOk; }
    int Write(const uint8_t* p, size_t n) override { got.append(reinterpret_cast<const char*>(p), n); return arc::kOk; }
  } sink;
  // There is no host to ask, which is enough because the entry is not encrypted.
  zip::PasswordBroker none(nullptr);
  // Only the small entry is decoded; reading the first would mean going through 5 GiB. An offset
  // cut to 32 bits would point to 1,073,741,881, inside the gap, where there is no local header.
  EXPECT_EQ(zip::DecodeEntry(src, ar.entries[1], none, sink, nullptr), arc::kOk);
  EXPECT_EQ(sink.got, "tail");
#endif
}

}  // namespace

namespace {

// A directory too large for the memory a job may take is refused with 0x800F: by its declared count
// and size before it is read, and one whose 16-bit count wrapped (70,000 entries declared as 4,464)
// once its entries pass the budget. Within the budget it is read.
TEST(ZipReadLimits, DirectoryIsMeasuredAgainstTheMemoryBudget) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 70000; ++i) entries.push_back(Stored("f" + std::to_string(i), ""));
  const auto wrapped = Build(entries);
  // Must come after wrapped is built, since it cuts down the same vector: the first 10,000 entries
  // serve for the archive whose count fits in 16 bits.
  entries.resize(10000);
  const auto plain = Build(entries);
  for (const auto* z : {&plain, &wrapped}) {
    const size_t count = z == &plain ? 10000 : 70000;
    SCOPED_TRACE(count);
    arc::MemorySource src(z->bytes);
    zip::Archive a;
    zip::ReadLimits limits;
    // The first read gets a budget far above the need, because the directory size it returns is
    // used to work out the exact limit.
    limits.memory_budget = 8ull << 30;
    ASSERT_EQ(zip::ReadCentralDirectory(src, &a, limits), arc::kOk);
    ASSERT_EQ(a.entries.size(), count);
    // Computed before the archive object is read into again, so the refused reads below cannot
    // affect it.
    const uint64_t needed = zip::DirectoryMemory(count, a.cd_size);
    // One byte short must already be refused, and exactly the needed amount accepted further down,
    // which pins the limit as inclusive.
    for (const uint64_t budget : {needed - 1, needed / 2}) {
      limits.memory_budget = budget;
      EXPECT_EQ(zip::ReadCentralDirectory(src, &a, limits), arc::kErrLimit) << budget;
    }
    limits.memory_budget = needed;
    EXPECT_EQ(zip::ReadCentralDirectory(src, &a, limits), arc::kOk);
  }
}

}  // namespace
