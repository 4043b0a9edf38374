// The main window `Main` as a model: one small object per control and menu item, named as in the
// window's design (txtBefFilePath, chkAftFolderPath, mnuZip ...), each holding its text or caption,
// its value or check mark, and its enabled and visible flags. Every module reads and sets these
// directly, as it would a form's controls.
//
// As with the window toolkit, setting a check box's or an option button's value from code runs its
// click handler (Click), so the enabled state of the fields that depend on it follows. Menu items
// and buttons run their Click only when clicked (DoClick). The text boxes' key filters are KeyPress.
// The program attaches the handlers (WireEvents, app/Wiring.cpp) at start-up, and ResetProgram
// does it again for each test; an unattached event does nothing.
//
// The real window (app/MainWindow.cpp) attaches itself as the view: every change of the model is
// passed to it so the screen follows, and it feeds the user's clicks, typing, keys and drops back
// in (UserClick, SetTextFromView, PressKey, DropFiles). Without a view (unit tests) the model works
// alone and hWnd() is null.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MainForm;

enum class ControlProperty { Text, Value, Enabled, Visible, Checked };

// Implemented by the Win32 window.
class MainView {
 public:
  virtual ~MainView() = default;
  virtual void ControlChanged(int id, ControlProperty what) = 0;
  virtual HWND Handle() const = 0;
  // mnuEnd: the program ends at once (the window goes without the unload's save).
  virtual void EndProgram() = 0;
};

// What every control and menu item has.
class Control {
 public:
  Control(MainForm& form, int id, const wchar_t* name);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  int Id() const { return id_; }
  const wchar_t* Name() const { return name_; }

  // The text of a text box, or the caption of anything else (the two names are one property).
  const std::wstring& Text() const { return text_; }
  void SetText(const std::wstring& text);
  const std::wstring& Caption() const { return text_; }
  void SetCaption(const std::wstring& caption) { SetText(caption); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Design-time state, without notifying the view or running any handler.
  void InitState(const std::wstring& text, bool enabled, bool visible);

 protected:
  void Notify(ControlProperty what);
  MainForm& form_;

 private:
  int id_;
  const wchar_t* name_;
  std::wstring text_;
  bool enabled_ = true;
  bool visible_ = true;
};

class Label : public Control {
 public:
  using Control::Control;
};

class Frame : public Control {
 public:
  using Control::Control;
};

// Line1: visible or not, nothing else.
class LineShape : public Control {
 public:
  using Control::Control;
};

class TextBox : public Control {
 public:
  using Control::Control;
  // The key filter: gets the typed character; setting it to 0 cancels the key.
  std::function<void(wchar_t& key)> KeyPress;
  void PressKey(wchar_t& key) {
    if (KeyPress) KeyPress(key);
  }
  // The user edited the box on screen: the model takes the text without telling the view again.
  void SetTextFromView(const std::wstring& text);
};

class CommandButton : public Control {
 public:
  using Control::Control;
  std::function<void()> Click;
  void DoClick() {
    if (Click) Click();
  }
};

class CheckBox : public Control {
 public:
  using Control::Control;
  int16_t Value() const { return value_; }
  // Sets the value and runs Click, whether or not the value changed.
  void SetValue(int16_t value);
  // A click on screen: 0 becomes 1, anything else 0; then Click runs.
  void UserClick() { SetValue(value_ == 0 ? 1 : 0); }
  std::function<void()> Click;
  void InitValue(int16_t value) { value_ = value; }

 private:
  int16_t value_ = 0;
};

// Option buttons of one group: selecting one deselects the others.
class OptionButton : public Control {
 public:
  using Control::Control;
  bool Value() const { return value_; }
  // true: this one is selected, the others of its group are deselected, then Click runs (also
  // when it was selected already). false: deselected, no Click.
  void SetValue(bool value);
  void UserClick() { SetValue(true); }
  std::function<void()> Click;
  void InitValue(bool value) { value_ = value; }
  void SetGroup(std::vector<OptionButton*> group) { group_ = std::move(group); }

