// The end-to-end driver: runs the real tool under Wine and works its window from outside, as a
// person would, following a script of commands (tests/e2e/README.md lists them). It prints what
// the reading commands read and stops at the first expectation that does not hold (exit code 1).
#include <windows.h>

#include <commctrl.h>

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "form/ControlIds.h"
#include "tests/common/program_start.h"
#include "tests/e2e/agent/agent_link.h"

namespace {

struct Named {
  const char* name;
  int id;
};

const Named kNames[] = {
    {"lblMode", IDC_lblMode},
    {"Frame1", IDC_Frame1},
    {"optSelectFile", IDC_optSelectFile},
    {"txtBefFilePath", IDC_txtBefFilePath},
    {"cmdBefFilePath", IDC_cmdBefFilePath},
    {"optSelectFolder", IDC_optSelectFolder},
    {"txtBefFolderPath", IDC_txtBefFolderPath},
    {"cmdBefFolderPath", IDC_cmdBefFolderPath},
    {"Frame2", IDC_Frame2},
    {"txtAftFolderPath", IDC_txtAftFolderPath},
    {"cmdAftFolderPath", IDC_cmdAftFolderPath},
    {"chkAftFolderPath", IDC_chkAftFolderPath},
    {"chkMakeFolder", IDC_chkMakeFolder},
    {"txtAftFilePath", IDC_txtAftFilePath},
    {"chkAftFilePath", IDC_chkAftFilePath},
    {"chkDouble", IDC_chkDouble},
    {"chkZipPassWord", IDC_chkZipPassWord},
    {"cmdStart", IDC_cmdStart},
    {"mnuFile", IDM_mnuFile},
    {"mnuEnd", IDM_mnuEnd},
    {"meusetei", IDM_meusetei},
    {"mnuEType", IDM_mnuEType},
    {"mnuTev", IDM_mnuTev},
    {"mnuLzh", IDM_mnuLzh},
    {"mnuZip", IDM_mnuZip},
    {"mnuMode", IDM_mnuMode},
    {"mnuEmode", IDM_mnuEmode},
    {"mnuDmode", IDM_mnuDmode},
    {"mnuHelp", IDM_mnuHelp},
    {"mnuVersion", IDM_mnuVersion},
};

int IdOf(const std::string& name) {
  for (const Named& n : kNames)
    if (name == n.name) return n.id;
  return 0;
}

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Script texts: {CRLF} stands for a line break, {TAB} for a tab, {SP} for a blank (to show one
// at the end of a line).
std::wstring Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 6, "{CRLF}") == 0) {
      out += "\r\n";
      i += 6;
    } else if (s.compare(i, 5, "{TAB}") == 0) {
      out += "\t";
      i += 5;
    } else if (s.compare(i, 4, "{SP}") == 0) {
      out += " ";
      i += 4;
    } else {
      out += s[i++];
    }
  }
  return Wide(out);
}

std::string Escape(const std::wstring& w) {
  std::string s = Utf8(w), out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += "{CRLF}";
      ++i;
    } else if (s[i] == '\t') {
      out += "{TAB}";
    } else {
      out += s[i];
    }
  }
  return out;
}

void Print(const std::string& line) {
  std::string l = line + "\n";
  fwrite(l.data(), 1, l.size(), stdout);
  fflush(stdout);
}

// The trace the scenario reads when the driver is stuck (e2e_drive): the file TEBROKU_E2E_TRACE
// names gets the driver's process id, each tool's and each command as it begins.
void Trace(const std::string& line) {
  static FILE* f = [] {
    const wchar_t* path = _wgetenv(L"TEBROKU_E2E_TRACE");
    return path && *path ? _wfopen(path, L"ab") : nullptr;
  }();
  if (!f) return;
  std::string l = line + "\n";
  fwrite(l.data(), 1, l.size(), f);
  fflush(f);
}

std::string Pid(DWORD pid) {
  char b[16];
  snprintf(b, sizeof b, "%04lx", static_cast<unsigned long>(pid));
  return b;
}

std::wstring Hex(HWND h) {
  wchar_t hex[32];
  swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
  return hex;
}

std::wstring TextOf(HWND h) {
  wchar_t buf[32768];
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, 32768, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                           5000, &got))
    return L"";
  return std::wstring(buf, got);
}

struct ToolDialogSearch {
  DWORD pid;
  bool questionsOnly;
  HWND found;
};

