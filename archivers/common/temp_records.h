// What makes a temporary file ours: each process that makes one notes it (its path and its file
// identity) in a record file of its own, kept open while the process lives. A process killed in its
// work leaves its record behind with the files it names; a later job finds the record no longer held
// and removes those files, each only when it is still the very file the record names (same volume,
// same file index, no link). A file that only looks like a temporary one, a link, a file another job
// is writing or one this job wrote is never touched, whatever its name says.
//
// The records live in one folder per user: "%LOCALAPPDATA%\tebroku\temp-records" (elsewhere
// "$XDG_CACHE_HOME/tebroku/temp-records" or "~/.cache/..."). A record file that cannot be
// written is no reason to fail a job: its temporary files are then only removed by the job itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace arc {

struct FileId {
  uint64_t volume = 0, index = 0;
  bool valid = false;
  bool operator==(const FileId& o) const { return valid && o.valid && volume == o.volume && index == o.index; }
};

#ifdef _WIN32
// The identity of an open file (invalid when it cannot be told).
FileId FileIdOfHandle(void* handle);
#endif

// The folder of the record files.
std::filesystem::path TempRecordFolder();

// Notes a temporary file this process has just created (`id` its identity; an invalid one is
// looked up by the path) and forgets it once it has been renamed into place or removed.
void RecordTemp(const std::filesystem::path& path, FileId id);
void ForgetTemp(const std::filesystem::path& path);

// Removes the files that ended processes recorded and left, each checked as above; a file someone
// holds open stays recorded for a later job. Returns how many were removed. Looks again at most once
// a second (every replaced file of an extraction asks).
int RemoveEndedJobsTemps();
// The same whatever the time (an archive about to be written: once a job).
int RemoveEndedJobsTempsNow();

// Every temporary file recorded now, by any process, live or ended (the walk of a folder being
// compressed leaves them out).
struct RecordedTemp {
  std::filesystem::path path;
  FileId id;
};
std::vector<RecordedTemp> RecordedTemps();

}  // namespace arc
