/*
 * Converts in two passes: a first call only measures, a second fills a string of exactly that
 * size.
 */
#include "form/Ansi.h"

#include <windows.h>

std::string ToAnsi(const std::wstring& text, bool* lossless) {
  if (lossless) *lossless = true;
  // The Win32 call fails on a zero length, so empty text returns early, already marked lossless.
  if (text.empty()) return {};
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                              nullptr, 0, "?", &usedDefault);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      out.data(), n, "?", &usedDefault);
  // One replaced character is enough: on code page 932 "é" becomes "?" and this gives false.
  if (lossless) *lossless = !usedDefault;
  return out;
}

std::wstring FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::wstring AnsiRoundTrip(const std::wstring& text) { return FromAnsi(ToAnsi(text)); }
