/*
 * Pins down the quoting rules of the command strings: SplitArgs cuts a string into arguments,
 * QuoteArg writes one argument so that SplitArgs gives it back, and FolderArg trims the separators
 * at a folder's end. A quote is escaped by doubling it, never by a backslash, so a folder ending
 * in a backslash can stand in quotes. QuoteArg is checked through SplitArgs, so a change to the
 * rules of one must be matched in the other.
 */
#include "archivers/common/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* command;
  std::vector<std::string> args;
  // One flag per case is enough: an open quote takes in the rest of the string, so only the last
  // argument can be unterminated.
  bool last_unterminated = false;
};

std::vector<std::string> Texts(const std::vector<arc::Arg>& args) {
  std::vector<std::string> out;
  for (const arc::Arg& a : args) out.push_back(a.text);
  return out;
}

TEST(SplitArgs, Table) {
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"a\tb\t\tc", {"a", "b", "c"}},
      // A backslash is literal, also before the closing quote.
      {R"(a "C:\tev\r.tev" "C:\data\" "report.txt")", {"a", R"(C:\tev\r.tev)", R"(C:\data\)", "report.txt"}},
      {R"("C:\data\"x)", {R"(C:\data\x)"}},
      {R"(\\server\share\ "\\?\C:\x")", {R"(\\server\share\)", R"(\\?\C:\x)"}},
      // Empty quoted arguments.
      {R"("" "")", {"", ""}},
      {R"(-P "")", {"-P", ""}},
      // Doubled quotes inside quotes are one quote.
      {R"(-P "a ""b"" c")", {"-P", R"(a "b" c)"}},
      {R"("""")", {R"(")"}},
      {R"(-P """")", {"-P", R"(")"}},
      {R"("x""" y)", {R"(x")", "y"}},
      // Quoted and unquoted parts next to each other form one argument.
      {R"(-o"C:\a b" x)", {R"(-oC:\a b)", "x"}},
      {R"("-oC:\a b")", {R"(-oC:\a b)"}},
      {R"(a"b c"d e)", {"ab cd", "e"}},
      {R"("a"b"c")", {"abc"}},
      {"\"tab\tinside\"", {"tab\tinside"}},
      // Japanese (code page 932, with a 0x5C trail byte in 表) is split byte-wise without harm.
      {"a \"\x95\x5C \x83\x5E\" \x95\x5C", {"a", "\x95\x5C \x83\x5E", "\x95\x5C"}},
      // Unterminated quotes run to the end.
      {R"(a "b c)", {"a", "b c"}, true},
      {R"(-P "x"" y)", {"-P", R"(x" y)"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<arc::Arg> got = arc::SplitArgs(c.command);
    EXPECT_EQ(Texts(got), c.args);
    // Runs over the arguments received, since the comparison above does not stop the test when the
    // counts differ.
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].unterminated, c.last_unterminated && i + 1 == got.size()) << i;
  }
}

// The range from begin to end covers the raw spelling, quotes included, with end exclusive: the
// second argument spans bytes 4 to 10, while text holds the unquoted form.
TEST(SplitArgs, OffsetsAndQuotedFlag) {
  const std::string cmd = R"(  x "-P a" -o"b c"  "")";
  std::vector<arc::Arg> a = arc::SplitArgs(cmd);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(cmd.substr(a[0].begin, a[0].end - a[0].begin), "x");
  EXPECT_FALSE(a[0].quoted);
  EXPECT_EQ(cmd.substr(a[1].begin, a[1].end - a[1].begin), R"("-P a")");
  EXPECT_TRUE(a[1].quoted);
  EXPECT_EQ(cmd.substr(a[2].begin, a[2].end - a[2].begin), R"(-o"b c")");
  EXPECT_EQ(cmd.substr(a[3].begin, a[3].end - a[3].begin), R"("")");
  EXPECT_TRUE(a[3].quoted);
  EXPECT_EQ(a[3].text, "");
}

TEST(QuoteArg, RoundTrips) {
  const char* texts[] = {"", "plain", "with blank", "tab\there", R"(q"uote)", R"("")", R"(C:\data\)",
                         R"(a "b" c)", "\"", "\x95\x5C \x83\x5E"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    // The neighbours x and y show that the quoted text neither splits nor runs into what follows;
    // an empty text must still count as an argument.
    std::string cmd = "x " + arc::QuoteArg(t) + " y";
    std::vector<arc::Arg> a = arc::SplitArgs(cmd);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].text, t);
    EXPECT_FALSE(a[1].unterminated);
  }
  EXPECT_EQ(arc::QuoteArg("plain"), "plain");
  // The three closing quotes are the doubled inner one and the outer one.
  EXPECT_EQ(arc::QuoteArg(R"(a "b")"), R"("a ""b""")");
}

// A drive root keeps or gains its separator, because "D:" alone means the current folder of that
// drive.
TEST(FolderArg, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(D:\out\\)", R"(D:\out)"}, {"D:/out//", "D:/out"}, {R"(D:\)", R"(D:\)"}, {R"(D:\\)", R"(D:\)"},
      {"D:", R"(D:\)"},              {R"(\)", R"(\)"},      {R"(\\)", R"(\)"},     {"out", "out"},
      {"", ""},                       {R"(\\server\share\)", R"(\\server\share)"},
  };
  for (const auto& c : cases) EXPECT_EQ(arc::FolderArg(c.in), c.out) << c.in;
}

}  // namespace
