// The real Ui: the system's message boxes and Open File dialog, a masked input box of our own,
// and the folder picker and version dialog plugged in by the dialogs.
#include "form/Ui.h"

#include <commdlg.h>

#include <vector>

#include "form/BoxPlace.h"
#include "form/Main.h"

namespace {

BrowseFolderProc g_browseFolder = nullptr;
ShowVersionProc g_showVersion = nullptr;

// ---- the masked input box, from a dialog template built in memory ----

enum { kIdPrompt = 100, kIdEdit = 101 };

// The pointers refer to RunInputBox's arguments, which outlive the modal dialog; the answer is a
// copy of its own.
struct InputBoxData {
  const std::wstring* prompt;
  const std::wstring* title;
  const std::wstring* defaultText;
  std::wstring answer;
};

// Builds a dialog template as a run of 16-bit words. Double words go in low half first, as they
// lie in memory on Windows, and text is stored with its terminating zero.
class TemplateWriter {
 public:
  void Word(WORD w) { data_.push_back(w); }
  void DWord(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const wchar_t* s) {
    while (*s) Word(*s++);
    Word(0);
  }
  // Each item must start on a double-word boundary. The size counts words, so an odd one, say 33,
  // lies two bytes off and gets one word of padding.
  void Align() {
    if (data_.size() % 2) Word(0);
  }
  // Writes one DLGITEMTEMPLATEEX; the order of the fields is fixed by that layout. Position and
  // size are in dialog units, and 0xFFFF says that the next word is a predefined class number
  // rather than a class name.
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls, const wchar_t* text) {
    Align();
    DWord(0);  // help id
    DWord(0);  // extended style
    DWord(style | WS_CHILD | WS_VISIBLE);
    Word(x), Word(y), Word(cx), Word(cy);
    DWord(id);
    Word(0xFFFF), Word(cls);
    Text(text);
    Word(0);  // no creation data
  }
  // The pointer holds only until the next write, which may move the buffer, so take it when the
  // template is complete.
  const WORD* Data() const { return data_.data(); }

 private:
  std::vector<WORD> data_;
};

INT_PTR CALLBACK InputBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer; that case takes it from lParam instead.
  auto* data = reinterpret_cast<InputBoxData*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      data = reinterpret_cast<InputBoxData*>(lParam);
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      SetWindowTextW(dlg, data->title->c_str());
      SetDlgItemTextW(dlg, kIdPrompt, data->prompt->c_str());
      SetDlgItemTextW(dlg, kIdEdit, data->defaultText->c_str());
      // Selects the whole default text, so that typing replaces it.
      SendDlgItemMessageW(dlg, kIdEdit, EM_SETSEL, 0, -1);
      SetFocus(GetDlgItem(dlg, kIdEdit));
      PlaceOverOwner(dlg);
      // FALSE keeps the focus just set on the edit box; TRUE would let the system give it to the
      // first control with a tab stop.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        HWND edit = GetDlgItem(dlg, kIdEdit);
        int n = GetWindowTextLengthW(edit);
        // One extra character for the terminating zero, which the resize drops again: for three
        // typed characters the buffer holds four.
        std::wstring text(n + 1, L'\0');
        GetWindowTextW(edit, text.data(), n + 1);
        text.resize(n);
        data->answer = text;
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      // Esc and the caption's close button arrive here too, as IDCANCEL.
      if (LOWORD(wParam) == IDCANCEL) {
        data->answer.clear();
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// Writes the template, runs it modally and returns what InputBoxProc left in `data`. The result is
// empty on cancel, when the dialog can't be created, and also when OK is pressed on an empty
// field, so a caller can't tell these apart.
std::wstring RunInputBox(HWND owner, const std::wstring& prompt, const std::wstring& title,
                         const std::wstring& defaultText) {
  TemplateWriter t;
  // DLGTEMPLATEEX
  t.Word(1), t.Word(0xFFFF);
  t.DWord(0);  // help id
  t.DWord(0);  // extended style
  t.DWord(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  // Must equal the number of Item calls below.
  t.Word(4);  // items
  t.Word(0), t.Word(0), t.Word(260), t.Word(96);
  t.Word(0);  // no menu
  t.Word(0);  // standard class
  t.Text(L"");
  // These fields and the font name are expected because DS_SETFONT is set. Italic is the low byte
  // (0) and the character set the high byte of one word.
  t.Word(9), t.Word(FW_NORMAL), t.Word(SHIFTJIS_CHARSET << 8);  // point size, weight, italic, charset
  t.Text(L"ＭＳ Ｐゴシック");
  t.Item(SS_LEFT, 7, 7, 190, 58, kIdPrompt, 0x0082, L"");
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 205, 7, 48, 14, IDOK, 0x0080, L"OK");
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 205, 25, 48, 14, IDCANCEL, 0x0080, L"キャンセル");
  t.Item(ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP, 7, 74, 246, 14, kIdEdit, 0x0081, L"");
  InputBoxData data{&prompt, &title, &defaultText, {}};
  INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                      reinterpret_cast<LPCDLGTEMPLATEW>(t.Data()), owner,
                                      InputBoxProc, reinterpret_cast<LPARAM>(&data));
  if (r != IDOK) return L"";
  return data.answer;
}