BOOL CALLBACK FindToolDialogProc(HWND h, LPARAM p) {
  auto* s = reinterpret_cast<ToolDialogSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[16];
  if (pid == s->pid && IsWindowVisible(h) && GetClassNameW(h, cls, 16) && wcscmp(cls, L"#32770") == 0 &&
      !(s->questionsOnly && FindWindowExW(h, nullptr, L"msctls_progress32", nullptr))) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindTextBoxProc(HWND c, LPARAM p) {
  wchar_t cls[16];
  if (GetClassNameW(c, cls, 16) && lstrcmpiW(cls, L"Edit") == 0 && IsWindowVisible(c)) {
    *reinterpret_cast<HWND*>(p) = c;
    return FALSE;
  }
  return TRUE;
}

class Driver {
 public:
  int Run(std::istream& script) {
    std::string line;
    int status = 0;
    while (std::getline(script, line)) {
      ++line_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos || line[first] == '#') continue;
      cur_ = line.substr(first);
      pos_ = 0;
      Trace("line " + std::to_string(line_) + ": " + cur_);
      std::string cmd = Word();
      if (!(Settles(cmd) ? DoEventually(cmd) : Do(cmd))) {
        status = 1;
        break;
      }
    }
    if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      if (status == 0) Print("note: the tool was still running at the end of the script; ended it");
      TerminateProcess(pi_.hProcess, 99);
      WaitForSingleObject(pi_.hProcess, 5000);
    }
    // Instances a later start took the place of: closed as a person closes them.
    for (auto& [pi, window] : previous_) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(pi.hProcess, 10000) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    }
    return status;
  }

 private:
  // The next blank-separated word of the command line.
  std::string Word() {
    while (pos_ < cur_.size() && cur_[pos_] == ' ') ++pos_;
    size_t end = cur_.find(' ', pos_);
    if (end == std::string::npos) end = cur_.size();
    std::string w = cur_.substr(pos_, end - pos_);
    pos_ = end;
    return w;
  }
  // The rest of the line after one blank, as it stands.
  std::string Rest() {
    if (pos_ < cur_.size() && cur_[pos_] == ' ') ++pos_;
    std::string r = pos_ < cur_.size() ? cur_.substr(pos_) : "";
    pos_ = cur_.size();
    return r;
  }

  // Expectations about the window's state are checked again for a while before they fail: a
  // posted click or menu command may still be waiting in the tool's queue behind the sent
  // messages that Sync uses, however long Sync waited (a slow or loaded machine).
  static bool Settles(const std::string& cmd) {
    return cmd.rfind("expect-", 0) == 0 && cmd != "expect-no-msgbox" && cmd != "expect-exit" &&
           cmd.rfind("expect-msgbox", 0) != 0;
  }
  bool DoEventually(const std::string& cmd) {
    const size_t args = pos_;
    const ULONGLONG end = GetTickCount64() + 5000;
    quiet_ = true;
    while (GetTickCount64() < end) {
      pos_ = args;
      if (Do(cmd)) {
        quiet_ = false;
        return true;
      }
      Sleep(50);
      Sync();
    }
    quiet_ = false;
    pos_ = args;
    return Do(cmd);
  }

  bool Fail(const std::string& what) {
    if (quiet_) return false;
    Print("FAIL (line " + std::to_string(line_) + ": " + cur_ + "): " + what);
    // What the screen showed, for the one who reads the failure: failure.bmp in the current folder.
    if (!failing_ && main_ && IsWindow(main_)) {
      failing_ = true;
      Screenshot("failure.bmp");
    }
    return false;
  }

  bool NeedWindow() {
    if (main_ && IsWindow(main_)) return true;
    return Fail("no tool window");
  }

  HWND Control(const std::string& name) {
    if (name == "main") return main_;
    int id = IdOf(name);
    if (id == 0 || id >= IDM_mnuFile) return nullptr;
    return GetDlgItem(main_, id);
  }

  // Waits until the tool has handled what was sent to it and waits for input again.
  void Sync() {
    DWORD_PTR r;
    for (int i = 0; i < 3 && main_; ++i) {
      WaitForInputIdle(pi_.hProcess, 5000);
      SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
    }
  }

  // Sync, after the tool has also taken what was posted to it (a click, a menu command): a sent
  // message is handled before any posted one, so on a loaded machine every message of Sync can
  // come back while a posted command still waits in the queue. The agent's barrier is posted
  // behind it and comes back once the tool took it (up to 5 s: a tool busy without its queue).
  void Settle() {
    Sync();
    if (!main_ || !IsWindow(main_)) return;
    std::wstring reply;
    const bool quiet = quiet_;
    quiet_ = true;  // a tool the agent cannot reach: Sync alone
    Agent(L"barrier " + Hex(main_), reply);
    quiet_ = quiet;
    Sync();
  }

  // The driver and the tools it starts work on a desktop of their own: the focus, the foreground
  // window and key strokes are per desktop, so scenarios running side by side cannot take them
  // from one another.
  bool OwnDesktop() {
    if (!desktop_.empty()) return true;
    std::wstring name = L"tebroku-e2e-" + std::to_wstring(GetCurrentProcessId());
    HDESK d = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!d || !SetThreadDesktop(d)) return Fail("cannot create a desktop: " + std::to_string(GetLastError()));
    desktop_ = name;
    return true;
  }

  // A start of the tool that Wine failed before the tool ran (error 1359) is made once more and
  // noted in the log of retried starts (tests/common/program_start.h); any other failure fails.
  bool StartTool(std::wstring& cmdline, DWORD flags, STARTUPINFOW& si, PROCESS_INFORMATION& pi) {
    bool retried = false;
    const BOOL started = arc_test::StartProgram(nullptr, cmdline.data(), flags, si, pi, L"tebroku.exe", &retried);
    const DWORD error = GetLastError();
    if (retried) Print("note: the tool did not start (CreateProcess error 1359); started it once more");
    if (started) {
      Trace("tool " + Pid(pi.dwProcessId));
      return true;
    }
    if (error == ERROR_INTERNAL_ERROR) return Fail("the tool did not start twice (CreateProcess error 1359)");
    return Fail("CreateProcess failed: " + std::to_string(error));
  }

  // The tool started with its name quoted and, after a blank, the arguments as they stand.
  bool Start(const std::string& exe, const std::string& arguments = "") {
    std::wstring cmdline = L"\"" + Wide(exe) + L"\"";
    if (!arguments.empty()) cmdline += L" " + Wide(arguments);
    return StartLine(cmdline);
  }
  // The tool started with this whole command line, as Explorer runs a registered command.
  bool StartLine(std::wstring cmdline) {
    if (!OwnDesktop()) return false;
    // A tool still running stays open beside the new one; the commands go to the new one.
    if (pi_.hProcess && main_ && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
      previous_.push_back({pi_, main_});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = desktop_.data();
    if (!StartTool(cmdline, 0, si, pi_)) return false;
    for (int i = 0; i < 1000; ++i) {
      HWND h = nullptr;
      while ((h = FindWindowExW(nullptr, h, TEBROKU_MAIN_CLASS, nullptr))) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == pi_.dwProcessId && IsWindowVisible(h)) {
          main_ = h;
          Sync();
          return true;
        }
      }
      if (WaitForSingleObject(pi_.hProcess, 20) != WAIT_TIMEOUT) return Fail("the tool ended at start");
    }
    return Fail("no window after 20 s");
  }

  // A visible dialog (#32770) of the tool; with questionsOnly, not a job's progress window.
  HWND FindDialogOfTool(bool questionsOnly) {
    ToolDialogSearch s{pi_.dwProcessId, questionsOnly, nullptr};
    EnumWindows(FindToolDialogProc, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  // The open dialog: a question when one is up (it may sit above a job's progress window).
  HWND FindBox() {
    if (HWND q = FindDialogOfTool(true)) return q;
    return FindDialogOfTool(false);
  }
  HWND FindProgress() {
    HWND box = FindDialogOfTool(false);
    return box && FindWindowExW(box, nullptr, L"msctls_progress32", nullptr) ? box : nullptr;
  }

  // A real left click (SendInput) at a point of the screen, as a person's hand would make it: a
  // disabled window does not get it.
  static void MouseClickAt(POINT p) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& i : in) {
      i.type = INPUT_MOUSE;
      i.mi.dx = static_cast<LONG>((p.x * 65535 + w / 2) / (w - 1));
      i.mi.dy = static_cast<LONG>((p.y * 65535 + h / 2) / (h - 1));
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in[0], sizeof(INPUT));
    Sleep(50);
    SendInput(2, &in[1], sizeof(INPUT));
    Sleep(50);
  }

  // A window of the DLLs opens over the tool's window, inside the work area of its monitor:
  // centred over it unless that would put it past an edge of the work area.
  bool Placed(HWND w, const std::string& what) {
    RECT r, o;
    GetWindowRect(w, &r);
    GetWindowRect(main_, &o);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT& a = mi.rcWork;
    auto rect = [](const RECT& x) {
      return std::to_string(x.left) + "," + std::to_string(x.top) + "-" + std::to_string(x.right) + "," +
             std::to_string(x.bottom);
    };
    const std::string seen = what + " at " + rect(r) + ", the tool at " + rect(o) + ", the work area " + rect(a);
    if (r.left < a.left || r.top < a.top || r.right > a.right || r.bottom > a.bottom)
      return Fail(seen + ": not inside the work area");
    const bool pushed_x = r.left == a.left || r.right == a.right, pushed_y = r.top == a.top || r.bottom == a.bottom;
    if ((!pushed_x && std::abs((r.left + r.right) - (o.left + o.right)) > 2) ||
        (!pushed_y && std::abs((r.top + r.bottom) - (o.top + o.bottom)) > 2))
      return Fail(seen + ": not centred over the tool");
    Print("placed " + seen);
    return true;
  }

  // "396 MB / 1,014 MB  (39%)": done and total in one unit.
  static bool OneUnit(const std::wstring& bytes) {
    size_t slash = bytes.find(L" / ");
    if (slash == std::wstring::npos) return true;  // no total known
    size_t u1 = bytes.rfind(L' ', slash - 1);
    std::wstring first = bytes.substr(u1 + 1, slash - u1 - 1);
    size_t n2 = bytes.find(L' ', slash + 3);
    size_t e2 = bytes.find(L' ', n2 + 1);
    std::wstring second = bytes.substr(n2 + 1, e2 == std::wstring::npos ? std::wstring::npos : e2 - n2 - 1);
    return first == second;
  }

  // The progress window's figures, read while the job runs.
  struct ProgressSample {
    int permille;
    std::wstring files, bytes, name, elapsed;
  };
  static long FilesDone(const std::wstring& files) { return std::wcstol(files.c_str(), nullptr, 10); }

  // Samples the progress window every 100 ms until it goes: the bar and the file count only go
  // up, and both move; once the bar passes 40% every text shows whole, and with a file name a
  // picture of the window is taken.
  bool WatchProgress(const std::string& shot) {
    HWND w = nullptr;
    for (int t = 0; t < 20000 && !(w = FindProgress()); t += 20) Sleep(20);
    if (!w) return Fail("no progress window");
    if (!Placed(w, "the progress window")) return false;
    std::vector<ProgressSample> seen;
    static constexpr int kMilestones[] = {25, 50, 75, 90};
    size_t milestone = 0;
    std::vector<std::string> milestones;
    bool fits_checked = false;
    while (IsWindow(w) && IsWindowVisible(w)) {
      DWORD_PTR pos = 0;
      SendMessageTimeoutW(GetDlgItem(w, 1002), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &pos);
      ProgressSample s{static_cast<int>(pos), TextOf(GetDlgItem(w, 1003)), TextOf(GetDlgItem(w, 1004)),
                       TextOf(GetDlgItem(w, 1001)), TextOf(GetDlgItem(w, 1005))};
      if (!IsWindow(w) || s.files.empty()) break;  // read while the window went
      if (!OneUnit(s.bytes)) return Fail("done and total in two units: " + Escape(s.bytes));
      if (seen.empty() || s.permille != seen.back().permille || s.files != seen.back().files) seen.push_back(s);
      // What the window says as the bar passes a quarter, a half, three quarters and 90 %.
      while (milestone < 4 && s.permille >= kMilestones[milestone] * 10) {
        milestones.push_back("progress-at " + std::to_string(kMilestones[milestone]) + " " + Escape(s.files) + " | " + Escape(s.name));
        ++milestone;
      }
      if (!fits_checked && s.permille >= 400) {
        fits_checked = true;
        Sleep(150);  // the next refresh painted
        if (!shot.empty() && !Screenshot(shot, w)) return false;
        std::wstring clipped;
        if (!Agent(L"clipped " + Hex(w), clipped)) return false;
        if (!clipped.empty()) return Fail("progress texts cut off: " + Escape(clipped));
      }
      Sleep(100);
    }
    // Two readings are enough to see both move; a fast machine may leave no more before the end.
    if (seen.size() < 2) return Fail("the progress window changed only " + std::to_string(seen.size()) + " times");
    for (size_t i = 1; i < seen.size(); ++i) {
      if (seen[i].permille < seen[i - 1].permille || FilesDone(seen[i].files) < FilesDone(seen[i - 1].files))
        return Fail("the progress went back: " + Escape(seen[i - 1].files) + " " + std::to_string(seen[i - 1].permille) +
                    " -> " + Escape(seen[i].files) + " " + std::to_string(seen[i].permille));
    }
    const ProgressSample &a = seen.front(), &b = seen.back();
    Print("progress " + std::to_string(a.permille / 10) + "% " + Escape(a.files) + " -> " +
          std::to_string(b.permille / 10) + "% " + Escape(b.files) + " | " + Escape(b.bytes) + " | " + Escape(b.elapsed) + " | " + Escape(b.name));
    for (const std::string& m : milestones) Print(m);
    if (b.permille <= a.permille) return Fail("the bar did not move");
    if (FilesDone(b.files) <= FilesDone(a.files)) return Fail("the file count did not move");
    return true;
  }
  // A dialog of the tool that waits for an answer: any #32770 but a job's progress window.
  bool QuestionUp() { return FindDialogOfTool(true) != nullptr; }

  // Until a job started from the window has ended or asks something.
  bool WaitIdle() {
    Settle();  // the start button's click taken: the job has begun, or already ended
    // Two minutes by the clock: each round's Sync may itself wait seconds for a busy tool.
    for (const ULONGLONG end = GetTickCount64() + 120000; GetTickCount64() < end;) {
      Sync();
      if (QuestionUp()) return true;
      if (IsWindowEnabled(main_)) {
        // Enabled between two waits: back in its own loop, not between a job's steps.
        Sleep(20);
        Sync();
        if (IsWindowEnabled(main_) || QuestionUp()) return true;
      }
      Sleep(20);
    }
    return Fail("the tool stayed busy");
  }

  // Instances started together, as Explorer starts them: created suspended, then let go at once.
  bool Launch(std::wstring cmdline) {
    if (!OwnDesktop()) return false;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = desktop_.data();
    PROCESS_INFORMATION pi{};
    if (!StartTool(cmdline, CREATE_SUSPENDED, si, pi)) return false;
    launched_.push_back(pi);
    return true;
  }
  // Each launched instance either ends by itself (it handed its items to another) or shows its
  // window, runs its job without a question and is closed. Prints how many had a window.
  bool SettleLaunched() {
    const PROCESS_INFORMATION keep = pi_;
    HWND keepMain = main_;
    int windows = 0;
    bool ok = true;
    for (PROCESS_INFORMATION& pi : launched_) {
      pi_ = pi;
      main_ = nullptr;
      for (int i = 0; i < 3000 && !main_; ++i) {
        if (WaitForSingleObject(pi.hProcess, 20) != WAIT_TIMEOUT) break;
        HWND h = nullptr;
        while ((h = FindWindowExW(nullptr, h, TEBROKU_MAIN_CLASS, nullptr))) {
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == pi.dwProcessId && IsWindowVisible(h)) main_ = h;
        }
      }
      if (main_) {
        ++windows;
        if (!WaitIdle()) ok = false;
        if (ok && QuestionUp()) ok = Fail("an instance asks something");
        PostMessageW(main_, WM_CLOSE, 0, 0);
      }
      DWORD code = 1;
      if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        ok = Fail("an instance did not end");
      }
      GetExitCodeProcess(pi.hProcess, &code);
      if (ok && code != 0) ok = Fail("an instance ended with " + std::to_string(code));
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    Print("launched " + std::to_string(launched_.size()) + ", windows " + std::to_string(windows));
    launched_.clear();
    pi_ = keep;
    main_ = keepMain;
    return ok;
  }

  HWND WaitBox(int ms) {
    for (int t = 0; t < ms; t += 20) {
      if (HWND h = FindBox()) return h;
      Sleep(20);
    }
    return nullptr;
  }

  // The agent in the current tool (tests/e2e/agent): its shared block and events, one per tool
  // process (a tool started after or beside another gets its own).
  struct AgentLink {
    e2e_agent::Block* block = nullptr;
    HANDLE request = nullptr, reply = nullptr;
  };
  bool LoadAgent() {
    if (agents_.count(pi_.dwProcessId)) return true;
    if (!NeedWindow()) return false;
    const DWORD pid = pi_.dwProcessId;
    AgentLink link;
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(e2e_agent::Block),
                                    e2e_agent::ObjectName(pid, L"block").c_str());
    link.block = map ? static_cast<e2e_agent::Block*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    link.request = CreateEventW(nullptr, FALSE, FALSE, e2e_agent::ObjectName(pid, L"request").c_str());
    link.reply = CreateEventW(nullptr, FALSE, FALSE, e2e_agent::ObjectName(pid, L"reply").c_str());
    if (!link.block || !link.request || !link.reply) return Fail("cannot make the agent's block and events");

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"tebroku_agent.dll";
    HMODULE local = LoadLibraryW(path.c_str());
    if (!local) return Fail("cannot load the agent here: " + Utf8(path));
    auto hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(local, "AgentHook")));
    if (!hook) return Fail("the agent has no AgentHook");
    // The tool's own thread loads the agent to call the hook, and starts the agent's thread.
    HHOOK h = SetWindowsHookExW(WH_GETMESSAGE, hook, local, GetWindowThreadProcessId(main_, nullptr));
    if (!h) return Fail("SetWindowsHookEx(the agent) failed: " + std::to_string(GetLastError()));
    bool started = false;
    for (int i = 0; i < 50 && !started; ++i) {
      PostMessageW(main_, WM_NULL, 0, 0);  // a message for the hook to see
      started = WaitForSingleObject(link.reply, 200) == WAIT_OBJECT_0;
    }
    UnhookWindowsHookEx(h);
    if (!started) return Fail("the agent did not start in the tool");
    agents_[pid] = link;
    return true;
  }

  // Runs one agent request inside the tool; false (and reply = the reason) on failure.
  bool Agent(const std::wstring& request, std::wstring& reply) {
    if (!LoadAgent()) return false;
    const AgentLink& link = agents_[pi_.dwProcessId];
    const size_t n = std::min(request.size(), e2e_agent::kTextChars - 1);
    std::wmemcpy(link.block->text, request.c_str(), n);
    link.block->text[n] = L'\0';
    link.block->status = 1;
    SetEvent(link.request);
    if (WaitForSingleObject(link.reply, 15000) != WAIT_OBJECT_0) return Fail("the agent did not answer in 15 s");
    link.block->text[e2e_agent::kTextChars - 1] = L'\0';
    reply = link.block->text;
    if (link.block->status != 0) return Fail("agent: " + Utf8(reply));
    return true;
  }

  // The agent's line for a menu item: "<id> <checked> <grayed> <depth> <caption>".
  bool MenuLine(const std::string& name, int& checked, int& grayed, std::wstring& caption) {
    int id = IdOf(name);
    if (id < IDM_mnuFile) return Fail("not a menu item: " + name);
    std::wstring dump;
    if (!Agent(L"menus", dump)) return false;
    std::wistringstream in(dump);
    std::wstring l;
    while (std::getline(in, l)) {
      std::wistringstream f(l);
      int lid, depth;
      f >> lid >> checked >> grayed >> depth;
      if (lid == id) {
        std::getline(f, caption);
        if (!caption.empty() && caption[0] == L' ') caption.erase(0, 1);
        return true;
      }
    }
    return Fail("menu item not in the menu: " + name);
  }

  bool Screenshot(const std::string& file, HWND window = nullptr) {
    RECT r;
    GetWindowRect(window ? window : main_, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + stride * h;
    std::ofstream out(Wide(file).c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
    out.write(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
    out.write(static_cast<const char*>(bits), stride * h);
    bool ok = out.good();
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok || Fail("cannot write " + file);
  }

  bool ExpectFlag(const std::string& what, int got, const std::string& want) {
    if (std::to_string(got) == want) return true;
    return Fail(what + " is " + std::to_string(got) + ", expected " + want);
  }

  bool Do(const std::string& cmd) {
    if (cmd == "start") return Start(Rest());
    if (cmd == "start-with") {  // start-with <exe>|<arguments as a command line has them>
      std::string rest = Rest();
      size_t bar = rest.find('|');
      if (bar == std::string::npos) return Fail("start-with needs <exe>|<arguments>");
      return Start(rest.substr(0, bar), rest.substr(bar + 1));
    }
    if (cmd == "launch") {  // launch <exe>|<arguments>: one more instance, started suspended
      std::string rest = Rest();
      size_t bar = rest.find('|');
      if (bar == std::string::npos) return Fail("launch needs <exe>|<arguments>");
      return Launch(L"\"" + Wide(rest.substr(0, bar)) + L"\" " + Wide(rest.substr(bar + 1)));
    }
    if (cmd == "launch-line") return Launch(Wide(Rest()));  // a whole command line
    if (cmd == "start-line") return StartLine(Wide(Rest()));
    if (cmd == "go-launched") {  // lets every launched instance run, all at once
      for (PROCESS_INFORMATION& pi : launched_) ResumeThread(pi.hThread);
      return true;
    }
    if (cmd == "settle-launched") return SettleLaunched();
    if (cmd == "echo") {
      Print(Rest());
      return true;
    }
    if (cmd == "sleep") {
      Sleep(std::atoi(Word().c_str()));
      return true;
    }
    if (cmd == "wait-exit" || cmd == "expect-exit") {
      std::string want = cmd == "expect-exit" ? Word() : "";
      if (!pi_.hProcess) return Fail("no tool started");
      if (WaitForSingleObject(pi_.hProcess, 20000) == WAIT_TIMEOUT) return Fail("the tool did not end");
      DWORD code = 0;
      GetExitCodeProcess(pi_.hProcess, &code);
      main_ = nullptr;
      if (cmd == "wait-exit") {
        Print("exit " + std::to_string(code));
        return true;
      }
      return ExpectFlag("the exit code", static_cast<int>(code), want);
    }
    if (cmd == "expect-file") {  // expect-file 0|1 <path>
      std::string want = Word();
      DWORD a = GetFileAttributesW(Unescape(Rest()).c_str());
      return ExpectFlag("the file's presence", a != INVALID_FILE_ATTRIBUTES ? 1 : 0, want);
    }
    if (cmd == "delete") {
      std::wstring path = Unescape(Rest());
      return DeleteFileW(path.c_str()) || Fail("cannot delete " + Utf8(path));
    }
    if (!NeedWindow()) return false;

    if (cmd == "title" || cmd == "expect-title") {
      wchar_t buf[512];
      GetWindowTextW(main_, buf, 512);
      if (cmd == "title") {
        Print(Escape(buf));
        return true;
      }
      std::wstring want = Unescape(Rest());
      return want == buf || Fail("title is \"" + Escape(buf) + "\"");
    }
    if (cmd == "client" || cmd == "expect-client") {
      RECT r;
      GetClientRect(main_, &r);
      std::string got = std::to_string(r.right) + " " + std::to_string(r.bottom);
      if (cmd == "client") {
        Print(got);
        return true;
      }
      std::string want = Rest();
      return got == want || Fail("client area is " + got);
    }
    if (cmd == "style") {  // the window's style bits, hex
      char buf[64];
      std::snprintf(buf, sizeof buf, "%08lx %08lx", GetWindowLongW(main_, GWL_STYLE),
                    GetWindowLongW(main_, GWL_EXSTYLE));
      Print(buf);
      return true;
    }
    if (cmd == "wait-idle") return WaitIdle();
    if (cmd == "sync") {
      Settle();
      return true;
    }
    if (cmd == "keys") {  // keys ctrl+X | alt+F4 | X ...: real key strokes to the tool's window
      std::string combo = Word();
      std::vector<WORD> mods;
      std::string key = combo;
      for (;;) {
        size_t plus = key.find('+');
        if (plus == std::string::npos) break;
        std::string m = key.substr(0, plus);
        key = key.substr(plus + 1);
        if (m == "ctrl") mods.push_back(VK_CONTROL);
        else if (m == "alt") mods.push_back(VK_MENU);
        else if (m == "shift") mods.push_back(VK_SHIFT);
        else return Fail("unknown modifier " + m);
      }
      WORD vk = 0;
      if (key.size() == 1) vk = static_cast<WORD>(toupper(static_cast<unsigned char>(key[0])));
      else if (key[0] == 'F') vk = static_cast<WORD>(VK_F1 + std::atoi(key.c_str() + 1) - 1);
      else if (key == "TAB") vk = VK_TAB;
      else if (key == "RETURN") vk = VK_RETURN;
      else if (key == "ESCAPE") vk = VK_ESCAPE;
      else return Fail("unknown key " + key);
      SetForegroundWindow(main_);
      std::vector<INPUT> in;
      auto push = [&](WORD k, bool up) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
      };
      for (WORD m : mods) push(m, false);
      push(vk, false);
      push(vk, true);
      for (auto it = mods.rbegin(); it != mods.rend(); ++it) push(*it, true);
      SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
      return true;
    }
    if (cmd == "move") {  // move X Y: the tool's window to that point of the screen
      const int x = std::atoi(Word().c_str()), y = std::atoi(Word().c_str());
      SetWindowPos(main_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Settle();
      return true;
    }
    if (cmd == "close") {
      PostMessageW(main_, WM_CLOSE, 0, 0);
      return true;
    }
    if (cmd == "window-pos") {  // the window's top-left corner on the screen; with "previous": the
                                // offset from the instance started before this one
      RECT r;
      GetWindowRect(main_, &r);
      if (Word() == "previous") {
        if (previous_.empty()) return Fail("no instance before this one");
        RECT p;
        GetWindowRect(previous_.back().second, &p);
        Print("offset " + std::to_string(r.left - p.left) + " " + std::to_string(r.top - p.top));
        return true;
      }
      Print("window " + std::to_string(r.left) + " " + std::to_string(r.top));
      return true;
    }
    if (cmd == "menu") {
      std::string name = Word();
      int id = IdOf(name);
      if (id < IDM_mnuFile) return Fail("not a menu item: " + name);
      PostMessageW(main_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      return true;
    }
    if (cmd == "menus") {
      std::wstring dump;
      if (!Agent(L"menus", dump)) return false;
      Print(Escape(dump));
      return true;
    }
    if (cmd == "expect-menu") {  // expect-menu <name> <checked 0|1> <enabled 0|1>
      std::string name = Word(), checked = Word(), enabled = Word();
      int c, g;
      std::wstring caption;
      if (!MenuLine(name, c, g, caption)) return false;
      return ExpectFlag(name + " checked", c, checked) && ExpectFlag(name + " enabled", !g, enabled);
    }
    if (cmd == "expect-menu-text") {
      std::string name = Word();
      std::wstring want = Unescape(Rest());
      int c, g;
      std::wstring caption;
      if (!MenuLine(name, c, g, caption)) return false;
      return caption == want || Fail(name + " reads \"" + Escape(caption) + "\"");
    }
    if (cmd == "screenshot") return Screenshot(Rest());
    if (cmd == "wait-msgbox" || cmd == "expect-msgbox" || cmd == "expect-msgbox-text") {
      HWND box = WaitBox(5000);
      if (!box) return Fail("no message box");
      wchar_t title[512];
      GetWindowTextW(box, title, 512);
      HWND st = GetDlgItem(box, 0xFFFF);
      std::wstring text = st ? TextOf(st) : L"";
      if (cmd == "wait-msgbox") {
        Print(Escape(title) + " | " + Escape(text));
        return true;
      }
      std::wstring want = Unescape(Rest());
      if (cmd == "expect-msgbox")
        return want == title || Fail("message box title is \"" + Escape(title) + "\": " + Escape(text));
      return want == text || Fail("message box text is \"" + Escape(text) + "\"");
    }
    if (cmd == "input") {  // input TEXT: into the first text box of the open dialog
      HWND box = WaitBox(5000);
      if (!box) return Fail("no dialog");
      // The first visible text box, however deep (the Open dialog's file name sits in a combo box).
      HWND edit = nullptr;
      EnumChildWindows(box, FindTextBoxProc, reinterpret_cast<LPARAM>(&edit));
      if (!edit) return Fail("the dialog has no text box");
      std::wstring text = Unescape(Rest());
      DWORD_PTR r;
      SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &r);
      return true;
    }
    if (cmd == "screenshot-box") {  // screenshot-box FILE.bmp: the open dialog as on screen
      HWND box = WaitBox(5000);
      if (!box) return Fail("no dialog");
      Sync();
      Sleep(200);
      return Screenshot(Rest(), box);
    }
    if (cmd == "expect-box-item") {  // expect-box-item ID TEXT: a control of the open dialog
      HWND box = WaitBox(5000);
      if (!box) return Fail("no dialog");
      int id = std::stoi(Word());
      HWND item = GetDlgItem(box, id);
      if (!item) return Fail("the dialog has no control " + std::to_string(id));
      std::wstring want = Unescape(Rest()), got = TextOf(item);
      return got == want || Fail("dialog control " + std::to_string(id) + " reads \"" + Escape(got) + "\"");
    }
    if (cmd == "expect-no-msgbox") {
      Settle();
      HWND box = FindBox();
      if (!box) return true;
      wchar_t title[512] = {};
      GetWindowTextW(box, title, 512);
      HWND st = GetDlgItem(box, 0xFFFF);
      return Fail("a message box is open: " + Escape(title) + " | " + Escape(st ? TextOf(st) : L""));
    }
    if (cmd == "answer") {  // answer OK|YES|NO|CANCEL
      std::string a = Word();
      int id = a == "OK" ? IDOK : a == "YES" ? IDYES : a == "NO" ? IDNO : a == "CANCEL" ? IDCANCEL : 0;
      if (!id) return Fail("unknown answer " + a);
      HWND box = WaitBox(5000);
      if (!box) return Fail("no message box");
      HWND button = GetDlgItem(box, id);
      if (!button) return Fail("the message box has no " + a + " button");
      PostMessageW(button, BM_CLICK, 0, 0);
      for (int t = 0; t < 5000 && IsWindow(box) && IsWindowVisible(box); t += 20) Sleep(20);
      return true;
    }

    if (cmd == "wait-box-tree") {  // wait-box-tree TEXT: the open dialog's tree has come to that item
      const std::wstring want = Unescape(Rest());
      std::wstring got;
      // A loaded machine's shell takes seconds to list the drives before the tree opens down.
      for (ULONGLONG end = GetTickCount64() + 60000; GetTickCount64() < end; Sleep(50)) {
        HWND box = FindBox();
        if (box && !Agent(L"tree-selection " + Hex(box), got)) return false;
        if (box && got == want) return true;
      }
      return Fail("the dialog's tree stayed at \"" + Escape(got) + "\"");
    }
    if (cmd == "expect-box-placed") {  // the open dialog is centred over the tool, inside the work area
      HWND box = WaitBox(5000);
      if (!box) return Fail("no dialog");
      return Placed(box, "the dialog");
    }
    if (cmd == "expect-box-fits") {  // every text of the open dialog shows whole in its control
      HWND box = WaitBox(5000);
      if (!box) return Fail("no dialog");
      std::wstring reply;
      if (!Agent(L"clipped " + Hex(box), reply)) return false;
      return reply.empty() || Fail("texts cut off: " + Escape(reply));
    }
    if (cmd == "mouse-close") {  // a real click on the close box of the window
      RECT r;
      GetWindowRect(main_, &r);
      const int frame = GetSystemMetrics(SM_CXFIXEDFRAME), cap = GetSystemMetrics(SM_CYCAPTION);
      MouseClickAt(POINT{r.right - frame - cap / 2 - 2, r.top + frame + cap / 2});
      return true;
    }
    if (cmd == "progress-watch") return WatchProgress(Rest());  // progress-watch [SHOT.bmp]
    if (cmd == "screenshot-progress") {  // the job's progress window as on screen
      HWND w = nullptr;
      for (int t = 0; t < 20000 && !(w = FindProgress()); t += 20) Sleep(20);
      if (!w) return Fail("no progress window");
      Sleep(300);
      return Screenshot(Rest(), w);
    }

    // Commands on one control.
    std::string name = Word();
    HWND h = Control(name);
    if (!h) return Fail("no control " + name);
    if (cmd == "get") {
      LRESULT check = SendMessageW(h, BM_GETCHECK, 0, 0);
      Print(name + " text=\"" + Escape(TextOf(h)) + "\" check=" + std::to_string(check) +
            " enabled=" + std::to_string(IsWindowEnabled(h) ? 1 : 0) +
            " visible=" + std::to_string(IsWindowVisible(h) ? 1 : 0));
      return true;
    }
    if (cmd == "expect-text") {
      std::wstring want = Unescape(Rest()), got = TextOf(h);
      return want == got || Fail(name + " reads \"" + Escape(got) + "\"");
    }
    if (cmd == "expect-check") {
      DWORD_PTR r = 0;
      SendMessageTimeoutW(h, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
      return ExpectFlag(name + " check", static_cast<int>(r), Word());
    }
    if (cmd == "expect-enabled") return ExpectFlag(name + " enabled", IsWindowEnabled(h) ? 1 : 0, Word());
    if (cmd == "expect-visible") return ExpectFlag(name + " visible", IsWindowVisible(h) ? 1 : 0, Word());
    if (cmd == "rect" || cmd == "expect-rect") {  // x y w h in client pixels of the main window
      RECT r;
      GetWindowRect(h, &r);
      MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&r), 2);
      std::string got = std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                        std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
      if (cmd == "rect") {
        Print(name + " " + got);
        return true;
      }
      std::string want = Rest();
      return got == want || Fail(name + " is at " + got);
    }
    if (cmd == "click") {
      PostMessageW(h, BM_CLICK, 0, 0);
      return true;
    }
    if (cmd == "mouse-click") {  // a real click in the middle of the control
      RECT r;
      GetWindowRect(h, &r);
      MouseClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      return true;
    }
    if (cmd == "set-text") {
      std::wstring text = Unescape(Rest());
      DWORD_PTR r;
      SendMessageTimeoutW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &r);
      return true;
    }
    if (cmd == "type") {  // each character as a typed key (WM_CHAR), in turn
      DWORD_PTR r;
      for (wchar_t c : Unescape(Rest())) SendMessageTimeoutW(h, WM_CHAR, c, 1, SMTO_ABORTIFHUNG, 5000, &r);
      return true;
    }
    if (cmd == "font" || cmd == "expect-font") {  // expect-font CTL HEIGHT WEIGHT CHARSET FACE
      std::wstring reply;
      if (!Agent(L"font " + Hex(h), reply)) return false;
      if (cmd == "font") {
        Print(name + " " + Utf8(reply));
        return true;
      }
      std::wstring want = Unescape(Rest());
      return want == reply || Fail(name + " has the font " + Utf8(reply));
    }
    if (cmd == "drop") {  // drop <control|main> <path>|<path>...
      std::wstring paths = Unescape(Rest()), request;
      request = L"drop " + Hex(h) + L"\n";
      for (wchar_t& c : paths)
        if (c == L'|') c = L'\n';
      std::wstring reply;
      return Agent(request + paths, reply);
    }
    return Fail("unknown command " + cmd);
  }

  PROCESS_INFORMATION pi_{};
  std::vector<PROCESS_INFORMATION> launched_;
  std::vector<std::pair<PROCESS_INFORMATION, HWND>> previous_;
  std::wstring desktop_;
  bool failing_ = false;
  HWND main_ = nullptr;
  std::map<DWORD, AgentLink> agents_;
  std::string cur_;
  size_t pos_ = 0;
  bool quiet_ = false;  // while an expectation is being retried
  int line_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The first sign of life: the script that started the driver tells from this file that the
  // driver ran (Wine may fail to start a program before it runs; that start is tried again).
  wchar_t alive[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"TEBROKU_ALIVE", alive, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    HANDLE f = CreateFileW(alive, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc != 2) {
    Print("usage: driver SCRIPT   (\"-\" reads the script from standard input)");
    return 2;
  }
  Trace("driver " + Pid(GetCurrentProcessId()));
  Driver d;
  if (std::wstring(argv[1]) == L"-") return d.Run(std::cin);
  std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
  if (!in) {
    Print("cannot read " + Utf8(argv[1]));
    return 2;
  }
  return d.Run(in);
}
