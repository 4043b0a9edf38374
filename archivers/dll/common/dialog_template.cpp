/*
 * Packs a dialog header, then one record per control, into a single WORD array in the order
 * Windows reads a DLGTEMPLATE; each Add appends a record and raises the header's count.
 */
#include "archivers/dll/common/dialog_template.h"

namespace arc::dll {

DialogTemplate::DialogTemplate(const std::wstring& title, short cx, short cy, DWORD extra_style) {
  Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | extra_style);
  Dword(0);              // extended style
  // Kept as an index (4 here, after two DWORDs) because a pointer would dangle once buf_
  // reallocates.
  count_at_ = buf_.size();
  Word(0);               // number of items, filled in by Add
  Word(0), Word(0);      // x, y
  Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
  Word(0);               // no menu
  Word(0);               // the standard dialog class
  String(title);
  // Windows expects the size and font name here only because DS_SETFONT is set.
  Word(kDialogFontPoints);
  String(kDialogFont);
}

void DialogTemplate::Add(WORD cls, const wchar_t* cls_name, const std::wstring& text, DWORD style, short x, short y,
                         short cx, short cy, WORD id) {
  Align(4);
  Dword(style | WS_CHILD | WS_VISIBLE);
  Dword(0);
  Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y)), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
  Word(id);
  if (cls) {
    // 0xFFFF says that an atom follows instead of a class name string.
    Word(0xFFFF);
    Word(cls);
  } else {
    String(cls_name);
  }
  String(text);
  Word(0);  // no creation data
  ++buf_[count_at_];
}

void DialogTemplate::Dword(DWORD d) {
  Word(LOWORD(d));
  Word(HIWORD(d));
}

void DialogTemplate::String(const std::wstring& s) {
  for (wchar_t c : s) Word(static_cast<WORD>(c));
  Word(0);
}

// Pads with zero WORDs: 13 WORDs are 26 bytes, so one more makes 28 for a DWORD boundary.
void DialogTemplate::Align(size_t bytes) {
  while ((buf_.size() * 2) % bytes) Word(0);
}

}  // namespace arc::dll
