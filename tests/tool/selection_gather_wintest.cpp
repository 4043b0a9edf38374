// Instances started for one selection of Explorer's find each other and drop together. Threads
// stand in for the instances here (the mutex and the window message work the same between
// threads); the end-to-end scenario selection_instances starts real ones.
#include <windows.h>

#include <future>
#include <thread>

#include "app/SelectionGather.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

using Paths = std::vector<std::wstring>;

TEST(SelectionGather, OneFoldersInstancesBecomeOneDropOthersStayApart) {
  const std::wstring dir = L"C:\\選んだ フォルダ\\", other = L"C:\\other\\";
  std::vector<std::future<Paths>> instances;
  auto start = [&](Paths p) {
    instances.push_back(std::async(std::launch::async, [p] { return GatherSelection(p); }));
  };
  start({dir + L"b.txt"});
  Sleep(200);  // the first is gathering; the others come within the quiet time
  start({dir + L"C Folder"});
  start({dir + L"a.txt"});
  start({other + L"x.txt"});                      // another folder: on its own
  start({dir + L"m.txt", dir + L"n.txt"});        // several on one line: one drop already
  Sleep(300);
  start({dir + L"d.txt"});
  std::vector<Paths> got;
  for (auto& f : instances) got.push_back(f.get());
  EXPECT_EQ(got[0], (Paths{dir + L"a.txt", dir + L"b.txt", dir + L"C Folder", dir + L"d.txt"}));
  EXPECT_EQ(got[1], Paths{});
  EXPECT_EQ(got[2], Paths{});
  EXPECT_EQ(got[3], Paths{other + L"x.txt"});
  EXPECT_EQ(got[4], (Paths{dir + L"m.txt", dir + L"n.txt"}));
  EXPECT_EQ(got[5], Paths{});

  // Once the gatherer has dropped its items, the next one of the folder gathers anew.
  const DWORD before = GetTickCount();
  EXPECT_EQ(GatherSelection({dir + L"e.txt"}), Paths{dir + L"e.txt"});
  EXPECT_GE(GetTickCount() - before, kGatherQuietMs - 50);
}

}  // namespace
}  // namespace tool_test
