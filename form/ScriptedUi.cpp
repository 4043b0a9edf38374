/*
 * Each question first records its arguments, then takes the front answer of its own queue. With an
 * empty queue it raises the unexpected count and answers as a refusal or cancel would, except for
 * a message box with only an OK button.
 */
#include "form/ScriptedUi.h"

#include "form/Main.h"

int ScriptedUi::MsgBox(const std::wstring& text, const std::wstring& title, UINT flags) {
  boxes.push_back({text, title, flags});
  if (!boxAnswers.empty()) {
    int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
  }
  // The mask drops the icon bits, so MB_OK | MB_ICONERROR still counts as MB_OK.
  switch (flags & MB_TYPEMASK) {
    case MB_OK:
      return IDOK;
    case MB_YESNOCANCEL:
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
      ++unexpected;
      return IDCANCEL;
    // MB_YESNO lands here, as it has no cancel button.
    default:
      ++unexpected;
      return IDNO;
  }
}

std::wstring ScriptedUi::InputBox(const std::wstring& prompt, const std::wstring& title,
                                  const std::wstring& defaultText) {
  inputs.push_back({prompt, title, defaultText});
  if (inputAnswers.empty()) {
    ++unexpected;
    return L"";
  }
  std::wstring answer = inputAnswers.front();
  inputAnswers.pop_front();
  return answer;
}

OpenFileAnswer ScriptedUi::ShowOpen(CommonDialog& dialog, HWND owner) {
  opens.push_back({owner, dialog.Flags, dialog.Filter, dialog.FilterIndex, dialog.InitDir,
                   dialog.CancelError});
  if (openAnswers.empty()) {
    ++unexpected;
    return OpenFileAnswer{};
  }
  OpenFileAnswer answer = openAnswers.front();
  openAnswers.pop_front();
  // A cancelled answer leaves the dialog's properties alone, as the real one does.
  if (!answer.cancelled) {
    dialog.FileName = answer.fileName;
    dialog.FilterIndex = answer.filterIndex;
  }
  return answer;
}

std::wstring ScriptedUi::BrowseFolder(HWND owner, const std::wstring& startFolder,
                                      const std::wstring& title) {
  browses.push_back({owner, startFolder, title});
  if (browseAnswers.empty()) {
    ++unexpected;
    return L"";
  }
  std::wstring answer = browseAnswers.front();
  browseAnswers.pop_front();
  return answer;
}