 private:
  bool value_ = false;
  std::vector<OptionButton*> group_;
};

class MenuItem : public Control {
 public:
  using Control::Control;
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  std::function<void()> Click;
  void DoClick() {
    if (Click) Click();
  }
  void InitChecked(bool checked) { checked_ = checked; }

 private:
  bool checked_ = false;
};

// A common Open File dialog as a set of properties (EmodeCommonDialog, DmodeCommonDialog). Nothing
// is shown until the Ui shows it (Ui::ShowOpen).
struct CommonDialog {
  bool CancelError = false;  // a cancel is reported as an error
  long Flags = 0;            // OFN_ flags (4 = OFN_HIDEREADONLY)
  std::wstring Filter;       // "description|pattern|description|pattern"
  int16_t FilterIndex = 0;   // 1-based
  std::wstring InitDir;
  std::wstring DialogTitle;  // empty: the system's title
  std::wstring FileName;     // the full path chosen, after the dialog
};

// The lists of controls and the view, set up before any control registers itself.
class MainFormBase {
 protected:
  friend class Control;
  MainView* view_ = nullptr;
  bool ended_ = false;
  std::vector<Control*> controls_;
  std::vector<MenuItem*> menus_;
};

class MainForm : private MainFormBase {
 public:
  MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  // The window's title.
  std::wstring Caption = L"てぶろ～く";

  // Controls, in the order of the window's design.
  Label lblMode;
  Frame Frame1;
  OptionButton optSelectFile;
  TextBox txtBefFilePath;
  CommandButton cmdBefFilePath;
  OptionButton optSelectFolder;
  TextBox txtBefFolderPath;
  CommandButton cmdBefFolderPath;
  LineShape Line1;
  Frame Frame2;
  TextBox txtAftFolderPath;
  CommandButton cmdAftFolderPath;
  CheckBox chkAftFolderPath;
  CheckBox chkMakeFolder;
  TextBox txtAftFilePath;
  CheckBox chkAftFilePath;
  CheckBox chkDouble;       // inside Frame2
  CheckBox chkZipPassWord;  // inside Frame2
  CommandButton cmdStart;

  CommonDialog EmodeCommonDialog;
  CommonDialog DmodeCommonDialog;

  // Menu bar.
  MenuItem mnuFile;
  MenuItem mnuEnd;
  MenuItem meusetei;
  MenuItem mnuEType;
  MenuItem mnuTev;
  MenuItem mnuLzh;
  MenuItem mnuZip;
  MenuItem mnuMode;
  MenuItem mnuEmode;
  MenuItem mnuDmode;
  MenuItem mnuHelp;
  MenuItem mnuVersion;

  // "" when the program folder ends with "\", otherwise "\"; set once at start-up.
  std::wstring AppPathSep;

  // The window's drop handling: a drop onto the window or any control (Line1 excepted) arrives
  // here with the dropped paths in the order the shell gives them. Does nothing until attached.
  std::function<void(const std::vector<std::wstring>& items)> DragDrop;
  void DropFiles(const std::vector<std::wstring>& items) {
    if (DragDrop) DragDrop(items);
  }

  // The real window's handle, or null when there is no window (unit tests).
  HWND hWnd() const { return view_ ? view_->Handle() : nullptr; }

  // Ends the program at once (mnuEnd): the window, when there is one, is destroyed without
  // running the unload's save. Ended() tells whether it was asked for.
  void End();
  bool Ended() const { return ended_; }

  // Back to the design-time state: captions, values, enabled and visible flags, check marks as
  // the window's design has them, the dialogs' properties cleared, AppPathSep empty. The attached
  // events stay; the view stays attached and is told every property.
  void Reset();

  // Detaches every event handler (the drop handling too).
  void ClearEvents();

  void AttachView(MainView* view) { view_ = view; }
  MainView* View() const { return view_; }

  // Every control and every menu item, for the window and the tests.
  const std::vector<Control*>& Controls() const { return controls_; }
  const std::vector<MenuItem*>& MenuItems() const { return menus_; }
  Control* FindById(int id) const;

  friend class Control;
};

// The one main window of the program.
extern MainForm Main;
