// A Ui for tests: records every message box, input box, beep and dialog, and answers from queues
// the test fills. A message box with no queued answer gets IDOK when it only has an OK button;
// a question with no queued answer gets IDNO (IDCANCEL for Yes/No/Cancel) and is counted in
// `unexpected`, so a test can insist that every question was foreseen.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "form/Ui.h"

class ScriptedUi : public Ui {
 public:
  struct Box {
    std::wstring text;
    std::wstring title;
    UINT flags = 0;
    UINT buttons() const { return flags & MB_TYPEMASK; }
    UINT icon() const { return flags & MB_ICONMASK; }
  };
  struct Input {
    std::wstring prompt, title, defaultText;
  };
  struct Browse {
    HWND owner = nullptr;
    std::wstring startFolder, title;
  };
  struct OpenCall {
    HWND owner = nullptr;
    long flags = 0;
    std::wstring filter;
    int16_t filterIndex = 0;
    std::wstring initDir;
    bool cancelError = false;
  };

  // What happened, in order of kind.
  std::vector<Box> boxes;
  std::vector<Input> inputs;
  std::vector<Browse> browses;
  std::vector<OpenCall> opens;
  int beeps = 0;
  int versionShown = 0;
  int unexpected = 0;

  // Answers, taken from the front.
  std::deque<int> boxAnswers;               // IDOK, IDYES, IDNO, IDCANCEL
  std::deque<std::wstring> inputAnswers;    // "" = cancel; none queued: ""
  std::deque<std::wstring> browseAnswers;   // "" = cancel; none queued: ""
  std::deque<OpenFileAnswer> openAnswers;   // none queued: cancelled

  int MsgBox(const std::wstring& text, const std::wstring& title, UINT flags) override;
  std::wstring InputBox(const std::wstring& prompt, const std::wstring& title,
                        const std::wstring& defaultText) override;
  void Beep() override { ++beeps; }
  OpenFileAnswer ShowOpen(CommonDialog& dialog, HWND owner) override;
  std::wstring BrowseFolder(HWND owner, const std::wstring& startFolder,
                            const std::wstring& title) override;
  void ShowVersion() override { ++versionShown; }
};

// Installs a Ui for the lifetime of the scope, then puts the real one back (installations do not
// nest).
class ScopedUi {
 public:
  explicit ScopedUi(Ui& ui) { InstallUi(&ui); }
  ~ScopedUi() { InstallUi(nullptr); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;
};
