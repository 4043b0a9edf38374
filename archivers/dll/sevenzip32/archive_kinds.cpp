/*
 * Sorts a file into one of the archive type numbers and hands extraction to the engine that reads
 * that type. Detection runs from the specific kinds to the general one: 7z, split ZIP segment, tar
 * or a compressed stream, and ZIP for whatever is left. Extract takes the number as given and does
 * not look at the content again. Detection and extraction both register the xz decoder before the
 * tar engine is used.
 */
#include "archive_kinds.h"

#include "archivers/common/errors.h"
#include "archivers/common/memory_budget.h"
#include "archivers/common/parallel.h"
#include "archivers/sevenzip/sz_extract.h"
#include "archivers/sevenzip/xz_source.h"
#include "archivers/sevenzip/xz_extract.h"
#include "archivers/tar/decoders.h"
#include "archivers/tar/tar_extract.h"
#include "archivers/zip/zip.h"
#include "archivers/zip/zip_segments.h"

namespace sevenzip {

namespace {

// The tar engine reads a .tar.xz through the 7z engine's xz decoder, handed to it here.
std::unique_ptr<arc::ByteSource> OpenXz(arc::ByteSource& compressed, int* error) {
  *error = arc::kOk;
  auto xz = std::make_unique<XzSource>(&compressed, arc::MemoryBudget());
  xz->SetThreads(arc::DefaultThreads());
  return xz;
}

void JoinDecoders() {
  // The static initialiser runs once, even with several threads arriving together; the comma
  // expression makes it true whatever ProvideDecoder returns.
  static const bool joined = (tar::ProvideDecoder(tar::Compression::kXz, OpenXz), true);
  (void)joined;
}

}  // namespace

int TypeToExtract(const std::filesystem::path& path) {
  JoinDecoders();
  if (IsSevenZipArchive(path)) return kType7z;
  // Must come before the ZIP fallback, or a segment would get kTypeZip and go to ExtractAll
  // instead of ExtractSplit.
  if (zip::IsSegmentOfSplitZip(path)) return kTypeSplitZip;
  tar::Identity id;
  if (tar::Identify(path, &id)) {
    switch (id.compression) {
      case tar::Compression::kNone: return kTypeTar;
      // A gzip stream with a tar inside gives 8, any other gives 4; bzip2 and xz split the same
      // way.
      case tar::Compression::kGzip: return id.tar ? kTypeTarGzip : kTypeGzip;
      case tar::Compression::kBzip2: return id.tar ? kTypeTarBzip2 : kTypeBzip2;
      case tar::Compression::kXz: return id.tar ? kTypeTarXz : kTypeXz;
    }
  }
  return kTypeZip;
}

int TypeOf(const std::filesystem::path& path) {
  const int type = TypeToExtract(path);
  // Only kTypeZip is a guess here, so only it needs confirming: a text file comes back as 1 and
  // ends as 0 when CheckArchive refuses it.
  if (type != kTypeZip) return type;
  return zip::CheckArchive(path) ? kTypeZip : kTypeNone;
}

int Extract(int type, const std::filesystem::path& archive, const std::filesystem::path& output,
            arc::JobHost& host, std::vector<std::string>* notes, bool keep_names) {
  JoinDecoders();
  zip::ExtractOptions zip_options;
  zip_options.keep_names = keep_names;
  switch (type) {
    case kType7z:
    case kTypeXz: {
      // The 7z engine's: a 7z archive, or one xz-compressed file.
      std::string note;
      const int rc = type == kType7z ? ExtractAll(archive, output, host, {}, &note) : ExtractXz(archive, output, host, &note);
      // The note is passed on only for real failures; files the user skipped add no line, and
      // `notes` may be null.
      if (rc != arc::kOk && rc != arc::kErrSkipped && !note.empty() && notes)
        notes->push_back((rc == arc::kErrUnsupported ? "method: " : "file: ") + note);
      return rc;
    }
    case kTypeTar:
    case kTypeGzip:
    case kTypeBzip2:
    case kTypeTarGzip:
    case kTypeTarBzip2:
    case kTypeTarXz: {
      tar::ExtractOptions options;
      options.notes = notes;
      return tar::ExtractAll(archive, output, host, options);
    }
    case kTypeSplitZip:
      return zip::ExtractSplit(archive, output, host, zip_options);
    case kTypeZip:
    case kTypeNone:
    default:
      return zip::ExtractAll(archive, output, host, zip_options);
  }
}

}  // namespace sevenzip
