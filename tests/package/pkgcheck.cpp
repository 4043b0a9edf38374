// Reads back what the installer left, from inside the Wine prefix, for msi_install.sh:
//   pkgcheck lnk PATH             the shortcut's target and working folder, one a line
//   pkgcheck reg KEY [NAME]       a string value under HKEY_CURRENT_USER (exit 1: none)
//   pkgcheck key KEY              exit 0 when the key is there under HKEY_CURRENT_USER
//   pkgcheck verb CLASS ITEM      the right-click entry's command of CLASS (* or Directory) with
//                                 "%1" replaced by ITEM, as Explorer makes it
//   pkgcheck products             every installed product: product code | name | version
//   pkgcheck folder CSIDL         a shell folder's path (7 Startup ... 9 SendTo, 2 Programs, 28 Local AppData)
// Everything is printed in UTF-8.
#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

namespace {

void Print(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite("\n", 1, 1, stdout);
}

bool ReadString(const std::wstring& key, const wchar_t* name, std::wstring& value) {
  wchar_t buffer[4096];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return false;
  value = buffer;
  return true;
}

int Lnk(const wchar_t* path) {
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return 1;
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (!file || FAILED(file->Load(path, STGM_READ))) return 1;
  wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {};
  link->GetPath(target, MAX_PATH, nullptr, 0);
  link->GetWorkingDirectory(folder, MAX_PATH);
  Print(target);
  Print(folder);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"lnk" && argc == 3) return Lnk(argv[2]);
  if (what == L"reg" && (argc == 3 || argc == 4)) {
    std::wstring value;
    if (!ReadString(argv[2], argc == 4 ? argv[3] : nullptr, value)) return 1;
    Print(value);
    return 0;
  }
  if (what == L"key" && argc == 3) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, argv[2], 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    RegCloseKey(key);
    return 0;
  }
  if (what == L"verb" && argc == 4) {
    std::wstring command;
    if (!ReadString(std::wstring(L"Software\\Classes\\") + argv[2] + L"\\shell\\tebroku\\command",
                    nullptr, command))
      return 1;
    const size_t at = command.find(L"%1");
    if (at == std::wstring::npos) return 1;
    Print(command.replace(at, 2, argv[3]));
    return 0;
  }
  if (what == L"products" && argc == 2) {
    wchar_t product[39];
    for (DWORD i = 0; MsiEnumProductsW(i, product) == ERROR_SUCCESS; ++i) {
      wchar_t name[256] = {}, version[64] = {};
      DWORD n = 256, v = 64;
      MsiGetProductInfoW(product, INSTALLPROPERTY_PRODUCTNAME, name, &n);
      MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &v);
      Print(std::wstring(product) + L" | " + name + L" | " + version);
    }
    return 0;
  }
  if (what == L"folder" && argc == 3) {
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, _wtoi(argv[2]), nullptr, SHGFP_TYPE_CURRENT, path))) return 1;
    Print(path);
    return 0;
  }
  std::fputs("usage: pkgcheck lnk|reg|key|verb|products|folder ...\n", stderr);
  return 2;
}
