#!/usr/bin/env bash
# The benchmark: one lookup on a 1,000,000-entry dictionary, our lookup
# against its peers, each timed in pairs with a static floor program that
# opens the file and exits; then the cost of building, checking and
# dumping beside sort and cdb -c, and the query commands (define, match);
# then a real StarDict dictionary, each lookup timed in pairs with sdcv's;
# then the build of an MDict dictionary, timed in pairs with pyglossary's
# conversion of it to TSV; then builds of DSL, XDXF and Lingoes files
# against pyglossary's conversions of them. Prints tables.
#
#   bench/run.sh            full run (a few minutes; data cached in build/bench)
#   bench/run.sh --short    small data, few runs: checks that it runs and
#                           that every tool gives the right answers; CI runs it
#   bench/run.sh --stardict the StarDict part alone (stardict-czech and sdcv)
#   bench/run.sh --sdcv     lexitab-sdcv against sdcv alone (a pyglossary
#                           dictionary of 1.6 million synonyms, and Littré)
#   bench/run.sh --formats  DSL, XDXF and Lingoes builds against pyglossary alone
#   bench/run.sh --build    the build of the 1,000,000-entry TSV against sort and
#                           cdb -c alone (its rounds and medians, peak memory)
#   bench/run.sh --mdict    the MDict part alone (pyglossary)
#
# LEXITAB_BASELINE=path/to/an/earlier/lexitab adds that build's size of
# gcide (dict-gcide), for a before-and-after row.
#
# Needs the README's setup plus:
#   apt-get install tinycdb sqlite3 valgrind strace bsdextrautils libmarisa-dev libcdb-dev
# (and sdcv and stardict-czech for the StarDict part, pyglossary for the
# MDict and formats parts, python3-pyglossary and stardict-xmlittre for
# lexitab-sdcv's, each skipped without them)
set -euo pipefail
# Byte order everywhere: sort, look and grep compare bytes as the lookup does.
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${1:-}" = --short ]; then
  count=20000 runs=5 grep_runs=3 library_runs=0 build_rounds=1 work=build/bench-short
else
  count=1000000 runs=31 grep_runs=9 library_runs=5 build_rounds=5 work=build/bench
fi
mkdir -p "$work"

cmake --workflow --preset release >/dev/null
gcc -O2 -o "$work/pairtime" bench/pairtime.c
gcc -O2 -static -o "$work/floor" bench/floor.c
pairtime=$work/pairtime floor=$work/floor
lexitab=build/release/bin/lexitab

# A real StarDict dictionary (stardict-czech), copied with a .syn added (each
# headword's form without diacritics, so that a synonym is looked up too):
# lookup's answers checked against sdcv's; in a full run each word's lookup
# timed in pairs with sdcv's, and the build of the dictionary as Debian
# ships it timed and measured.
stardict_section() {
  ifo=/usr/share/stardict/dic/czech-cizi.ifo
  if [ -e "$ifo" ] && [ -x /usr/bin/sdcv ]; then
    sd=$work/stardict
    rm -rf "$sd"
    python3 bench/stardict.py with-synonyms "$ifo" "$sd"
    "$lexitab" build -q -o "$work/czech.lexitab" "$sd/czech-cizi.ifo"
    mapfile -t sd_words < <(python3 bench/stardict.py pick "$sd/czech-cizi.ifo")
    sd_labels=(first middle last missing synonym)
    python3 bench/stardict.py check build/release/bin/lookup "$work/czech.lexitab" "$sd" "${sd_words[@]}"
    if [ "$1" != --short ]; then
      read -r czech_s _ < <("$pairtime" once "$lexitab" build -q -o "$work/czech-as-shipped.lexitab" "$ifo")
      czech_rss=$("$pairtime" rss "$lexitab" build -q -o "$work/czech-as-shipped.lexitab" "$ifo")
      echo
      echo "StarDict ($ifo, $(sed -n 's/^wordcount=//p' "$ifo") entries; $(sed -n 's/^synwordcount=//p' "$sd/czech-cizi.ifo") synonyms added):" \
           "lookup against sdcv -n -e, paired in one run, medians of $runs pairs"
      echo
      echo "(The floor, paired with sdcv in a run of its own, is the least any program started as a process can take.)"
      echo
      echo "| word | | lookup median µs | sdcv median µs | lookup × sdcv | floor × sdcv |"
      echo "|---|---|---|---|---|---|"
      for i in "${!sd_words[@]}"; do
        word=${sd_words[$i]}
        # sdcv takes words only in a UTF-8 locale; the lookup takes bytes in any.
        read -r ratio us sdcv_us _ < <(LC_ALL=C.UTF-8 "$pairtime" pair "$runs" /usr/bin/sdcv -n -e --data-dir "$sd" \
          "$word" -- build/release/bin/lookup "$work/czech.lexitab" "$word")
        read -r floor_ratio _ < <(LC_ALL=C.UTF-8 "$pairtime" pair "$runs" /usr/bin/sdcv -n -e --data-dir "$sd" \
          "$word" -- "$floor" "$work/czech.lexitab")
        echo "| ${sd_labels[$i]} | $word | $us | $sdcv_us | $ratio | $floor_ratio |"
      done
      echo
      echo "lexitab build of $ifo: $czech_s s, peak RSS $czech_rss KiB;" \
           "$(stat -c %s "$work/czech-as-shipped.lexitab") bytes written"
    fi
  fi
}

