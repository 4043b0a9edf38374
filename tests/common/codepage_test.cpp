#include "archivers/common/codepage.h"

#include <gtest/gtest.h>

namespace {

struct Pair {
  const char* utf8;
  const char* cp932;
};

// Code page 932 as Windows maps it: 0x5C is the backslash and 0x8160 is U+FF5E (full-width tilde).
const Pair kPairs[] = {
    {"てぶろ～く", "\x82\xC4\x82\xD4\x82\xEB\x81\x60\x82\xAD"},
    {"～", "\x81\x60"},
    {"\\", "\\"},
    {"C:\\データ\\表.txt", "C:\\\x83\x66\x81\x5B\x83\x5E\\\x95\x5C.txt"},
    {"ｱｲｳｴｵﾞ", "\xB1\xB2\xB3\xB4\xB5\xDE"},                 // half-width katakana: one byte each
    {"①Ⅱ㈱", "\x87\x40\x87\x55\x87\x8A"},                   // NEC special characters
    {"∥－￢", "\x81\x61\x81\x7C\x81\xCA"},                   // where 932 differs from Shift_JIS
    {"ソ能", "\x83\x5C\x94\x5C"},                            // trail byte 0x5C
    {"plain ASCII ~", "plain ASCII ~"},
    {"", ""},
};

TEST(Codepage, Cp932RoundTrips) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.utf8);
    EXPECT_EQ(arc::Cp932ToUtf8(p.cp932), p.utf8);
    bool lossless = false;
    EXPECT_EQ(arc::Utf8ToCp932(p.utf8, &lossless), p.cp932);
    EXPECT_TRUE(lossless);
    // The ANSI code page is 932 natively and in the test prefix.
    EXPECT_EQ(arc::AnsiToUtf8(p.cp932), p.utf8);
    EXPECT_EQ(arc::Utf8ToAnsi(p.utf8), p.cp932);
  }
}

TEST(Codepage, CharactersOutside932BecomeQuestionMarks) {
  const char* texts[] = {"é", "한국", "😀", "a\xEF\xBF\xBD" "b"};
  const char* expect[] = {"?", "??", "?", "a?b"};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i]);
    bool lossless = true;
    EXPECT_EQ(arc::Utf8ToCp932(texts[i], &lossless), expect[i]);
    EXPECT_FALSE(lossless);
  }
  bool lossless = true;
  EXPECT_EQ(arc::Utf8ToCp932("あ\xFF" "い", &lossless), "\x82\xA0?\x82\xA2");  // invalid UTF-8
  EXPECT_FALSE(lossless);
}

TEST(Codepage, BadBytesBecomeReplacementCharacters) {
  // A lone lead byte at the end, a lead byte followed by a byte that is no trail byte, an unused lead.
  EXPECT_EQ(arc::Cp932ToUtf8("a\x82"), "a\xEF\xBF\xBD");
  EXPECT_EQ(arc::Cp932ToUtf8("\x82" "A" "\x82\xA0"), "\xEF\xBF\xBD" "A" "あ");
  std::string s = arc::Cp932ToUtf8("x\xA0y");
  EXPECT_TRUE(arc::IsValidUtf8(s));
  EXPECT_EQ(s.front(), 'x');
  EXPECT_EQ(s.back(), 'y');
}

TEST(Codepage, Validation) {
  EXPECT_TRUE(arc::IsAscii("abc~\\"));
  EXPECT_FALSE(arc::IsAscii("あ"));
  EXPECT_TRUE(arc::IsValidUtf8("てぶろ～く😀"));
  EXPECT_FALSE(arc::IsValidUtf8("\xC0\xAF"));        // overlong "/"
  EXPECT_FALSE(arc::IsValidUtf8("\xED\xA0\x80"));    // surrogate
  EXPECT_FALSE(arc::IsValidUtf8("\xE3\x81"));        // truncated
  EXPECT_FALSE(arc::IsValidUtf8("\x82\xA0"));        // code page 932, not UTF-8
}

TEST(Codepage, PathsRoundTrip) {
  const char* names[] = {"てぶろ～く/表 ソ.txt", "plain.txt", "ｱｲｳ", "😀"};
  for (const char* n : names) EXPECT_EQ(arc::PathToUtf8(arc::PathFromUtf8(n)), n);
#ifdef _WIN32
  EXPECT_EQ(arc::PathFromUtf8("てぶろ").native(), std::wstring(L"\u3066\u3076\u308D"));
#endif
}

}  // namespace
