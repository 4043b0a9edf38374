#!/usr/bin/env bash
# Instances of the real tool started at the same moment, as Explorer starts them. Two instances,
# each with many items of a folder of its own on its command line (a long list takes a while to
# write and to read: the two lists are about at the same time), both in one program folder: round
# after round, each archive holds exactly its own items (the drop list files never mix).
# Then a right-click on three items of one folder, which Explorer turns into three instances of
# one item each: one archive of the three, and the other two instances end without a window.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../jobs.inc.sh"
e2e_begin selection_instances
digit='' kind='' menu=''
jobs_begin tev
prog=$E2E_WORK/prog d=$E2E_WORK/data
W() { e2e_win "$1"; }
printf '[Type] = %s\r\n' "$digit" >"$prog/TevEmodeInit.ini"
exe=$(W "$prog/tebroku.exe")

mkdir -p "$d/左 A" "$d/B" "$d/sel 選択/フォルダ"
python3 - "$d" <<'PY'
import os, sys
d = sys.argv[1]
many = ["n%03d 項目.txt" % i for i in range(40)]
for folder, names in (("左 A", ["a1.txt", "a2 二.bin"] + many), ("B", ["b1.txt", "b3 三.txt"] + many),
                      ("sel 選択", ["c1.txt", "c2 メモ.txt"])):
    for i, n in enumerate(names):
        with open(os.path.join(d, folder, n), "wb") as f:
            f.write(os.urandom(100000 if i < 2 else 100))
with open(os.path.join(d, "sel 選択", "フォルダ", "inner.txt"), "wb") as f:
    f.write(b"inner\r\n")
PY

names() {  # ARCHIVE: its entry names, sorted
  python3 "$E2E_SOURCE/tests/tev/tev_reader.py" list "$1" | cut -d' ' -f5- | sort | tr '\n' '/'
}
args() {  # FOLDER: every file of it, quoted, on one line
  local f line=""
  for f in "$1"/*; do line+="\"$(W "$f")\" "; done
  printf '%s' "$line"
}
want_a=$(ls "$d/左 A" | sort | tr '\n' '/') want_b=$(ls "$d/B" | sort | tr '\n' '/')
rounds=8
for r in $(seq 1 $rounds); do
  cat >"$E2E_WORK/round.txt" <<EOS
launch $exe|$(args "$d/左 A")
launch $exe|$(args "$d/B")
go-launched
settle-launched
EOS
  out=$(e2e_drive "$E2E_WORK/round.txt")
  [ "$out" = "launched 2, windows 2" ] || e2e_fail "round $r: $out"
  [ "$(names "$d/左 A/a1.tev")" = "$want_a" ] || e2e_fail "round $r: a1.tev holds $(names "$d/左 A/a1.tev")"
  [ "$(names "$d/B/b1.tev")" = "$want_b" ] || e2e_fail "round $r: b1.tev holds $(names "$d/B/b1.tev")"
  rm "$d/左 A/a1.tev" "$d/B/b1.tev"
  [ -z "$(ls "$prog" | grep -i '\.lst$')" ] || e2e_fail "round $r left a list file: $(ls "$prog")"
done

# The right-click entry's command once per selected item, all at once.
s="$d/sel 選択"
cat >"$E2E_WORK/select.txt" <<EOS
launch $exe|"$(W "$s/c2 メモ.txt")"
launch $exe|"$(W "$s/フォルダ")"
launch $exe|"$(W "$s/c1.txt")"
go-launched
settle-launched
EOS
out=$(e2e_drive "$E2E_WORK/select.txt")
[ "$out" = "launched 3, windows 1" ] || e2e_fail "selection: $out"
# One archive, named after the first item by name, holding the three.
[ "$(ls "$s" | grep '\.tev$')" = "c1.tev" ] || e2e_fail "selection made: $(ls "$s")"
[ "$(names "$s/c1.tev")" = "c1.txt/c2 メモ.txt/フォルダ/フォルダ/inner.txt/" ] || e2e_fail "c1.tev holds $(names "$s/c1.tev")"
echo "selection_instances: $rounds rounds of two instances, one selection of three: passed"