# lexitab-sdcv, the static program of the release build, against sdcv on
# the same folder, with the e-reader's command line: a dictionary pyglossary
# writes with 8 synonyms per headword (200,000 headwords, 1.6 million
# synonyms; 2,000 in a short run), and Littré (stardict-xmlittre). Each
# word's answer is checked byte for byte first; both programs' caches are
# made before timing (sdcv's index cache beside the files, lexitab-sdcv's
# in build/.../sdcv-cache). Each call paired with sdcv's, medians of $runs
# pairs, and the peak memory of one call of each.
sdcv_section() {
  if [ ! -x /usr/bin/sdcv ] || ! command -v pyglossary >/dev/null; then
    echo "lexitab-sdcv against sdcv: skipped (sdcv or pyglossary missing)"
    return 0
  fi
  local lemmas=200000 program=build/release/bin/lexitab-sdcv
  [ "$1" = --short ] && lemmas=2000
  local inflected=$work/sdcv-inflected-$lemmas littre=$work/sdcv-littre
  [ -e "$inflected/words.ifo" ] || python3 bench/sdcv.py make "$inflected" "$lemmas"
  local folders=("$inflected")
  if [ -e /usr/share/stardict/dic/XMLittre.ifo ] && [ "$1" != --short ]; then
    python3 bench/sdcv.py link /usr/share/stardict/dic/XMLittre.ifo "$littre"
    folders+=("$littre")
  fi
  export XDG_CACHE_HOME=$root/$work/sdcv-cache
  for folder in "${folders[@]}"; do
    local flags=(--utf8-input --utf8-output --json-output --non-interactive --data-dir "$folder" -x)
    mapfile -t words < <(python3 bench/sdcv.py pick "$folder"/*.ifo)
    LC_ALL=C.UTF-8 "$program" "${flags[@]}" -- "${words[0]}" >/dev/null  # builds its cache, once
    LC_ALL=C.UTF-8 /usr/bin/sdcv "${flags[@]}" -- "${words[0]}" >/dev/null  # and sdcv its own
    python3 bench/sdcv.py check "$program" "${words[@]}" misspelt"${words[1]}" -- "${flags[@]}" -e --
    python3 bench/sdcv.py check "$program" "${words[1]}" "${words[1]}x" -- "${flags[@]}" --
    [ "$1" = --short ] && continue
    local synonyms
    synonyms=$(sed -n 's/^synwordcount=//p' "$folder"/*.ifo)
    echo
    echo "lexitab-sdcv against sdcv on $(basename "$folder"/*.ifo) ($(sed -n 's/^wordcount=//p' "$folder"/*.ifo) entries," \
         "${synonyms:-no} synonyms), $(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg), $(date -u +%F):" \
         "the e-reader's command line, each call paired with sdcv's, medians of $runs pairs"
    echo
    echo "(The floor, a static C program that opens a file and exits, paired with sdcv in a run of its own, is"
    echo "the least any program started as a process can take.)"
    echo
    echo "| word | | flags | lexitab-sdcv median µs | sdcv median µs | × sdcv | floor × sdcv | max RSS KiB lexitab-sdcv | sdcv |"
    echo "|---|---|---|---|---|---|---|---|---|"
    local labels=(first middle last synonym missing)
    [ -z "$synonyms" ] && labels=(first middle last missing)
    for i in "${!words[@]}"; do
      for exact in -e ""; do
        # Without the "--" before the word, which pairtime takes as its own.
        local args=("${flags[@]}" $exact "${words[$i]}")
        read -r ratio us sdcv_us _ < <(LC_ALL=C.UTF-8 "$pairtime" pair "$runs" /usr/bin/sdcv "${args[@]}" -- \
          "$program" "${args[@]}")
        read -r floor_ratio _ < <(LC_ALL=C.UTF-8 "$pairtime" pair "$runs" /usr/bin/sdcv "${args[@]}" -- \
          "$floor" "$folder"/*.ifo)
        ours_rss=$(LC_ALL=C.UTF-8 "$pairtime" rss "$program" "${args[@]}")
        sdcv_rss=$(LC_ALL=C.UTF-8 "$pairtime" rss /usr/bin/sdcv "${args[@]}")
        echo "| ${labels[$i]} | ${words[$i]} | ${exact:-(fuzzy)} | $us | $sdcv_us | $ratio | $floor_ratio |" \
             "$ours_rss | $sdcv_rss |"
      done
    done
  done
  unset XDG_CACHE_HOME
}

# DSL, XDXF and a format read through pyglossary: lexitab build against
# pyglossary's own conversion of the same file (skipped without pyglossary).
formats_section() {
  if [ -x /usr/bin/pyglossary ]; then
    if [ "$1" = --short ]; then
      python3 bench/formats.py "$lexitab" "$work" 300 1
    else
      python3 bench/formats.py "$lexitab" "$work" 20000 5
    fi
  fi
}

# MDict: a dictionary of 100,000 entries (5,000 in the short run) written
# from a word list like the one above (bench/make_mdict.cc: version 2.0,
# zlib blocks, the key index encrypted, HTML records, one in ten a
# redirect). lexitab build makes a dictionary of it and pyglossary converts
# it to TSV; lookup's answers are checked against pyglossary's text, then,
# in a full run, the two are timed in pairs in one run, with markup
# rendered (the default) and kept.
mdict_section() {
  local pyglossary
  pyglossary=$(command -v pyglossary || true)
  if [ -z "$pyglossary" ]; then
    echo "MDict part skipped: pyglossary is not installed"
    return
  fi
  local md=$work/mdict n=100000 pairs=7
  [ "$1" = --short ] && n=5000
  mkdir -p "$md"
  g++ -std=c++20 -O2 -DTEST_WITH_ZLIB -Itests/support -Isrc -o "$work/make_mdict" bench/make_mdict.cc \
    tests/support/mdict_files.cc src/inputs/mdict_block.cc src/inputs/ripemd128.cc -lz
  if [ ! -s "$md/words.tsv" ] || [ "$(cat "$md/count" 2>/dev/null)" != "$n" ]; then
    python3 bench/make_data.py "$n" "$md/words.tsv" --seed 7
    echo "$n" >"$md/count"
  fi
  "$work/make_mdict" "$md/words.tsv" "$n" "$md/words.mdx"
  "$lexitab" build -q -o "$md/words.lexitab" "$md/words.mdx"
  "$pyglossary" "$md/words.mdx" "$md/words.txt" --write-format=Tabfile --no-progress-bar --no-color -v1
  mapfile -t md_words < <(python3 bench/mdict.py pick "$md/words.txt")
  python3 bench/mdict.py check build/release/bin/lookup "$md/words.lexitab" "$md/words.txt" "${md_words[@]}"
  [ "$1" = --short ] && return
  local pyglossary_run=("$pyglossary" "$md/words.mdx" "$md/words.txt" --write-format=Tabfile --no-progress-bar
                        --no-color -v1)
  read -r ratio build_us pyglossary_us _ < <("$pairtime" pair "$pairs" "${pyglossary_run[@]}" -- \
    "$lexitab" build -q -o "$md/words.lexitab" "$md/words.mdx")
  read -r keep_ratio keep_us keep_pyglossary_us _ < <("$pairtime" pair "$pairs" "${pyglossary_run[@]}" -- \
    "$lexitab" build -q --markup keep -o "$md/words-kept.lexitab" "$md/words.mdx")
  build_rss=$("$pairtime" rss "$lexitab" build -q -o "$md/words.lexitab" "$md/words.mdx")
  echo
  echo "MDict ($n entries, $(stat -c %s "$md/words.mdx") bytes of .mdx): lexitab build against pyglossary's" \
       "conversion to TSV, paired in one run, medians of $pairs pairs"
  echo
  echo "| build | median ms | pyglossary median ms | × pyglossary |"
  echo "|---|---|---|---|"
  echo "| lexitab build (markup rendered) | $((build_us / 1000)) | $((pyglossary_us / 1000)) | $ratio |"
  echo "| lexitab build --markup keep | $((keep_us / 1000)) | $((keep_pyglossary_us / 1000)) | $keep_ratio |"
  echo
  echo "lexitab build peak RSS $build_rss KiB; $(stat -c %s "$md/words.lexitab") bytes written."
}

if [ "${1:-}" = --stardict ]; then
  stardict_section --stardict
  exit 0
fi
if [ "${1:-}" = --sdcv ]; then
  sdcv_section --sdcv
  exit 0
fi
if [ "${1:-}" = --mdict ]; then
  mdict_section --mdict
  exit 0
fi
if [ "${1:-}" = --formats ]; then
  formats_section --formats
  exit 0
fi

if [ ! -s "$work/words.tsv" ] || [ "$(cat "$work/count" 2>/dev/null)" != "$count" ]; then
  python3 bench/make_data.py "$count" "$work/words.tsv"
  echo "$count" >"$work/count"
fi

# Our dictionary in each node layout, and the peers' files. The build (with
# the default keys, and with --keys exact), sort and cdb -c are timed here too.
# The build, sort and cdb -c take turns, round after round, so that each
# round's three see the same machine; the medians are quoted, and the ratio
# is the median of the rounds' ratios.
python3 bench/peers.py make-cdb-input "$work/words.tsv" >"$work/words.cdbmake"
build_times=() sort_times=() cdb_times=() build_ratios=()
for ((round = 0; round < build_rounds; round++)); do
  read -r b _ < <("$pairtime" once "$lexitab" build -q -o "$work/words.lexitab" "$work/words.tsv")
  read -r s _ < <("$pairtime" once /usr/bin/env LC_ALL=C sort -o "$work/words.sorted.tsv" "$work/words.tsv")
  read -r c _ < <("$pairtime" once /bin/sh -c "/usr/bin/cdb -c $work/words.cdb < $work/words.cdbmake")
  build_times+=("$b") sort_times+=("$s") cdb_times+=("$c")
  build_ratios+=("$(awk -v b="$b" -v s="$s" -v c="$c" 'BEGIN { printf "%.3f", b / (s + c) }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
build_s=$(median "${build_times[@]}") sort_s=$(median "${sort_times[@]}") cdb_s=$(median "${cdb_times[@]}")
build_ratio=$(median "${build_ratios[@]}")
build_rss=$("$pairtime" rss "$lexitab" build -q -o "$work/words.lexitab" "$work/words.tsv")
read -r exact_s _ < <("$pairtime" once "$lexitab" build -q --keys exact -o "$work/words-exact.lexitab" "$work/words.tsv")
exact_rss=$("$pairtime" rss "$lexitab" build -q --keys exact -o "$work/words-exact.lexitab" "$work/words.tsv")
input_bytes=$(stat -c %s "$work/words.tsv")
build_summary() {
  echo "Build with the default keys: $build_ratio × (sort + cdb -c) time (the median of $build_rounds paired rounds; the times above are medians);" \
       "peak memory $(awk -v r="$build_rss" -v i="$input_bytes" 'BEGIN { printf "%.2f", r * 1024 / i }') × the input's size."
}
if [ "${1:-}" = --build ]; then
  echo "Building the $count-entry dictionary (wall seconds, peak RSS KiB; the build with the default keys, sort and cdb -c: medians of $build_rounds rounds taken in turn; --keys exact: one run):"
  echo
  echo "| step | seconds | max RSS KiB |"
  echo "|---|---|---|"
  echo "| lexitab build (default keys) | $build_s | $build_rss |"
  echo "| lexitab build --keys exact | $exact_s | $exact_rss |"
  echo "| LC_ALL=C sort | $sort_s | |"
  echo "| cdb -c | $cdb_s | |"
  echo "| sort + cdb -c | $(awk -v a="$sort_s" -v b="$cdb_s" 'BEGIN { printf "%.3f", a + b }') | |"
  echo
  echo "Rounds (build, sort, cdb -c seconds): $(for i in "${!build_times[@]}"; do printf '%s/%s/%s ' "${build_times[$i]}" "${sort_times[$i]}" "${cdb_times[$i]}"; done)"
  build_summary
  exit 0
fi
for layout in depth-first breadth-first; do
  "$lexitab" build -q --layout "$layout" -o "$work/words-$layout.lexitab" "$work/words.tsv"
done
sort_rss=$("$pairtime" rss /usr/bin/env LC_ALL=C sort -o "$work/words.sorted.tsv" "$work/words.tsv")
cdb_rss=$("$pairtime" rss /usr/bin/cdb -c "$work/words.cdb" "$work/words.cdbmake")
python3 bench/peers.py make-sqlite "$work/words.tsv" "$work/words.db"
read -r check_s _ < <("$pairtime" once "$lexitab" check "$work/words.lexitab")
check_rss=$("$pairtime" rss "$lexitab" check "$work/words.lexitab")
read -r dump_s _ < <("$pairtime" once "$lexitab" dump "$work/words.lexitab")
dump_rss=$("$pairtime" rss "$lexitab" dump "$work/words.lexitab")

# The library in one process, beside marisa-trie and tinycdb on the same
# keys; in the short run it only checks that every reader finds every key.
g++ -std=c++20 -O2 -Iinclude -o "$work/library_bench" bench/library_bench.cc build/release/lib/liblexitab.a -lmarisa -lcdb
# Exact keys, as marisa-trie and cdb hold them: with the default keys a
# headword that is another's folded form shows both articles.
"$work/library_bench" "$work/words.tsv" "$work/words-exact.lexitab" "$work/words.cdb" "$library_runs" >"$work/library.txt"
read -r traverse_s _ < <("$pairtime" once "$work/library_bench" --traverse "$work/words.lexitab")
traverse_rss=$("$pairtime" rss "$work/library_bench" --traverse "$work/words.lexitab")

mapfile -t words < <(python3 bench/peers.py pick "$work/words.sorted.tsv")
labels=(first middle last missing)
python3 bench/peers.py check "$work/words.tsv" "$work" "${words[@]}"

stats() { "$lexitab" stats "$1" | sed -n 's/pages per lookup: //p'; }
echo
echo "Lookup of one word, $count entries ($(stat -c %s "$work/words.tsv") bytes of TSV), $(nproc) CPUs, $(date -u +%F)"
echo "Each run paired with the floor (static C: open the file, exit); medians of $runs pairs."
echo
echo "| program | word | × floor | × cdb | median µs | user instructions | syscalls | max RSS KiB | pages read |"
echo "|---|---|---|---|---|---|---|---|---|"
declare -A cdb_us
for i in "${!words[@]}"; do
  word=${words[$i]}
  for tool in "cdb -q" lookup look sqlite3 "grep -m1"; do
    mapfile -d '' -t cmd < <(python3 bench/peers.py command "$work" "$tool" "$word")
    n=$runs
    [ "$tool" = "grep -m1" ] && n=$grep_runs
    read -r ratio us floor_us _ < <("$pairtime" pair "$n" "$floor" "$work/words.lexitab" -- "${cmd[@]}")
    [ "$tool" = "cdb -q" ] && cdb_us[$i]=$us
    vs_cdb=$(awk -v a="$us" -v b="${cdb_us[$i]}" 'BEGIN { printf "%.2f", a / b }')
    # Measurements of the run, whatever its status (a missing word is not
    # an error of the benchmark).
    instructions=$( (valgrind --tool=callgrind --callgrind-out-file=/dev/null "${cmd[@]}" 2>&1 >/dev/null || true) |
      sed -n 's/.*Collected : //p')
    syscalls=$( (strace -f -c "${cmd[@]}" 2>&1 >/dev/null || true) | awk '$NF == "total" {print $4}')
    rss=$("$pairtime" rss "${cmd[@]}")
    pages=-
    if [ "$tool" = lookup ]; then
      pages=$( (strace -e trace=read "${cmd[@]}" 2>&1 >/dev/null || true) | grep -c '^read(3,' || true)
    fi
    echo "| $tool | ${labels[$i]} | $ratio | $vs_cdb | $us | $instructions | $syscalls | $rss | $pages |"
  done
done

# The query commands, each run paired with the floor like the lookups
# above: define of the middle word; the first 50 keys of its first three
# bytes; fuzzy matches of a 10-byte key with its last byte changed, within
# one and two edits. Their answers are checked first (the short run's point).
middle=${words[1]}
prefix=${middle:0:3}
ten=$(awk -F'\t' 'length($1) == 10 && $1 ~ /^[a-z]+$/ { print $1; exit }' "$work/words.sorted.tsv")
near=${ten:0:9}$([ "${ten:9:1}" = q ] && echo z || echo q)
"$lexitab" define "$work/words.lexitab" "$middle" | grep -q . || { echo "define finds no '$middle'"; exit 1; }
test "$("$lexitab" match --strategy prefix --limit 50 "$work/words.lexitab" "$prefix" | wc -l)" -ge 1
"$lexitab" match --strategy fuzzy --distance 1 "$work/words.lexitab" "$near" | grep -qxF "$ten" ||
  { echo "fuzzy matching of '$near' misses '$ten'"; exit 1; }
"$lexitab" match --strategy fuzzy --distance 2 --json "$work/words.lexitab" "$near" | python3 -c '
import json, sys
lines = [json.loads(l) for l in sys.stdin]
assert lines and all(l["distance"] <= 2 for l in lines), lines'
echo
echo "Query commands on the same dictionary: each run paired with the floor; medians of $runs pairs."
echo
echo "| command | × floor | median µs | max RSS KiB |"
echo "|---|---|---|---|"
query_row() {
  local label=$1
  shift
  read -r ratio us _ rss < <("$pairtime" pair "$runs" "$floor" "$work/words.lexitab" -- "$@")
  echo "| $label | $ratio | $us | $rss |"
}
query_row "lookup (the same word)" build/release/bin/lookup "$work/words.lexitab" "$middle"
query_row "lexitab define" "$lexitab" define "$work/words.lexitab" "$middle"
query_row "lexitab match --strategy prefix --limit 50 ($prefix)" \
  "$lexitab" match --strategy prefix --limit 50 "$work/words.lexitab" "$prefix"
query_row "lexitab match --strategy fuzzy --distance 1 ($near)" \
  "$lexitab" match --strategy fuzzy --distance 1 "$work/words.lexitab" "$near"
query_row "lexitab match --strategy fuzzy --distance 2 ($near)" \
  "$lexitab" match --strategy fuzzy --distance 2 "$work/words.lexitab" "$near"
file_kib=$(( $(stat -c %s "$work/words.lexitab") / 1024 ))
echo
echo "Whole-file tools (one run each): check $check_s s, peak $check_rss KiB;" \
     "dump $dump_s s, peak $dump_rss KiB; the file is $file_kib KiB" \
     "(check $(awk -v r="$check_rss" -v f="$file_kib" 'BEGIN { printf "%.3f", r / f }')," \
     "dump $(awk -v r="$dump_rss" -v f="$file_kib" 'BEGIN { printf "%.3f", r / f }') × its size)."

echo
echo "Pages of the file a lookup touches (lexitab stats over every headword: header, nodes on the path, article's first page):"
echo
echo "| node layout | mean, max |"
echo "|---|---|"
echo "| pages (default) | $(stats "$work/words.lexitab") |"
echo "| depth-first | $(stats "$work/words-depth-first.lexitab") |"
echo "| breadth-first | $(stats "$work/words-breadth-first.lexitab") |"

echo
echo "Making and reading the whole dictionary (wall seconds, peak RSS KiB; the build with the default keys, sort and cdb -c: medians of $build_rounds rounds taken in turn; the others: one run each):"
echo
echo "| step | seconds | max RSS KiB |"
echo "|---|---|---|"
echo "| lexitab build (default keys) | $build_s | $build_rss |"
echo "| lexitab build --keys exact | $exact_s | $exact_rss |"
echo "| LC_ALL=C sort | $sort_s | $sort_rss |"
echo "| cdb -c | $cdb_s | $cdb_rss |"
echo "| sort + cdb -c | $(awk -v a="$sort_s" -v b="$cdb_s" 'BEGIN { printf "%.3f", a + b }') | |"
echo "| lexitab check | $check_s | $check_rss |"
echo "| lexitab dump | $dump_s | $dump_rss |"
echo "| every node through liblexitab (lexitab_traverse, default handle) | $traverse_s | $traverse_rss |"
echo "| (input TSV, dictionary) | $input_bytes bytes | $(stat -c %s "$work/words.lexitab") bytes |"
echo
build_summary
echo "File size: default keys ($("$lexitab" info "$work/words.lexitab" | sed -n 's/^key forms: //p'))" \
     "$(stat -c %s "$work/words.lexitab") bytes, --keys exact $(stat -c %s "$work/words-exact.lexitab") bytes."

# gcide (dict-gcide): many index lines share an article; sizes with the
# default keys and with --keys exact, and an earlier build's when given.
gcide=/usr/share/dictd/gcide.index
if [ "${1:-}" != --short ] && [ -e "$gcide" ]; then
  "$lexitab" build -q -o "$work/gcide.lexitab" "$gcide"
  "$lexitab" build -q --keys exact -o "$work/gcide-exact.lexitab" "$gcide"
  echo
  echo "| gcide ($gcide) | bytes | article records |"
  echo "|---|---|---|"
  if [ -n "${LEXITAB_BASELINE:-}" ]; then
    "$LEXITAB_BASELINE" build -q -o "$work/gcide-baseline.lexitab" "$gcide"
    echo "| LEXITAB_BASELINE=$LEXITAB_BASELINE | $(stat -c %s "$work/gcide-baseline.lexitab") | $("$lexitab" check "$work/gcide-baseline.lexitab" | sed -n 's/^article records: //p') |"
  fi
  for f in gcide-exact gcide; do
    echo "| $("$lexitab" info "$work/$f.lexitab" | sed -n 's/^key forms: //p') | $(stat -c %s "$work/$f.lexitab") | $("$lexitab" info "$work/$f.lexitab" | sed -n 's/^article records: //p') |"
  done
fi

echo
echo "liblexitab in one process:"
cat "$work/library.txt"

# A real dictionary from Debian's packages, when installed.
index=/usr/share/dictd/freedict-eng-fra.index
if [ -e "$index" ]; then
  "$lexitab" build -q -o "$work/real.lexitab" "$index"
  read -r ratio us _ < <("$pairtime" pair "$runs" "$floor" "$work/real.lexitab" -- build/release/bin/lookup "$work/real.lexitab" house)
  echo
  echo "Real dictd dictionary ($index): $("$lexitab" check "$work/real.lexitab" | sed -n 's/^entries: //p') entries;" \
       "lookup 'house' $ratio × floor ($us µs); pages $(stats "$work/real.lexitab")"
fi

stardict_section "${1:-}"
sdcv_section "${1:-}"
mdict_section "${1:-}"
formats_section "${1:-}"
