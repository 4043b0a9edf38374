/*
 * Keeps the main window's state in a model that works with or without a view. Setters store the
 * new state first, then report it to the attached view through Notify; setting a check box or
 * selecting an option button in code also runs its Click handler. Controls enter the form's lists
 * as they are constructed, and FindById, Reset and ClearEvents work from those lists. Reset writes
 * the start state through the Init methods and then sends all of it to the view in one pass.
 */
#include "form/Main.h"

#include "form/ControlIds.h"

MainForm Main;

// Runs while MainForm is still being constructed, so the form's two lists must be initialized
// before its controls. The id picks the list: 2001 (IDM_mnuFile) and above must be a MenuItem,
// because the pointer is cast to one; lower ids, including Line1's 0, are controls.
Control::Control(MainForm& form, int id, const wchar_t* name) : form_(form), id_(id), name_(name) {
  if (id >= IDM_mnuFile)
    form.menus_.push_back(static_cast<MenuItem*>(this));
  else
    form.controls_.push_back(this);
}

void Control::Notify(ControlProperty what) {
  if (form_.view_) form_.view_->ControlChanged(id_, what);
}

void Control::SetText(const std::wstring& text) {
  text_ = text;
  Notify(ControlProperty::Text);
}

void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Notify(ControlProperty::Enabled);
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  Notify(ControlProperty::Visible);
}

// Stores without Notify, so an attached view stays out of date until the caller tells it, as the
// end of Reset does.
void Control::InitState(const std::wstring& text, bool enabled, bool visible) {
  text_ = text;
  enabled_ = enabled;
  visible_ = visible;
}

void TextBox::SetTextFromView(const std::wstring& text) {
  // Only the model changes: the screen already shows this text.
  MainView* view = form_.View();
  // With no view attached, the Notify inside SetText does nothing, so the text is not sent back to
  // the box it came from. The saved view must be attached again afterwards, or later changes would
  // not reach the screen.
  form_.AttachView(nullptr);
  SetText(text);
  form_.AttachView(view);
}

// Click runs even when the value is unchanged, so a handler that sets its own box would call
// itself again. It runs last and therefore reads the new value.
void CheckBox::SetValue(int16_t value) {
  value_ = value;
  Notify(ControlProperty::Value);
  if (Click) Click();
}

// Selecting one button clears the others in its group before Click runs, so the handler sees a
// single selection. Selecting optSelectFolder while optSelectFile is on clears optSelectFile,
// notifies the view of both and runs only optSelectFolder's Click. Setting false stops early: no
// other button is selected in its place and no handler runs.
void OptionButton::SetValue(bool value) {
  value_ = value;
  Notify(ControlProperty::Value);
  if (!value) return;
  for (OptionButton* other : group_) {
    if (other != this && other->value_) {
      other->value_ = false;
      other->Notify(ControlProperty::Value);
    }
  }
  if (Click) Click();
}

void MenuItem::SetChecked(bool checked) {
  checked_ = checked;
  Notify(ControlProperty::Checked);
}

MainForm::MainForm()
    : lblMode(*this, IDC_lblMode, L"lblMode"),
      Frame1(*this, IDC_Frame1, L"Frame1"),
      optSelectFile(*this, IDC_optSelectFile, L"optSelectFile"),
      txtBefFilePath(*this, IDC_txtBefFilePath, L"txtBefFilePath"),
      cmdBefFilePath(*this, IDC_cmdBefFilePath, L"cmdBefFilePath"),
      optSelectFolder(*this, IDC_optSelectFolder, L"optSelectFolder"),
      txtBefFolderPath(*this, IDC_txtBefFolderPath, L"txtBefFolderPath"),
      cmdBefFolderPath(*this, IDC_cmdBefFolderPath, L"cmdBefFolderPath"),
      Line1(*this, 0, L"Line1"),
      Frame2(*this, IDC_Frame2, L"Frame2"),
      txtAftFolderPath(*this, IDC_txtAftFolderPath, L"txtAftFolderPath"),
      cmdAftFolderPath(*this, IDC_cmdAftFolderPath, L"cmdAftFolderPath"),
      chkAftFolderPath(*this, IDC_chkAftFolderPath, L"chkAftFolderPath"),
      chkMakeFolder(*this, IDC_chkMakeFolder, L"chkMakeFolder"),
      txtAftFilePath(*this, IDC_txtAftFilePath, L"txtAftFilePath"),
      chkAftFilePath(*this, IDC_chkAftFilePath, L"chkAftFilePath"),
      chkDouble(*this, IDC_chkDouble, L"chkDouble"),
      chkZipPassWord(*this, IDC_chkZipPassWord, L"chkZipPassWord"),
      cmdStart(*this, IDC_cmdStart, L"cmdStart"),
      mnuFile(*this, IDM_mnuFile, L"mnuFile"),
      mnuEnd(*this, IDM_mnuEnd, L"mnuEnd"),
      meusetei(*this, IDM_meusetei, L"meusetei"),
      mnuEType(*this, IDM_mnuEType, L"mnuEType"),
      mnuTev(*this, IDM_mnuTev, L"mnuTev"),
      mnuLzh(*this, IDM_mnuLzh, L"mnuLzh"),
      mnuZip(*this, IDM_mnuZip, L"mnuZip"),
      mnuMode(*this, IDM_mnuMode, L"mnuMode"),
      mnuEmode(*this, IDM_mnuEmode, L"mnuEmode"),
      mnuDmode(*this, IDM_mnuDmode, L"mnuDmode"),
      mnuHelp(*this, IDM_mnuHelp, L"mnuHelp"),
      mnuVersion(*this, IDM_mnuVersion, L"mnuVersion") {
  // Both buttons get the same full group; SetValue skips the button it is called on.
  optSelectFile.SetGroup({&optSelectFile, &optSelectFolder});
  optSelectFolder.SetGroup({&optSelectFile, &optSelectFolder});
  Reset();
}

