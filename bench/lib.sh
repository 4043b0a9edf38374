# What the benchmarks (bench/*/bench.sh) share: the release build, the inputs made by recipe and one
# measured run. Sourced after `set -euo pipefail`, with these set by the script:
#   root     the repository        cores  the number of cores
#   results  the file every figure line is added to
#   label_width (default 26)  the label column's width
#   repeat      (default 1)   runs per figure: the best wall time and the highest peak are kept

# bench_build BUILD-FOLDER TARGET: the target, built without sanitizers in Release mode.
bench_build() {
  cmake -S "$root" -B "$1" -DTEBROKU_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$1" -j"$cores" --target "$2" >/dev/null
}

# bench_libs_tar TAR LIST: a tar of library files up to about 200 MB, in a fixed order; LIST gets
# their names.
bench_libs_tar() {
  local tar=$1 list=$2
  (cd /usr/lib/x86_64-linux-gnu && find . -maxdepth 2 -type f \( -name '*.so*' -o -name '*.a' \) -size -20M |
     LC_ALL=C sort | awk -v limit=$((200 * 1024 * 1024)) '
       { cmd = "stat -c %s \"" $0 "\""; cmd | getline s; close(cmd); if (total + s > limit) exit; total += s; print }' \
     > "$list")
  mkdir -p "$(dirname "$tar")"
  tar -C /usr/lib/x86_64-linux-gnu -cf "$tar" -T "$list"
}

# bench_mixed_folder DEST [SCALE]: the mixed folder, about 160 MB x SCALE (default 1) like a user's:
# every part a byte budget of regular files filled in name order (headers, documents, fonts, icons,
# program binaries, libraries). Names equal but for case (a few netfilter headers) would make every
# extractor ask which file to keep under Windows names: only the first of each such set (in name
# order) is taken. Made in DEST.part and moved into place whole.
bench_mixed_folder() {
  local dest=$1 scale=${2:-1}
  fill() {
    local to=$1 src=$2 mb=$3; shift 3
    mkdir -p "$to"
    (cd "$src" && find . -type f "$@" -print0 2>/dev/null | LC_ALL=C sort -z |
       xargs -0 stat -c '%s %n' 2>/dev/null |
       awk -v limit=$((mb * scale * 1024 * 1024)) '{ s = $1; sub(/^[0-9]+ /, ""); if (total + s > limit) exit; total += s; print }' |
       tr '\n' '\0' | xargs -0 -r cp --parents -t "$to" 2>/dev/null) || true
  }
  rm -rf "$dest.part" "$dest"
  fill "$dest.part/include" /usr/include 60
  fill "$dest.part/doc" /usr/share/doc 30
  fill "$dest.part/fonts" /usr/share/fonts 20
  fill "$dest.part/icons" /usr/share/icons 10 -name '*.png'
  fill "$dest.part/bin" /usr/bin 25 -size -8M
  fill "$dest.part/lib" /usr/lib/x86_64-linux-gnu 15 -maxdepth 1 -name '*.so*' -size -8M
  (cd "$dest.part" && find . -type f | LC_ALL=C sort | awk 'seen[tolower($0)]++' | tr '\n' '\0' | xargs -0 -r rm -f)
  mv "$dest.part" "$dest"
}

# bench_call_tree DEST COUNT: COUNT small text files in 4 folders under DEST, for the relay traces
# that count what one file costs (bench/extract/calls.sh, bench/wine/write_calls.sh).
bench_call_tree() {
  local i j
  for i in $(seq 0 $(($2 - 1))); do
    mkdir -p "$1/d$((i % 4))"
    for j in $(seq 20); do echo "line $j of small file $i"; done > "$1/d$((i % 4))/f$i.txt"
  done
}

# The heading of the figure lines.
bench_header() {
  printf "%-${label_width:-26}s %-8s %8s %12s %9s\n" tool input seconds bytes peak_kb
}

# measure LABEL INPUT OUTPUT-or-- COMMAND...: one line "label input seconds bytes peak_kb" (wall
# time and peak memory from /usr/bin/time -v), on the screen and in $results. OUTPUT (a file or a
# folder) is removed before each run and its size taken after; a failing command adds a NOTE line.
clean=""  # a folder measure removes before each run (an extraction's output)
measure() {
  local label=$1 input=$2 out=$3; shift 3
  local best_wall="" best_peak="" size=- log wall peak r
  log=$(mktemp)
  for ((r = 0; r < ${repeat:-1}; r++)); do
    if [ "$out" = "--" ]; then :; elif [ -d "$out" ]; then rm -rf "$out"; else rm -f "$out"; fi
    if [ -n "$clean" ]; then rm -rf "$clean"; fi
    sync
    # (7-Zip exits with 1 for warnings, such as the dangling links of /usr/include.)
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 ||
      echo "NOTE: $label on $input: $(grep -o 'status [0-9]*' "$log" | head -1)" | tee -a "$results" >&2
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$log")
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    if [ -z "$best_peak" ] || [ "$peak" -gt "$best_peak" ]; then best_peak=$peak; fi
  done
  if [ "$out" != "--" ]; then
    if [ -d "$out" ]; then size=$(du -sb "$out" | cut -f1); else size=$(stat -c %s "$out"); fi
  fi
  rm -f "$log"
  printf "%-${label_width:-26}s %-8s %8.2f %12s %9s\n" "$label" "$input" "$best_wall" "$size" "$best_peak" |
    tee -a "$results"
}

# bench_case_twins DIR: removes the files under DIR that Windows would take for another one: a name
# equal but for case to one before it in name order, or one under a folder so named (perl/Pod beside
# perl/pod: under Windows one folder, which 7-Zip refuses to pack and an extraction merges).
bench_case_twins() {
  (cd "$1" && find . -type f | LC_ALL=C sort | awk '
     { drop = seen[tolower($0)]++; n = split($0, part, "/"); path = ""
       for (i = 1; i < n && !drop; i++) {
         path = path (i > 1 ? "/" : "") part[i]; key = tolower(path)
         if (key in dir && dir[key] != path) drop = 1; else dir[key] = path
       }
       if (drop) print }' | tr '\n' '\0' | xargs -0 -r rm -f)
  find "$1" -depth -type d -empty -delete
}

# bench_kind KIND DEST: one input of each kind users compress, made from what a Debian machine has
# (every part a byte budget of regular files in name order; made in DEST.part, moved into place):
#   small       many small files (at most 16 KiB): Python packages and documents
#   windows     Windows programs: Wine's PE DLLs and EXEs, x64 and x86
#   compressed  already-compressed files: jars, PNG icons, gzipped manuals and documents
#   elf         Linux programs and libraries (ELF)
#   source      a source tree: Python's and Perl's libraries, GoogleTest
#   large       one file: a tar of GCC's programs and libraries, 100 MB
bench_kind() {
  local kind=$1 dest=$2
  fill() {
    local to=$1 src=$2 mb=$3; shift 3
    mkdir -p "$to"
    (cd "$src" && find . -type f "$@" -print0 2>/dev/null | LC_ALL=C sort -z |
       xargs -0 stat -c '%s %n' 2>/dev/null |
       awk -v limit=$((mb * 1024 * 1024)) '{ s = $1; sub(/^[0-9]+ /, ""); if (total + s > limit) exit; total += s; print }' |
       tr '\n' '\0' | xargs -0 -r cp --parents -t "$to" 2>/dev/null) || true
  }
  [ -e "$dest" ] && return 0
  rm -rf "$dest.part"
  case $kind in
    small)
      fill "$dest.part/python" /usr/lib/python3/dist-packages 25 -size -16k
      fill "$dest.part/doc" /usr/share/doc 15 -size -16k ! -name '*.gz' ;;
    windows)
      fill "$dest.part/x64" /usr/lib/x86_64-linux-gnu/wine/x86_64-windows 30
      fill "$dest.part/x86" /usr/lib/i386-linux-gnu/wine/i386-windows 30 ;;
    compressed)
      fill "$dest.part/java" /usr/share/java 10 -name '*.jar'
      fill "$dest.part/icons" /usr/share/icons 10 -name '*.png'
      fill "$dest.part/man" /usr/share/man 10 -name '*.gz'
      fill "$dest.part/doc" /usr/share/doc 10 -name '*.gz' ;;
    elf)
      fill "$dest.part/bin" /usr/bin 40 -size -8M
      fill "$dest.part/lib" /usr/lib/x86_64-linux-gnu 20 -maxdepth 1 -name 'lib[m-z]*.so*' -size -8M ;;
    source)
      fill "$dest.part/python3.11" /usr/lib/python3.11 20 -name '*.py'
      fill "$dest.part/perl" /usr/share/perl/5.36.0 15
      fill "$dest.part/googletest" /usr/src/googletest 5 ;;
    large)
      fill "$dest.files" /usr/lib/gcc 100
      mkdir -p "$dest.part"
      tar -C "$dest.files" -cf "$dest.part/gcc.tar" . && rm -rf "$dest.files" ;;
    *) echo "unknown kind $kind" >&2; return 1 ;;
  esac
  bench_case_twins "$dest.part"
  mv "$dest.part" "$dest"
}
