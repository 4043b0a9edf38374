#include "drivers/CommonApi.h"

// Positions below are 0-based; the rules are those of the header, character for character.

std::wstring SplitFilePath(const std::wstring& path, std::wstring& baseName, std::wstring& fileName) {
  const size_t n = path.size();
  const size_t sep = path.rfind(L'\\');
  const size_t nameStart = sep == std::wstring::npos ? 0 : sep + 1;
  // The extension mark: the last "." of the name, never its last character.
  size_t dot = std::wstring::npos;
  if (n >= 2) {
    for (size_t i = n - 1; i-- > nameStart;) {
      if (path[i] == L'.') {
        dot = i;
        break;
      }
    }
  }
  fileName = path.substr(nameStart);
  baseName = dot == std::wstring::npos ? fileName : path.substr(nameStart, dot - nameStart);
  return path.substr(0, nameStart);
}

std::wstring SplitFolderPath(const std::wstring& path, std::wstring& lastName) {
  const size_t sep = path.rfind(L'\\');
  const size_t nameStart = sep == std::wstring::npos ? 0 : sep + 1;
  lastName = path.substr(nameStart);
  return path.substr(0, nameStart);
}

std::wstring CutExtension(const std::wstring& text) {
  const size_t dot = text.rfind(L'.');
  return dot == std::wstring::npos ? text : text.substr(0, dot);
}

std::wstring PathSep(const std::wstring& text) {
  return !text.empty() && text.back() == L'\\' ? L"" : L"\\";
}

std::wstring OutputFolder(bool samePlace, const std::wstring& typedFolder,
                          const std::wstring& sourceFolder) {
  if (samePlace) return sourceFolder;
  return typedFolder + PathSep(typedFolder);
}

std::wstring ExtractFolder(bool samePlace, const std::wstring& typedFolder,
                           const std::wstring& archiveFolder) {
  if (samePlace) return archiveFolder;
  // A drive root such as D:\ (or anything as short) is taken as it stands; a longer folder always
  // gets a "\" of its own, even after one it already has.
  if (typedFolder.size() <= 3) return typedFolder;
  return typedFolder + L"\\";
}
