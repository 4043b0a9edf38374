// A source whose name the system's ANSI code page cannot hold would reach the archiver DLLs with
// "?" in its place (a wildcard to them) and every check and lookup would see another name. Such a
// source is refused with one message of its own, before any other check or question.
#pragma once

#include <string>

// The refusal's text for this name.
std::wstring UnrepresentableNameText(const std::wstring& name);

// True when the path survives the conversion to the code page unchanged; otherwise shows the
// refusal (title "てぶろ～く", error icon) and returns false.
bool FitsCodePage(const std::wstring& path);
