#!/usr/bin/env bash
# The export tables of the built archiver DLLs: every entry a caller looks up by name is there under
# its plain name, and nothing is exported only decorated (Zip@16). On x86 the entries must also be
# WINAPI (stdcall) with the argument bytes of the calling contract: the symbol table, kept in the
# test build, names each function as _Name@bytes.
#   check_exports.sh OBJDUMP BIN_DIR x86|x64
set -uo pipefail
export LC_ALL=C  # objdump's headings, which the parse below reads, untranslated
objdump=$1 bin=$2 arch=$3

# DLL, then entry@argument-bytes
entries=(
  "ZIP32J.DLL Zip@16 ZipW@16 ZipGetVersion@0"
  "ZIP32.DLL ZipEngineInterface@0 ZipEngineGetVersion@0 ZipEngineRun@8"
  "IZIP32J.DLL ZipEngineInterface@0 ZipEngineGetVersion@0 ZipEngineRun@8"
  "7-ZIP32.DLL SevenZip@16 SevenZipW@16 SevenZipCheckArchive@8 SevenZipCheckArchiveW@8 SevenZipGetVersion@0 SevenZipGetArchiveType@4 SevenZipGetArchiveTypeW@4"
  "UNLHA32.DLL Unlha@16 UnlhaW@16 UnlhaCheckArchive@8 UnlhaCheckArchiveW@8 UnlhaGetVersion@0"
  "TEV.DLL Tevmain@8 TevmainW@8 TevCheckArchive@4 TevCheckArchiveW@4 TevGetVersion@0 TevGetLastResult@0"
)

fail=0
for line in "${entries[@]}"; do
  read -r dll wants <<<"$line"
  file="$bin/$dll"
  if [ ! -f "$file" ]; then echo "FAIL: $dll not built"; fail=1; continue; fi
  # The names of the export name table: lines "[   0] Zip" after its heading.
  names=$("$objdump" -p "$file" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
  if grep -q '@' <<<"$names"; then
    echo "FAIL: $dll exports decorated names: $(grep '@' <<<"$names" | tr '\n' ' ')"; fail=1
  fi
  symbols=""
  [ "$arch" = x86 ] && symbols=$("$objdump" -t "$file")
  for want in $wants; do
    name=${want%@*}
    grep -qx "$name" <<<"$names" || { echo "FAIL: $dll does not export $name"; fail=1; continue; }
    if [ "$arch" = x86 ]; then
      # A function (type 20) named _Name@bytes: stdcall with that many bytes of arguments.
      grep -Eq "\(ty +20\).* _${want}\$" <<<"$symbols" ||
        { echo "FAIL: $dll: $name is not a WINAPI function taking ${want#*@} bytes"; fail=1; }
    fi
  done
done
[ $fail -eq 0 ] && echo "every entry exported under its plain name ($arch)"
exit $fail
