// Dialog templates built in memory: the DLLs carry no resources, so every window they show is a
// DLGTEMPLATE made here, in dialog units, with the font of all their windows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace arc::dll {

inline constexpr wchar_t kDialogFont[] = L"ＭＳ Ｐゴシック";
inline constexpr WORD kDialogFontPoints = 9;

class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& title, short cx, short cy, DWORD extra_style = 0);
  // `cls` is one of the predefined atoms (kButton, kEdit, kStatic) or 0 with cls_name.
  void Add(WORD cls, const wchar_t* cls_name, const std::wstring& text, DWORD style, short x, short y, short cx,
           short cy, WORD id);
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(buf_.data()); }

  static constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82;

 private:
  void Word(WORD w) { buf_.push_back(w); }
  void Dword(DWORD d);
  void String(const std::wstring& s);
  void Align(size_t bytes);
  std::vector<WORD> buf_;
  size_t count_at_ = 0;
};

}  // namespace arc::dll
