#!/bin/sh
# DIR: what looks like our temporary files but is not, made on the Linux side (Wine makes no links
# a Linux program can follow): links named like the temporary files of an archive and of a file
# about to be replaced, pointing to a file outside, and a ZIP (Python's zipfile) whose first entry
# is named like the temporary file of its second, extracted over an existing file of that name.
set -eu
dir=$1
rm -rf "$dir"
mkdir -p "$dir/archives" "$dir/out"
printf outside >"$dir/outside.txt"
printf data >"$dir/archives/data.txt"
for ext in tev zip lzh; do ln -s ../outside.txt "$dir/archives/r.$ext.tebroku-ff-0.tmp"; done
printf mine >"$dir/out/q.txt"
printf mine >"$dir/out/f.txt"
ln -s ../outside.txt "$dir/out/f.txt.tebroku-ff-0.tmp"
python3 - "$dir/q.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("q.txt.tebroku-ff-0.tmp", "extracted a moment ago")
    z.writestr("q.txt", "new q")
    z.writestr("f.txt", "new f")
PY
