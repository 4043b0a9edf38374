#include "jobs/ExecuteJob.h"

#include <windows.h>

#include "drivers/ArchiverDlls.h"
#include "drivers/DllText.h"
#include "drivers/SevenZipapi.h"
#include "form/Ansi.h"
#include "form/AppFolder.h"
#include "form/AppState.h"
#include "form/Main.h"
#include "form/ModeSeam.h"
#include "form/Ui.h"
#include "jobs/ArcTypes.h"
#include "jobs/CodePageCheck.h"

namespace {

const wchar_t kTitle[] = L"てぶろ～く";

void Error(const wchar_t* text, const wchar_t* title) {
  CurrentUi().MsgBox(text, title, MB_OK | MB_ICONERROR);
}

using Kind = ArchiveKind;

// Whether this job's DLLs take UTF-16 texts: the chosen type's in compress mode, any extracting
// one that is there in decompress mode (FitsCodePage has let only such a name through).
bool JobIsWide() {
  if (AppState.Mode == 0) {
    const std::optional<ArchiverDll> dll = TypeDll(AppState.ArcType);
    return dll && TakesWide(*dll);
  }
  return (AppState.HasTevDll && TakesWide(ArchiverDll::Tev)) ||
         (AppState.Has7ZipDll && TakesWide(ArchiverDll::SevenZip)) ||
         (AppState.HasLhaDll && TakesWide(ArchiverDll::Unlha));
}

// The text as the job's DLLs will see it.
std::wstring AsJobSees(const std::wstring& text) { return JobIsWide() ? text : AnsiRoundTrip(text); }

// FoundAsStartFinds; text becomes what the job's DLLs will see.
bool Found(std::wstring& text) {
  text = AsJobSees(text);
  return FoundAsStartFinds(text);
}

// RecognisedAs. A DLL that cannot be given the name whole does not see the file at all.
bool Recognises(Kind kind, std::wstring& path) {
  return DllTakes(KindDll(kind), path) && RecognisedAs(kind, path);
}

bool Available(Kind kind) { return AppState.*KindRow(kind).available; }

void Extract(Kind kind, std::wstring& path) { KindRow(kind).extract(path); }

// The source already is an archive of this kind: offer to extract it instead. Yes switches to
// decompress mode first, so the extraction takes that mode's destination settings.
void OfferExtraction(Kind kind, std::wstring& path) {
  // 7-ZIP32.DLL reads more than ZIP: the prompt names the kind it says.
  const std::wstring prompt = kind == Kind::Tev   ? L"はTEVファイルです。解凍モードに移行しますか?"
                              : kind == Kind::Zip ? L"は" + SevenZipKindWord(path) + L"ファイルです。解凍モードに移行しますか?"
                                                  : L"はLZHファイルです。解凍モードに移行しますか?";
  if (CurrentUi().MsgBox(path + prompt, kTitle, MB_YESNO) != IDYES) return;
  CallEnterDmode();
  Extract(kind, path);
}

// `path` is as the type's DLL sees it. The checks of the kinds look at it only through a DLL that
// takes it whole (Recognises), so a name another DLL could not be given is simply no archive to it.
void Compress(const ArcTypeRow& type, std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Gone since it was found: there is nothing to compress.
    Error(L"実行元パスが存在しません", kTitle);
    return;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    type.compressFolder(path);
    return;
  }
  AppState.DoubleFlag = 0;
  if (Recognises(type.kind, path)) {
    if (Main.chkDouble.Value() == 1) {
      AppState.DoubleFlag = 1;
      type.compressFile(path);
      return;
    }
    if (Main.chkDouble.Value() == 0) {
      OfferExtraction(type.kind, path);
      return;
    }
  }
  for (Kind other : type.others) {
    if (Main.chkDouble.Value() == 0 && Available(other) && Recognises(other, path)) {
      OfferExtraction(other, path);
      return;
    }
  }
  type.compressFile(path);
}

void Decompress(std::wstring& path) {
  bool unseen = false;  // a DLL that is there could not be given the name
  for (const ArchiveKindRow& row : kArchiveKinds) {
    const Kind kind = row.kind;
    if (!Available(kind)) continue;
    if (!DllTakes(KindDll(kind), path)) {
      unseen = true;
      continue;
    }
    if (RecognisedAs(kind, path)) {
      Extract(kind, path);
      return;
    }
  }
  if (unseen) {
    RefuseName(path);
    return;
  }
  // clang-format off
  Error(L"圧縮ファイルではありません\r\n"
        L"圧縮ファイルを指定しているのであれば圧縮ファイルを解凍するDLLが組み込まれていない可能性があります",
        L"Failed");
  // clang-format on
}

}  // namespace

bool FoundAsStartFinds(const std::wstring& path) {
  wchar_t found[255];
  wchar_t* filePart = nullptr;
  if (SearchPathW(nullptr, path.c_str(), nullptr, 255, found, &filePart) == 0) return false;
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ArchiverDll KindDll(ArchiveKind kind) { return KindRow(kind).reader; }

bool RecognisedAs(ArchiveKind kind, const std::wstring& path) {
  return CallCheck(KindDll(kind), path, 1) != 0;
}

void ExecuteJob(std::wstring& sourcePath) {
  if (sourcePath.empty()) {
    Error(Main.optSelectFile.Value() ? L"ファイルが指定されていません"
                                     : L"フォルダが指定されていません",
          L"Failed");
    return;
  }
  if (!FitsCodePage(sourcePath)) return;
  if (sourcePath.back() == L'\\') sourcePath.pop_back();
  // The path as the job's DLLs will see it, converted once for the whole job.
  sourcePath = AsJobSees(sourcePath);
  if (!FoundAsStartFinds(sourcePath)) {
    Error(L"実行元パスが存在しません", kTitle);
    return;
  }

  if (Main.chkAftFolderPath.Value() == 0) {
    std::wstring destination = Main.txtAftFolderPath.Text();
    if (destination.empty()) {
      Error(L"実行先が指定されていません", kTitle);
      return;
    }
    if (!Found(destination)) {
      std::wstring root = destination.substr(0, 3);
      if (!Found(root)) {
        Error(L"実行先パスが存在しません", kTitle);
        return;
      }
      // One level only: a missing parent makes this fail.
      if (!CreateDirectoryW(destination.c_str(), nullptr)) {
        Error(L"実行先フォルダ作成失敗", kTitle);
        return;
      }
    }
  }

  if (AppState.Mode == 0) {
    if (Main.chkAftFilePath.Value() == 0 && Main.txtAftFilePath.Text().empty()) {
      Error(L"圧縮後ファイル名が入力されていません", kTitle);
      return;
    }
    // No type could be chosen: nothing to do.
    if (const ArcTypeRow* type = ArcTypeRowOf(AppState.ArcType)) Compress(*type, sourcePath);
  } else if (AppState.Mode == 1) {
    Decompress(sourcePath);
  }
}

void cmdStart_Click() {
  EnterAppFolder();
  std::wstring source =
      Main.optSelectFile.Value() ? Main.txtBefFilePath.Text() : Main.txtBefFolderPath.Text();
  ExecuteJob(source);
}
