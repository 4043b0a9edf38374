#!/usr/bin/env bash
# TEV.DLL's progress window from the real tool, read as the bar moves: the file being read is named
# from the first quarter on, and the count follows the files (both follow the bar through the files in
# the order the archive stores them). Two large files (60 and 88 MB: the
# first counted done and the second named by 90 %), then twelve of 20 MB (a name at 25 % and files
# counted by 90 %), at 30 % of those sizes unless E2E_PROGRESS_MB (in %) says otherwise: 100 is the full size.
. "$(dirname "$0")/../lib.sh"
e2e_begin tev_progress
prog=$E2E_WORK/prog d=$E2E_WORK/data
e2e_program "$prog" TEV.DLL UNLHA32.DLL 7-ZIP32.DLL
printf '[Type] = 3\r\n' >"$prog/TevEmodeInit.ini"
scale=${E2E_PROGRESS_MB:-30}
mkdir -p "$d/two" "$d/twelve"
python3 - "$d" "$scale" <<'PY'
import os, random, sys
d, scale = sys.argv[1], int(sys.argv[2])
# Text that compresses about as documents do: a megabyte of random words, each file made of its
# pieces in an order of its own, with a few random bytes between them.
r = random.Random(7)
words = [bytes(r.choices(b"abcdefghijklmnopqrstuvwxyz", k=3 + i % 7)) for i in range(4000)]
base = b" ".join(r.choices(words, k=180000))[:1 << 20]
pieces = [base[i:i + 4096] for i in range(0, len(base), 4096)]
def put(path, mb, seed):
    rr = random.Random(seed)
    n = mb * 1000000 * scale // 100
    with open(path, "wb") as f:
        done = 0
        while done < n:
            chunk = b"".join(rr.choices(pieces, k=64)) + os.urandom(64)
            f.write(chunk)
            done += len(chunk)
put(os.path.join(d, "two", "a 最初.txt"), 60, 1)
put(os.path.join(d, "two", "b 二番目.txt"), 88, 2)
for i in range(12):
    put(os.path.join(d, "twelve", "f%02d.txt" % i), 20, 10 + i)
PY
W() { e2e_win "$1"; }
for job in two twelve; do
  cat >"$E2E_WORK/$job.txt" <<EOS
start-with $(W "$prog/tebroku.exe")|"$(W "$d/$job")"
progress-watch
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/$job.tev")
close
expect-exit 0
EOS
  out=$(e2e_drive "$E2E_WORK/$job.txt")
  echo "$job: $out"
  at() { sed -n "s/^progress-at $1 //p" <<<"$out"; }
  files_at() { at "$1" | sed 's/ *\/.*//'; }
  name_at() { at "$1" | sed 's/^[^|]*| //'; }
  case $job in
    two)
      [ "$(files_at 90)" -ge 1 ] || e2e_fail "two: at 90 % $(at 90)"
      [ "$(name_at 90)" = "b 二番目.txt" ] || e2e_fail "two: at 90 % the name is $(name_at 90)"
      ;;
    twelve)
      [ -n "$(name_at 25)" ] || e2e_fail "twelve: no name at 25 %"
      [ "$(files_at 90)" -ge 1 ] || e2e_fail "twelve: at 90 % $(at 90)"
      ;;
  esac
done
echo "tev_progress: ok"
