// The version dialog `Version`: the program's name and version, and the download page, which a
// click on its address opens in the user's web browser.
#pragma once

#include <windows.h>

#include <string>

// The download page: the one place its address is set. The link label shows this text and the
// click opens this same text, so the two can never disagree.
inline constexpr wchar_t kDownloadPage[] = L"https://tebroku.example.jp/download/";

// Control ids inside the dialog (the OK button is IDOK).
enum VersionControlId : int {
  IDC_lblVersion = 101,
  IDC_lblGetVersion = 102,
  IDC_lblGetVersionURL = 103,
  IDC_cmdOk = IDOK,
};

// The pointing hand shown over the link: 32 x 32, monochrome, hot spot at the fingertip (12, 1).
// The caller destroys it.
HCURSOR MakeHandCursor();

// Shows the dialog modally over owner (may be null) and returns when it has been closed.
void ShowVersionDialog(HWND owner);

// The link's click: ShellExecuteA "open" on address with parent as the parent window. A result
// of 32 or less gets the box "ページが表示できません！" owned by parent. Returns whether it opened.
bool OpenDownloadPage(HWND parent, const std::wstring& address);
