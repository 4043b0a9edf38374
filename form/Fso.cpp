/*
 * Answers from the path's attributes alone, so a failed query counts as no file.
 */
#include "form/Fso.h"

#include <windows.h>

bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
