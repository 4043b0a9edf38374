// A gtest fixture holding 7-ZIP32.DLL of this build loaded through its real entries, with an owner
// window, and calling SevenZip as the tool does: the command in the ANSI code page, a buffer of
// 32767 spaces.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archivers/common/codepage.h"
#include "tests/common/test_files.h"

namespace arc_test {

class SevenZipDllTest : public ::testing::Test {
 protected:
  using SevenZipFn = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);
  using CheckFn = BOOL(WINAPI*)(LPCSTR, int);
  using VersionFn = WORD(WINAPI*)();

  void SetUp() override {
    dll = LoadLibraryW((BinDir() / L"7-ZIP32.DLL").c_str());
    ASSERT_NE(dll, nullptr) << arc::PathToUtf8(BinDir());
    sevenzip = reinterpret_cast<SevenZipFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZip")));
    check = reinterpret_cast<CheckFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZipCheckArchive")));
    version = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZipGetVersion")));
    ASSERT_TRUE(sevenzip && check && version);
    owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override {
    if (owner) DestroyWindow(owner);
    if (dll) FreeLibrary(dll);
  }
  int Call(const std::string& command_utf8, std::string* buffer_out = nullptr) {
    std::string cmd = arc::Utf8ToAnsi(command_utf8);
    std::string buf(32767, ' ');
    buf.push_back('\0');
    int r = sevenzip(owner, cmd.c_str(), buf.data(), 32767);
    if (buffer_out) *buffer_out = buf.substr(0, buf.find('\0'));
    return r;
  }
  static std::string Win(const std::filesystem::path& p) { return arc::PathToUtf8(p.lexically_normal().make_preferred()); }

  HMODULE dll = nullptr;
  HWND owner = nullptr;
  SevenZipFn sevenzip = nullptr;
  CheckFn check = nullptr;
  VersionFn version = nullptr;
};

}  // namespace arc_test
