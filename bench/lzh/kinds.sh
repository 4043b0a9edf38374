#!/usr/bin/env bash
# Our LZH writer (-lh7- and -lh5-) beside jlha (Debian's jlha-utils) on one input of each kind users
# compress (bench_kind in bench/lib.sh: many small files, Windows programs, already-compressed
# files, Linux programs, a source tree, one large file). Every run is pinned to the same cores
# (BENCH_CPUS, default 12-14); ours gets as many threads as there are of them. Prints the figures,
# then per kind our archive's size and time as ratios to jlha's, and how much of each archive is
# headers (lzh_sizes.py). Not part of scripts/test.
#
#   bench/lzh/kinds.sh [work folder]            (default: build/bench-kinds)
#   BENCH_KINDS="small elf" bench/lzh/kinds.sh   (only these kinds)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-kinds}
build=$root/build/bench-lzh-release
cores=$(nproc)
cpus=${BENCH_CPUS:-12-14}
threads=$(taskset -c "$cpus" nproc)
kinds=${BENCH_KINDS:-small windows compressed elf source large}
label_width=24
. "$root/bench/lib.sh"

bench_build "$build" lzh_cli
ours=$build/bench/lzh/lzh_cli

mkdir -p "$work"
results=$work/lzh-results.txt
: > "$results"
bench_header
for kind in $kinds; do
  bench_kind "$kind" "$work/$kind"
  src=$work/$kind
  z=$work/out-lzh-$kind
  rm -rf "$z" && mkdir -p "$z"
  for jm in 2 0; do
    measure "ours -jm$jm" "$kind" "$z/ours-jm$jm.lzh" taskset -c "$cpus" "$ours" -t "$threads" a -d1 -y1 -h2 -jm$jm "$z/ours-jm$jm.lzh" "$src/" '*.*'
    lhasa t "$z/ours-jm$jm.lzh" >/dev/null || echo "NOTE: lhasa t refused our -jm$jm archive of $kind" | tee -a "$results"
  done
  measure "jlha -lh7-" "$kind" "$z/jlha7.lzh" sh -c "cd '$src' && taskset -c '$cpus' jlha aqo7 '$z/jlha7.lzh' ."
  measure "jlha -lh5-" "$kind" "$z/jlha5.lzh" sh -c "cd '$src' && taskset -c '$cpus' jlha aqo5 '$z/jlha5.lzh' ."
done

echo
echo "ours / jlha ($threads threads on cores $cpus); headers: the archive's bytes that are member headers"
python3 - "$results" "$work" $kinds <<'PY'
import struct, sys
rows = {}
for line in open(sys.argv[1]):
    if line.startswith("NOTE"): continue
    p = line.split()
    rows[(" ".join(p[:-4]), p[-4])] = (float(p[-3]), int(p[-2]))
def headers(path):
    d = open(path, "rb").read(); i = h = 0
    while i + 21 < len(d) and d[i] and d[i + 20] == 2:
        hs = struct.unpack_from("<H", d, i)[0]; ps = struct.unpack_from("<I", d, i + 7)[0]
        h += hs; i += hs + ps
    return h
print("%-11s %9s %10s %10s %10s %10s %12s %12s" % ("kind", "MB", "lh7 size", "lh7 time", "lh5 size", "lh5 time", "hdr ours", "hdr jlha"))
for k in sys.argv[3:]:
    try:
        o7, j7, o5, j5 = (rows[(l, k)] for l in ("ours -jm2", "jlha -lh7-", "ours -jm0", "jlha -lh5-"))
    except KeyError:
        continue
    z = f"{sys.argv[2]}/out-lzh-{k}"
    print("%-11s %9.2f %10.4f %10.3f %10.4f %10.3f %12d %12d" % (k, o7[1] / 1e6, o7[1] / j7[1], o7[0] / j7[0],
          o5[1] / j5[1], o5[0] / j5[0], headers(f"{z}/ours-jm2.lzh"), headers(f"{z}/jlha7.lzh")))
PY
