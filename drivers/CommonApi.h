// Path helpers shared by the drivers and the start action. They work on the text alone (no file
// system access): "\" is the only separator, "/" is an ordinary character.
#pragma once

#include <string>

// Splits a file path: returns the folder part, sets fileName to the name after the last "\" and
// baseName to that name without its extension.
std::wstring SplitFilePath(const std::wstring& path, std::wstring& baseName, std::wstring& fileName);
// Splits a folder path: returns the parent part and sets lastName to the folder's own name.
std::wstring SplitFolderPath(const std::wstring& path, std::wstring& lastName);
// The text without its extension.
std::wstring CutExtension(const std::wstring& text);
// The text with a trailing "\" (added only when missing).
std::wstring PathSep(const std::wstring& text);
// The folder a new archive goes to.
std::wstring OutputFolder(bool samePlace, const std::wstring& typedFolder,
                          const std::wstring& sourceFolder);
// The folder an archive is extracted to.
std::wstring ExtractFolder(bool samePlace, const std::wstring& typedFolder,
                           const std::wstring& archiveFolder);
