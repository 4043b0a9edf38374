// ZIP32.DLL / IZIP32J.DLL: the ZIP writer engine behind ZIP32J.DLL (interface in zip_engine_api.h).
#include <windows.h>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/dll/zip32/zip_engine_api.h"
#include "archivers/zip/zip.h"

namespace {

// The engine's side of the callbacks: a JobHost that asks no questions (writing asks none).
class CallbackHost : public arc::JobHost {
 public:
  // Keeps the pointer, not a copy, so the callbacks must outlive the host. The table or a single
  // entry may be null; such a report is dropped.
  explicit CallbackHost(const ZipEngineCallbacks* cb) : cb_(cb) {}
  void SetTotal(uint64_t bytes) override {
    if (cb_ && cb_->set_total) cb_->set_total(cb_->context, bytes);
  }
  void SetCurrent(const std::string& name) override {
    if (cb_ && cb_->set_current) cb_->set_current(cb_->context, name.c_str());
  }
  void SetFileCount(uint64_t files) override {
    if (cb_ && cb_->set_file_count) cb_->set_file_count(cb_->context, files);
  }
  void FileDone(const std::string& name) override {
    if (cb_ && cb_->file_done) cb_->file_done(cb_->context, name.c_str());
  }
  bool Advance(uint64_t bytes) override {
    // Without an advance callback the job carries on; otherwise a return of 0 becomes false, which
    // stops it.
    return !(cb_ && cb_->advance) || cb_->advance(cb_->context, bytes) != 0;
  }
  bool Cancelled() const override { return cb_ && cb_->cancelled && cb_->cancelled(cb_->context) != 0; }
  // The callback table has no entry for questions, so this and AskPassword give fixed answers:
  // cancel, and no password.
  arc::OverwriteAnswer AskOverwrite(const std::filesystem::path&) override { return arc::OverwriteAnswer::kCancel; }
  std::optional<std::string> AskPassword(const std::string&, bool) override { return std::nullopt; }

 private:
  const ZipEngineCallbacks* cb_;
};

}  // namespace

extern "C" int WINAPI ZipEngineInterface(void) { return ZIP_ENGINE_INTERFACE; }

extern "C" int WINAPI ZipEngineGetVersion(void) { return 100; }

extern "C" int WINAPI ZipEngineRun(const ZipEngineJob* job, const ZipEngineCallbacks* callbacks) {
  // The size is tested before the later fields are read, so a caller built with a shorter struct
  // is refused; a longer one passes. A null `sources` is accepted when the count is 0 and then
  // ends in kErrNoFiles.
  if (!job || job->struct_size < sizeof(ZipEngineJob) || !job->archive || !job->base ||
      (job->source_count && !job->sources))
    return arc::kErrBadCommand;
  try {
    zip::ZipJob j;
    j.archive = job->archive;
    j.base = job->base;
    // Null entries are passed over, so a list of nothing but nulls also ends in kErrNoFiles.
    for (unsigned i = 0; i < job->source_count; ++i)
      if (job->sources[i]) j.sources.emplace_back(job->sources[i]);
    j.level = job->level;
    if (j.level < 0 || j.level > 9) return arc::kErrUnknownSwitch;
    j.recurse = job->recurse != 0;
    j.update = job->update != 0;
    // Null leaves the password unset, while an empty string still sets one.
    if (job->password) j.password = std::string(job->password);
    j.threads = job->threads;
    if (j.sources.empty()) return arc::kErrNoFiles;
    CallbackHost host(callbacks);
    return zip::RunZipJob(j, host);
  } catch (...) {
    // No C++ exception may cross the plain C interface into the calling DLL.
    return arc::kErrInternal;
  }
}