// Turns the bars into the zero-separated list that the system dialog reads: "All|*.*" becomes All,
// zero, *.*, zero, zero. The second zero at the end closes the list.
std::vector<wchar_t> FilterForDialog(const std::wstring& filter) {
  std::vector<wchar_t> out(filter.begin(), filter.end());
  for (wchar_t& c : out)
    if (c == L'|') c = L'\0';
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

class Win32Ui : public Ui {
 public:
  int MsgBox(const std::wstring& text, const std::wstring& title, UINT flags) override {
    // Without a window the handle is null, and the box goes to the middle of the work area.
    return PlacedMessageBox(Main.hWnd(), text, title, flags);
  }

  std::wstring InputBox(const std::wstring& prompt, const std::wstring& title,
                        const std::wstring& defaultText) override {
    return RunInputBox(Main.hWnd(), prompt, title, defaultText);
  }

  void Beep() override { MessageBeep(MB_OK); }

  OpenFileAnswer ShowOpen(CommonDialog& dialog, HWND owner) override {
    std::vector<wchar_t> filter = FilterForDialog(dialog.Filter);
    std::vector<wchar_t> file(32768, L'\0');
    // Proposes the previous file name; copying at most size - 1 characters keeps the final zero.
    dialog.FileName.copy(file.data(), file.size() - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = dialog.Filter.empty() ? nullptr : filter.data();
    // 0 makes the system start with the first filter, since no custom filter is given.
    ofn.nFilterIndex = dialog.FilterIndex > 0 ? dialog.FilterIndex : 0;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = dialog.InitDir.empty() ? nullptr : dialog.InitDir.c_str();
    ofn.lpstrTitle = dialog.DialogTitle.empty() ? nullptr : dialog.DialogTitle.c_str();
    ofn.Flags = static_cast<DWORD>(dialog.Flags);
    OpenFileAnswer answer;
    // `dialog` has not been changed yet at this point, and a fresh answer already says cancelled.
    if (!GetOpenFileNameW(&ofn)) return answer;  // cancelled (or the dialog failed)
    answer.cancelled = false;
    answer.fileName = file.data();
    answer.filterIndex = static_cast<int16_t>(ofn.nFilterIndex);
    // Windows leaves the current folder at the chosen file's folder (OFN_NOCHANGEDIR unset);
    // Wine leaves it at the folder the dialog showed, even when a full path of another folder
    // was typed. Make it the chosen file's folder, as Windows does.
    if (!(ofn.Flags & OFN_NOCHANGEDIR) && ofn.nFileOffset > 0) {
      std::wstring folder(file.data(), ofn.nFileOffset);
      if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
      SetCurrentDirectoryW(folder.c_str());
    }
    // The first call returns the size needed with the terminating zero, the second the length
    // without it, so for C:\a the string goes from 5 characters to 4.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    n = GetCurrentDirectoryW(n, cwd.data());
    cwd.resize(n);
    answer.currentFolder = cwd;
    dialog.FileName = answer.fileName;
    dialog.FilterIndex = answer.filterIndex;
    return answer;
  }

  std::wstring BrowseFolder(HWND owner, const std::wstring& startFolder,
                            const std::wstring& title) override {
    return g_browseFolder ? g_browseFolder(owner, startFolder, title) : std::wstring();
  }

  void ShowVersion() override {
    if (g_showVersion) g_showVersion();
  }
};

Win32Ui g_realUi;
// Points at the real Ui from the start, and InstallUi turns a null into it again, so CurrentUi has
// an object to refer to without any set-up.
Ui* g_ui = &g_realUi;

}  // namespace

Ui& CurrentUi() { return *g_ui; }

void InstallUi(Ui* ui) { g_ui = ui ? ui : &g_realUi; }

void SetDialogProcs(BrowseFolderProc browseFolder, ShowVersionProc showVersion) {
  g_browseFolder = browseFolder;
  g_showVersion = showVersion;
}
