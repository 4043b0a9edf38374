// Text conversions. Inside the engines names are UTF-8; on disk they are std::filesystem::path
// (UTF-16 on Windows). The command strings arrive in the system's ANSI code page; archive names
// without a UTF-8 mark are code page 932.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arc {

// Code page 932 (Shift_JIS with the Microsoft extensions) <-> UTF-8. Bytes that do not decode
// become U+FFFD; characters 932 cannot hold become '?' and clear *lossless.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8, bool* lossless = nullptr);

// The system's ANSI code page (GetACP on Windows; 932 natively, the tool's code page) <-> UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8, bool* lossless = nullptr);

bool IsAscii(std::string_view text);
bool IsValidUtf8(std::string_view text);

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace arc
