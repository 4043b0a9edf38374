#!/usr/bin/env bash
# The Japanese texts of the package: each one converts to code page 932 (scripts/package packs them
# so, and a character the code page cannot hold would stop it), and every result code the DLLs
# return is explained in the user's guide, in the Japanese and in the English DLL reference.
set -euo pipefail
src=${TEBROKU_SOURCE_DIR:?run through ctest}
status=0
texts=("$src/docs/user-guide-ja.txt" "$src"/docs/ja/*.txt)
for f in "${texts[@]}"; do
  if ! err=$(iconv -f UTF-8 -t CP932 "$f" 2>&1 >/dev/null); then
    echo "not code page 932: ${f#$src/}: $err"; status=1
  fi
done
codes=$(grep -o '= 0x80[0-9A-F][0-9A-F]' "$src/archivers/common/errors.h" | cut -c3-)
[ -n "$codes" ] || { echo "no codes found in errors.h"; exit 1; }
for doc in docs/user-guide-ja.txt docs/ja/DLL共通.txt archivers/README.md; do
  for c in $codes; do
    grep -q "$c" "$src/$doc" || { echo "$doc does not explain $c"; status=1; }
  done
done
[ $status -eq 0 ] && echo "docs_ja: $(echo $codes | wc -w) codes, ${#texts[@]} texts"
exit $status