// Returns null for an unknown id. Line1 has id 0, so a lookup of 0 finds it.
Control* MainForm::FindById(int id) const {
  for (Control* c : controls_)
    if (c->Id() == id) return c;
  for (MenuItem* m : menus_)
    if (m->Id() == id) return m;
  return nullptr;
}

void MainForm::End() {
  // Set before the view is told, and kept even when no view is attached.
  ended_ = true;
  if (view_) view_->EndProgram();
}

// Restores states only: event handlers and the attached view stay as they are, and ClearEvents
// removes the handlers.
void MainForm::Reset() {
  // The window's design: captions, start states. The texts "FilePath", "FolderPath" and "File1"
  // are the design's; start-up clears them before the window is shown.
  lblMode.InitState(L"圧縮モ～ド", true, true);
  Frame1.InitState(L"圧縮元", true, true);
  optSelectFile.InitState(L"ファイルで圧縮する", true, true);
  optSelectFile.InitValue(true);
  txtBefFilePath.InitState(L"FilePath", true, true);
  cmdBefFilePath.InitState(L"参照(&B)", true, true);
  optSelectFolder.InitState(L"フォルダで圧縮する", true, true);
  optSelectFolder.InitValue(false);
  // The folder fields start disabled to match optSelectFile being the selected source; the
  // destination fields below are disabled likewise while their "same as source" boxes are ticked.
  txtBefFolderPath.InitState(L"FolderPath", false, true);
  cmdBefFolderPath.InitState(L"参照(&B)", false, true);
  Line1.InitState(L"", true, true);
  Frame2.InitState(L"圧縮先", true, true);
  txtAftFolderPath.InitState(L"", false, true);
  cmdAftFolderPath.InitState(L"参照(&B)", false, true);
  chkAftFolderPath.InitState(L"圧縮元と同じ場所へ圧縮する", true, true);
  chkAftFolderPath.InitValue(1);
  chkMakeFolder.InitState(L"フォルダを新たに作成", true, false);
  chkMakeFolder.InitValue(0);
  txtAftFilePath.InitState(L"File1", false, true);
  chkAftFilePath.InitState(L"圧縮元と同じ名前を使用する", true, true);
  chkAftFilePath.InitValue(1);
  chkDouble.InitState(L"二重圧縮", true, true);
  chkDouble.InitValue(0);
  chkZipPassWord.InitState(L"パスワードを設定する", true, false);
  chkZipPassWord.InitValue(0);
  cmdStart.InitState(L"圧縮開始", true, true);

  EmodeCommonDialog = CommonDialog{};
  DmodeCommonDialog = CommonDialog{};

  mnuFile.InitState(L"ファイル（&F）", true, true);
  mnuEnd.InitState(L"終了（&X）", true, true);
  meusetei.InitState(L"設定(&S)", true, true);
  mnuEType.InitState(L"圧縮形式", true, true);
  mnuTev.InitState(L"TEV", true, true);
  mnuLzh.InitState(L"LZH", true, true);
  mnuZip.InitState(L"ZIP", true, true);
  mnuMode.InitState(L"モード(&M)", true, true);
  mnuEmode.InitState(L"圧縮(&E)", true, true);
  mnuDmode.InitState(L"解凍(&D)", true, true);
  mnuHelp.InitState(L"ヘルプ(&H)", true, true);
  mnuVersion.InitState(L"バージョン情報(&A)", true, true);
  for (MenuItem* m : menus_) m->InitChecked(false);

  AppPathSep.clear();
  ended_ = false;

  // The Init calls told the view nothing, so each property is sent now, after all of the state is
  // in place. Value goes out for labels and buttons too, and Line1 is reported under id 0.
  if (view_) {
    for (Control* c : controls_)
      for (auto p : {ControlProperty::Text, ControlProperty::Value, ControlProperty::Enabled,
                     ControlProperty::Visible})
        view_->ControlChanged(c->Id(), p);
    for (MenuItem* m : menus_)
      for (auto p : {ControlProperty::Text, ControlProperty::Enabled, ControlProperty::Checked})
        view_->ControlChanged(m->Id(), p);
  }
}

// The list holds base pointers, so the casts find which event each control has. A new control type
// with an event needs its own line here, or its old handler stays installed.
void MainForm::ClearEvents() {
  for (Control* c : controls_) {
    if (auto* t = dynamic_cast<TextBox*>(c)) t->KeyPress = nullptr;
    if (auto* b = dynamic_cast<CommandButton*>(c)) b->Click = nullptr;
    if (auto* k = dynamic_cast<CheckBox*>(c)) k->Click = nullptr;
    if (auto* o = dynamic_cast<OptionButton*>(c)) o->Click = nullptr;
  }
  for (MenuItem* m : menus_) m->Click = nullptr;
  DragDrop = nullptr;
}
