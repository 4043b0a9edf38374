// The one conversion between the program's UTF-16 texts and the system's ANSI code page (code
// page 932 on a Japanese system). Every text handed to an archiver DLL, to a Win32 "...A"
// function, to a settings file or to the drop list file goes through ToAnsi; a text that made the
// round trip is used afterwards as it came back (AnsiRoundTrip).
#pragma once

#include <string>

// Characters the code page cannot hold become "?" (no best-fit look-alikes, so such a text can
// never silently name another file); *lossless, when given, tells whether all were kept.
std::string ToAnsi(const std::wstring& text, bool* lossless = nullptr);
std::wstring FromAnsi(const std::string& text);
// FromAnsi(ToAnsi(text)).
std::wstring AnsiRoundTrip(const std::wstring& text);
