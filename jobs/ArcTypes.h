// What a job needs of each archive type and each archive kind, in one table each: the DLL that
// writes the type and its drivers, the form of its drop list lines, the DLL that checks and
// extracts a kind. The start action, the drop action and the drop list read these tables instead
// of switching on the numbers.
#pragma once

#include <string>

#include "drivers/ArchiverDlls.h"
#include "form/AppState.h"

// The kinds of archive a source is recognised as, each by its DLL's check.
enum class ArchiveKind { Tev, Zip, Lzh };

struct ArchiveKindRow {
  ArchiveKind kind;
  ArchiverDll reader;                     // checks and extracts it (7-ZIP32.DLL for ZIP)
  bool AppStateRecord::*available;        // the reader is there
  void (*extract)(std::wstring& archivePath);
};
// TEV, ZIP, LZH: the order decompress mode tries them in.
extern const ArchiveKindRow kArchiveKinds[3];
const ArchiveKindRow& KindRow(ArchiveKind kind);

struct ArcTypeRow {
  int16_t number;                          // AppState.ArcType
  const wchar_t* name;                     // "TEV", "ZIP", "LZH"
  ArchiverDll writer;                      // the DLL that writes it
  ArchiveKind kind;                        // what its archives are recognised as
  ArchiveKind others[2];                   // the other kinds, in the order TEV -> ZIP -> LZH -> TEV
  void (*compressFolder)(std::wstring& sourcePath);
  void (*compressFile)(std::wstring& sourcePath);
  void (*compressList)(std::wstring& firstPath, std::wstring& listPath);
  // Its drop list lines name items bare, looked up by the DLL in the first item's folder.
  bool bareNames;
  // The drop list line of one item (without its line end): its folder part, its name, whether it
  // is a folder.
  std::wstring (*listLine)(const std::wstring& folderPart, const std::wstring& name, bool folder);
};
// The row of a type number; null for none chosen (0) or a number no type has.
const ArcTypeRow* ArcTypeRowOf(int arcType);
