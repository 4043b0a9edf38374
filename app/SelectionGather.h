// Several items chosen in Explorer and started through the right-click entry: Explorer starts the
// program once per item, each with that one item on its command line. The instances of one folder
// find each other: the first becomes the gatherer, takes the items of those started within a
// short while after it (kQuietMs without a new one, kLongestMs in all) and drops them together;
// the others hand their item over and end without a window. Several items on one command line
// (送る, a drop on the icon) are one drop already and gather nothing; items of different folders
// never meet.
#pragma once

#include <string>
#include <vector>

inline constexpr unsigned kGatherQuietMs = 1000;
inline constexpr unsigned kGatherLongestMs = 10000;

// What this instance is to drop: its own paths (more than one: as they are), or its one item with
// those handed over to it, sorted by name so that the archive's name does not hang on which
// instance came first; empty when this instance handed its item to another and is to end.
std::vector<std::wstring> GatherSelection(const std::vector<std::wstring>& paths);

// The name of the mutex and of the gathering window of one folder's instances.
std::wstring GatherName(const std::wstring& folder);
