// A record of the old archive a job has moved aside, kept where the next start of the program finds
// it: one file per job in "%LOCALAPPDATA%\tebroku\set-aside", held open by the job for as long as
// the copy is away. The system closes it when the process ends however it ends (a crash, a kill), so
// a record nobody holds is a job that ended without settling its copy. The next start, and the next
// replacing job, put such a copy back under the archive's name when no file has taken that name,
// and tell the user once. The copy is known by its file identity (a rename keeps it), never by its
// name; a copy whose job still runs is never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

class SetAsideRecord {
 public:
  SetAsideRecord() = default;
  ~SetAsideRecord() { Settle(); }
  SetAsideRecord(const SetAsideRecord&) = delete;
  SetAsideRecord& operator=(const SetAsideRecord&) = delete;

  // Writes the record before the move: `archive` (the identity of the file there now) is about to
  // become `copy`. False when no record can be written.
  bool Open(const std::wstring& archive, const std::wstring& copy, DWORD attributes);
  // The copy was put back from inside a crash: the next start says so. Only system calls, nothing
  // allocated.
  void NoteRestored();
  // The copy has been settled (removed, put back, or named to the user): the record goes.
  void Settle();

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// The folder of the records ("" when there is none); the variable TEBROKU_RECORD_FOLDER names
// another.
std::wstring SetAsideRecordFolder();

// Puts back the copies of ended jobs whose archive name is free, and returns what the user is to be
// told ("" for nothing): each copy put back, each one left where it is beside a new archive of its
// name, each one a crash had already put back.
std::wstring RestoreOrphanedCopies();
// RestoreOrphanedCopies, and a box with its text when there is one.
void RestoreOrphanedCopiesAndTell();
