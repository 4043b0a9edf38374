/*
 * Sends commands and archive checks to a DLL in UTF-16 or ANSI. TakesWide makes that choice anew
 * for each call and the other functions follow it, so what AsDllSees and DllTakes tell a caller
 * matches what CallCommand and CallCheck then send. A DLL that is not loaded goes the ANSI way,
 * where the binding answers with its failure value.
 */
#include "drivers/DllText.h"

#include "form/Ansi.h"
#include "form/Main.h"

namespace {

constexpr uint32_t kOutputSize = 32767;

}  // namespace

bool TakesWide(ArchiverDll dll) { return Dlls().Loaded(dll) && Dlls().Wide(dll); }

std::wstring AsDllSees(ArchiverDll dll, const std::wstring& text) {
  return TakesWide(dll) ? text : AnsiRoundTrip(text);
}

bool DllTakes(ArchiverDll dll, const std::wstring& text) {
  if (TakesWide(dll)) return true;
  bool lossless = true;
  ToAnsi(text, &lossless);
  return lossless;
}

int32_t CallCommand(ArchiverDll dll, const std::wstring& command, DllOutput output) {
  const HWND window = Main.hWnd();
  if (TakesWide(dll)) {
    // The buffer is local, so whatever the DLL writes is dropped on return. Empty still passes a
    // real pointer, to a lone zero with size 0; None passes null.
    std::wstring buffer(output == DllOutput::Buffer ? kOutputSize : 1, L' ');
    buffer[0] = output == DllOutput::Buffer ? L' ' : L'\0';
    wchar_t* out = output == DllOutput::None ? nullptr : buffer.data();
    return Dlls().CommandW(dll, window, command, out, output == DllOutput::Buffer ? kOutputSize : 0);
  }
  const std::string ansi = ToAnsi(command);
  std::string buffer(output == DllOutput::Buffer ? kOutputSize : 1, ' ');
  if (output != DllOutput::Buffer) buffer[0] = '\0';
  char* out = output == DllOutput::None ? nullptr : buffer.data();
  const uint32_t size = output == DllOutput::Buffer ? kOutputSize : 0;
  switch (dll) {
    case ArchiverDll::Tev:
      return Dlls().Tevmain(ansi, window);
    case ArchiverDll::Zip:
      return Dlls().Zip(window, ansi, out, size);
    case ArchiverDll::Unlha:
      return Dlls().Unlha(window, ansi, out, size);
    case ArchiverDll::SevenZip:
      return Dlls().SevenZip(window, ansi, out, size);
  }
  return -1;
}

int32_t CallCheck(ArchiverDll dll, const std::wstring& path, int32_t mode) {
  if (TakesWide(dll)) return Dlls().CheckW(dll, path, mode);
  const std::string ansi = ToAnsi(path);
  switch (dll) {
    case ArchiverDll::Tev:
      return Dlls().TevCheckArchive(ansi);
    case ArchiverDll::Unlha:
      return Dlls().UnlhaCheckArchive(ansi, mode);
    case ArchiverDll::SevenZip:
      return Dlls().SevenZipCheckArchive(ansi, mode);
    // ZIP32J has no check entry, so the answer is 0, the same as CheckW gives for it.
    case ArchiverDll::Zip:
      break;
  }
  return 0;
}
