#include "jobs/ArcTypes.h"

#include "drivers/Lhaapi.h"
#include "drivers/SevenZipapi.h"
#include "drivers/Tevapi.h"
#include "drivers/Zipapi.h"

namespace {

// TEV: "name" -d1 for a folder (its tree), -d0 for a file.
std::wstring TevLine(const std::wstring&, const std::wstring& name, bool folder) {
  return L"\"" + name + (folder ? L"\" -d1" : L"\" -d0");
}
// ZIP: "name\" for a folder, "name" for a file.
std::wstring ZipLine(const std::wstring&, const std::wstring& name, bool folder) {
  return L"\"" + name + (folder ? L"\\\"" : L"\"");
}
// LZH: its folder and its name, each quoted, then -d1 or -d0 and a blank.
std::wstring LhaLine(const std::wstring& folderPart, const std::wstring& name, bool folder) {
  return L"\"" + folderPart + L"\" \"" + name + (folder ? L"\" -d1 " : L"\" -d0 ");
}

const ArcTypeRow kArcTypes[] = {
    {ArcTypeTev, L"TEV", ArchiverDll::Tev, ArchiveKind::Tev, {ArchiveKind::Zip, ArchiveKind::Lzh},
     TevCompressFolder, TevCompressFile, TevCompressList, true, TevLine},
    {ArcTypeZip, L"ZIP", ArchiverDll::Zip, ArchiveKind::Zip, {ArchiveKind::Lzh, ArchiveKind::Tev},
     ZipCompressFolder, ZipCompressFile, ZipCompressList, true, ZipLine},
    {ArcTypeLzh, L"LZH", ArchiverDll::Unlha, ArchiveKind::Lzh, {ArchiveKind::Tev, ArchiveKind::Zip},
     LhaCompressFolder, LhaCompressFile, LhaCompressList, false, LhaLine},
};

}  // namespace

const ArchiveKindRow kArchiveKinds[3] = {
    {ArchiveKind::Tev, ArchiverDll::Tev, &AppStateRecord::HasTevDll, TevExtract},
    {ArchiveKind::Zip, ArchiverDll::SevenZip, &AppStateRecord::Has7ZipDll, SevenZipExtract},
    {ArchiveKind::Lzh, ArchiverDll::Unlha, &AppStateRecord::HasLhaDll, LhaExtract},
};

const ArchiveKindRow& KindRow(ArchiveKind kind) {
  for (const ArchiveKindRow& row : kArchiveKinds)
    if (row.kind == kind) return row;
  return kArchiveKinds[1];
}

const ArcTypeRow* ArcTypeRowOf(int arcType) {
  for (const ArcTypeRow& row : kArcTypes)
    if (row.number == arcType) return &row;
  return nullptr;
}
